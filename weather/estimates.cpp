/*
 * Turns a station's position and each row's time into the sun over the row's interval (sunOverHour
 * or sunOverDay). It converts between mean W/m² and sunshine hours with the Ångström relation,
 * then computes ET0 together with its terms. Hourly ET0 takes a NightSky per station that the
 * caller carries across rows in time order: a daytime evening hour stores its Rs/Rso there, and
 * night hours reuse it. A night hour before any evening therefore yields nullopt. The hourly and
 * daily paths share radiationAndAir for net radiation, vapour pressures, γ and u2, and run their
 * arithmetic inside checkedStep.
 */
#include "weather/estimates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formulas/calendar.h"
#include "formulas/fao56.h"
#include "formulas/fpcheck.h"
#include "weather/jma_read.h"

namespace valdenta::batch {

namespace {

// W/m² times seconds gives J/m², and dividing by kMega gives MJ/m², FAO-56's unit; 500 W/m² over
// an hour is 500 · 3600 / 1e6 = 1.8 MJ/m².
constexpr double kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400;
constexpr double kMega = 1e6;

// Rs/Rso kept inside ASCE-EWRI's bounds, where eq. 39's cloudiness factor
// stays positive and at most clear.
constexpr double kMinRatio = 0.3;
constexpr double kMaxRatio = 1.0;

// The evening hours whose Rs/Rso serves the night: the hour angle of their
// midpoint between ωs − 0.79 and ωs − 0.52 (ASCE-EWRI 2005, Appendix D).
constexpr double kEveningFrom = 0.79;
constexpr double kEveningTo = 0.52;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

int dayOfYear(const IntervalDay& d) { return fao56::dayOfYear(d.year, d.month, d.day); }

double toMegajoules(double wattsPerSquareMetre, double seconds) {
    return wattsPerSquareMetre * seconds / kMega;
}

// Rs 1.8 against Rso 2.4 gives 0.75; Rs 0 at dawn gives 0.3 and a bright hour above clear sky
// gives 1.0, the bounds.
double ratioOf(double Rs, double Rso) { return std::clamp(Rs / Rso, kMinRatio, kMaxRatio); }

/// Eq. 7 from the elevation unless the station measured its pressure.
double pressureKpa(const Et0Inputs& row, const Site& site) {
    // A measured pressure is in hPa, so dividing by 10 gives the kPa that eq. 7 also returns: 1013
    // hPa becomes 101.3 kPa.
    return row.P ? *row.P / 10 : fao56::pressure(site.elevation);
}

}  // namespace

// Hour 0 is the end of the previous day's last hour, so it moves to endHour 24 of the day before,
// stepping back over month and year ends: 2025-01-01 hour 0 becomes 2024-12-31 endHour 24.
IntervalDay hourInterval(int year, int month, int day, int hour) {
    if (hour != 0) return {year, month, day, hour};
    if (--day == 0) {
        if (--month == 0) {
            month = 12;
            --year;
        }
        day = daysInMonth(year, month);
    }
    return {year, month, day, 24};
}

Sun sunOverHour(const Site& site, double zoneMeridian, const IntervalDay& interval) {
    const int J = dayOfYear(interval);
    const double latitude = radians(site.latitude);
    const double ws = fao56::sunsetHourAngle(latitude, fao56::declination(J));
    // The hour angle at the hour's midpoint: an hour ending at 15 is taken at 14.5 local clock
    // time, corrected to solar time by the longitude and the zone meridian.
    const double omega =
        fao56::solarTimeAngle(interval.endHour - 0.5, site.longitude, zoneMeridian, J);
    const fao56::SunlitSpan span = fao56::sunlitSpan(omega, 1, ws);
    Sun sun;
    sun.Ra = fao56::extraterrestrialPeriod(latitude, J, span);
    sun.N = fao56::possibleSunshine(span);
    sun.Rso = fao56::clearSkyRadiation(sun.Ra, site.elevation);
    // The sun's hour angle moves π/12 ≈ 0.26 rad per hour, so a midpoint between ωs − 0.79 and ωs
    // − 0.52 lies about 3 to 2 hours before sunset.
    sun.evening = omega >= ws - kEveningFrom && omega <= ws - kEveningTo;
    return sun;
}

Sun sunOverDay(const Site& site, const IntervalDay& day) {
    const int J = dayOfYear(day);
    const double latitude = radians(site.latitude);
    Sun sun;
    sun.Ra = fao56::extraterrestrialDaily(latitude, J);
    sun.N = fao56::daylightHours(fao56::sunsetHourAngle(latitude, fao56::declination(J)));
    sun.Rso = fao56::clearSkyRadiation(sun.Ra, site.elevation);
    return sun;
}

double solarFromSunshine(const Sun& sun, double sunshineHours, double seconds,
                         const EstimateOptions& options) {
    const double Rs = fao56::solarFromSunshine(sun.Ra, sunshineHours, sun.N, options.angstromA,
                                               options.angstromB);
    // Back from MJ/m² over the interval to a mean W/m²: 1.8 MJ/m² over 3600 s gives 500 W/m².
    return Rs * kMega / seconds;
}

double sunshineFromSolar(const Sun& sun, double Sd, double seconds,
                         const EstimateOptions& options) {
    // The negated tests also catch NaN, and returning early keeps Rso out of the division below.
    if (!(sun.N > 0) || !(sun.Rso > 0)) return 0;
    const double a = options.angstromA;
    const double b = options.angstromB;
    const double clear = toMegajoules(Sd, seconds) / sun.Rso;
    // With a = 0.25, b = 0.5 and Rs/Rso = 0.6: (0.6 · 0.75 − 0.25) / 0.5 = 0.4 of N; Rs/Rso = 1
    // gives all of N.
    return std::clamp((clear * (a + b) - a) / b, 0.0, 1.0) * sun.N;
}

namespace {

/// Eq. 39, 40 and the Penman–Monteith inputs shared by the hour and the day.
Et0Terms radiationAndAir(double Rs, double ratio, double sigmaT4, double T, double es,
                         const Et0Inputs& row, const Site& site, const EstimateOptions& options) {
    Et0Terms t;
    t.Rs = Rs;
    t.ratio = ratio;
    t.es = es;
    // Actual vapour pressure from relative humidity in percent: es 3.17 kPa at Rh 60 gives ea 1.90
    // kPa.
    t.ea = es * row.Rh / 100;
    t.delta = fao56::saturationSlope(T);
    t.Rnl = fao56::netLongwave(sigmaT4, t.ea, ratio);
    // Net short-wave from the grass albedo, less the net long-wave loss.
    t.Rn = (1 - fao56::kGrassAlbedo) * Rs - t.Rnl;
    t.gamma = fao56::psychrometricConstant(pressureKpa(row, site));
    t.u2 = fao56::windAt2m(row.U, options.windHeight);
    return t;
}

fao56::ReferenceInputs referenceInputs(const Et0Terms& t, double T) {
    fao56::ReferenceInputs in;
    in.delta = t.delta, in.Rn = t.Rn, in.G = t.G, in.gamma = t.gamma;
    in.T = T, in.u2 = t.u2, in.es = t.es, in.ea = t.ea;
    return in;
}

}  // namespace

std::optional<Et0Terms> et0OfHour(const Et0Inputs& row, const Sun& sun, const Site& site,
                                  const EstimateOptions& options, NightSky& sky) {
    // An hour counts as day when any of it lies between sunrise and sunset, so N > 0.
    const bool day = sun.N > 0;
    const double Rs = toMegajoules(row.Sd, kSecondsPerHour);
    if (day) {
        const double ratio = checkedStep([&] { return ratioOf(Rs, sun.Rso); });
        // The ratio is computed outside the main step so that an evening hour updates the sky
        // before its own ET0.
        if (sun.evening) sky.ratio = ratio;
    }
    // At night without a stored evening there is no cloudiness for eq. 39, so no ET0.
    if (!day && !sky.ratio) return std::nullopt;
    return checkedStep([&] {
        const double ratio = day ? ratioOf(Rs, sun.Rso) : *sky.ratio;
        Et0Terms t = radiationAndAir(Rs, ratio, fao56::sigmaT4(row.Ta, fao56::kSigmaHour), row.Ta,
                                     fao56::saturationVapourPressure(row.Ta), row, site, options);
        // G as a fixed fraction of Rn, 0.1 by day and 0.5 by night; this path ignores
        // EstimateOptions::groundFraction.
        t.G = (day ? 0.1 : 0.5) * t.Rn;
        // The numerator is shared; the denominator follows day or night, because the ASCE-EWRI
        // coefficients differ between the two.
        const fao56::HourlyCoefficients c =
            options.asceHourly ? fao56::kAsceHourly : fao56::kFaoHourly;
        t.et0 = fao56::referenceHourly(referenceInputs(t, row.Ta), c.numerator,
                                       day ? c.dayDenominator : c.nightDenominator);
        return t;
    });
}

Et0Terms et0OfDay(const Et0Inputs& row, const Sun& sun, const Site& site,
                  const EstimateOptions& options) {
    return checkedStep([&] {
        // Only both extremes switch the day to their means; with one missing, the day falls back
        // to Ta.
        const bool extremes = row.Tmax && row.Tmin;
        // Tmax 30 and Tmin 20 give T = 25 °C, and es the mean of e° at 30 and at 20, which exceeds
        // e° at 25.
        const double T = extremes ? (*row.Tmax + *row.Tmin) / 2 : row.Ta;
        const double es = extremes ? (fao56::saturationVapourPressure(*row.Tmax) +
                                      fao56::saturationVapourPressure(*row.Tmin)) /
                                         2
                                   : fao56::saturationVapourPressure(row.Ta);
        const double sigmaT4 = extremes ? (fao56::sigmaT4(*row.Tmax, fao56::kSigmaDay) +
                                           fao56::sigmaT4(*row.Tmin, fao56::kSigmaDay)) /
                                              2
                                        : fao56::sigmaT4(row.Ta, fao56::kSigmaDay);
        const double Rs = toMegajoules(row.Sd, kSecondsPerDay);
        // G stays at Et0Terms' default of 0, so the daily balance takes no ground flux.
        Et0Terms t = radiationAndAir(Rs, ratioOf(Rs, sun.Rso), sigmaT4, T, es, row, site, options);
        t.et0 = fao56::referenceDaily(referenceInputs(t, T));
        return t;
    });
}

}  // namespace valdenta::batch
