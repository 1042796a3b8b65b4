// The FAO-56 procedures against the book's worked examples, at the digits
// the book prints, with the book's own inputs.

#include "formulas/fao56.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support.h"

namespace valdenta::fao56 {
namespace {

using test::halfUnit;

// Degrees and arc minutes to radians; the minutes add to the degrees, so a south latitude negates
// the whole result, as Rio's −radians(22, 54) does, where radians(-22, 54) would give −21.1°.
double radians(double degrees, double minutes = 0) {
    return (degrees + minutes / 60) * std::numbers::pi / 180;
}

// Example 8: 20° S on 3 September.  Examples 10 and 11: Rio de Janeiro,
// 22°54' S, sea level, May (Ra of 15 May), 220 hours of sunshine in 31 days.
const double kEx8Latitude = radians(-20);
// 2023 is no leap year, so 3 September is day 246, the J that the first case checks.
const int kEx8Day = dayOfYear(2023, 9, 3);
const double kRioLatitude = -radians(22, 54);
const int kRioDay = dayOfYear(2023, 5, 15);

// Example 18: Uccle (Brussels), 50°48' N, 100 m, 6 July.
const double kUccleLatitude = radians(50, 48);
const int kUccleDay = dayOfYear(2023, 7, 6);

double uccleRa() { return extraterrestrialDaily(kUccleLatitude, kUccleDay); }
double uccleN() { return daylightHours(sunsetHourAngle(kUccleLatitude, declination(kUccleDay))); }
// 9.25 h of sunshine against the possible N; the last two arguments are the coefficients the
// examples use.
double uccleRs() { return solarFromSunshine(uccleRa(), 9.25, uccleN(), 0.25, 0.50); }
double uccleRso() { return clearSkyRadiation(uccleRa(), 100); }
// The minimum temperature's saturation pressure takes the higher humidity (84 %) and the maximum's
// takes the lower (63 %); ea is their mean.
double uccleEa() {
    return (saturationVapourPressure(12.3) * 0.84 + saturationVapourPressure(21.5) * 0.63) / 2;
}
double uccleRnl() {
    // The mean of σT⁴ at the two extremes, not σT⁴ of the mean temperature, with the daily
    // constant.
    const double sigmaT4 = (fao56::sigmaT4(21.5, kSigmaDay) + fao56::sigmaT4(12.3, kSigmaDay)) / 2;
    return netLongwave(sigmaT4, uccleEa(), uccleRs() / uccleRso());
}
double uccleRn() { return (1 - kGrassAlbedo) * uccleRs() - uccleRnl(); }
double uccleEto() {
    ReferenceInputs in;
    // (21.5 + 12.3) / 2 = 16.9 °C, the temperature of the Δ case below.
    in.T = (21.5 + 12.3) / 2;
    in.delta = saturationSlope(in.T);
    in.Rn = uccleRn();
    in.gamma = psychrometricConstant(pressure(100));
    // 10 km/h is 10 / 3.6 ≈ 2.78 m/s measured at 10 m, brought down to 2 m.
    in.u2 = windAt2m(10 / 3.6, 10);
    // es averages e° at the two extremes; e° of the mean 16.9 °C would be lower, since e° curves
    // upward with temperature.
    in.es = (saturationVapourPressure(21.5) + saturationVapourPressure(12.3)) / 2;
    in.ea = uccleEa();
    return referenceDaily(in);
}

// Example 19: N'Diaye, Senegal, 16°13' N, 16°15' W, 8 m, 1 October; the
// book takes the time zone's meridian at 15° W.  14–15 h: 38 °C, 52 %, u2 3.3 m/s, Rs 2.450;
// 02–03 h: 28 °C, 90 %, u2 1.9 m/s, Rs 0, Rs/Rso 0.8 from before sunset.
const double kNdiayeLatitude = radians(16, 13);
const int kNdiayeDay = dayOfYear(2023, 10, 1);

SunlitSpan ndiayeSpan(double midpoint) {
    // The clock midpoint of the hour, the site's longitude as −16.25 (west negative) and the
    // zone's meridian at −15.
    const double omega = solarTimeAngle(midpoint, -(16 + 15 / 60.0), -15, kNdiayeDay);
    // A one-hour period around omega, judged against the sunset hour angle, so the 02–03 h span
    // yields Ra 0.
    return sunlitSpan(omega, 1, sunsetHourAngle(kNdiayeLatitude, declination(kNdiayeDay)));
}
double ndiayeRa(double midpoint) {
    return extraterrestrialPeriod(kNdiayeLatitude, kNdiayeDay, ndiayeSpan(midpoint));
}

struct Hour {
    double T, rh, u2, Rs, ratio;
    bool day;
};
// ratio is read only at night; the afternoon's −1 never reaches netLongwave, because by day the
// ratio is computed from Rs.
constexpr Hour kAfternoon{38, 52, 3.3, 2.450, -1, true};
constexpr Hour kNight{28, 90, 1.9, 0, 0.8, false};

double ndiayeRn(const Hour& h) {
    const double ea = saturationVapourPressure(h.T) * h.rh / 100;
    // By day the cloudiness ratio is the measured Rs over the clear sky of the 14–15 h Ra at 8 m;
    // at night there is no Rs, so the carried 0.8 is used.
    const double ratio = h.day ? h.Rs / clearSkyRadiation(ndiayeRa(14.5), 8) : h.ratio;
    return (1 - kGrassAlbedo) * h.Rs - netLongwave(sigmaT4(h.T, kSigmaHour), ea, ratio);
}
// G is a tenth of Rn by day and half of it at night: an Rn of −0.100 gives a G of −0.050.
double ndiayeG(const Hour& h) { return (h.day ? 0.1 : 0.5) * ndiayeRn(h); }
double ndiayeEto(const Hour& h) {
    ReferenceInputs in;
    in.T = h.T;
    in.delta = saturationSlope(h.T);
    in.Rn = ndiayeRn(h);
    in.G = ndiayeG(h);
    in.gamma = psychrometricConstant(pressure(8));
    in.u2 = h.u2;
    in.es = saturationVapourPressure(h.T);
    in.ea = in.es * h.rh / 100;
    // The hourly numerator and daytime denominator come from kFaoHourly; the night hour uses the
    // same pair here.
    return referenceHourly(in, kFaoHourly.numerator, kFaoHourly.dayDenominator);
}

// published holds the book's figure; ours must come within halfUnit(decimals) of it at the given
// decimals.
struct Published {
    std::string what;
    double published;
    int decimals;
    std::function<double()> ours;
};

TEST(Fao56, WorkedExamplesAtThePublishedDigits) {
    const std::vector<Published> cases = {
        {"J of 3 September, Example 8", 246, 0, [] { return kEx8Day; }},
        {"J of 29 February of a leap year", 60, 0, [] { return dayOfYear(2024, 2, 29); }},
        {"J of 31 December of a leap year", 366, 0, [] { return dayOfYear(2024, 12, 31); }},
        {"dr, Example 8", 0.985, 3, [] { return inverseDistance(kEx8Day); }},
        {"declination, Example 8", 0.120, 3, [] { return declination(kEx8Day); }},
        {"ωs, Example 8", 1.527, 3,
         [] { return sunsetHourAngle(kEx8Latitude, declination(kEx8Day)); }},
        {"daily Ra, Example 8", 32.2, 1,
         [] { return extraterrestrialDaily(kEx8Latitude, kEx8Day); }},
        {"N, Example 9", 11.7, 1,
         [] { return daylightHours(sunsetHourAngle(kEx8Latitude, declination(kEx8Day))); }},
        {"Ra of 15 May at Rio, Example 10", 25.1, 1,
         [] { return extraterrestrialDaily(kRioLatitude, kRioDay); }},
        {"N of 15 May at Rio, Example 10", 10.9, 1,
         [] { return daylightHours(sunsetHourAngle(kRioLatitude, declination(kRioDay))); }},
        {"Rs from 220 h of sunshine in May, Example 10", 14.5, 1,
         [] {
             const double N = daylightHours(sunsetHourAngle(kRioLatitude, declination(kRioDay)));
             return solarFromSunshine(extraterrestrialDaily(kRioLatitude, kRioDay), 220.0 / 31, N,
                                      0.25, 0.50);
         }},
        {"Rso at Rio, Example 11", 18.8, 1, [] { return clearSkyRadiation(25.1, 0); }},
        {"Rnl at Rio, Example 11", 3.5, 1,
         [] {
             // 25.1 and 19.1 are the book's temperatures, 2.1 its ea and 14.5 / 18.8 its Rs/Rso,
             // so this step is checked on the book's own inputs rather than on rounding carried
             // from the steps before.
             const double s = (sigmaT4(25.1, kSigmaDay) + sigmaT4(19.1, kSigmaDay)) / 2;
             return netLongwave(s, 2.1, 14.5 / 18.8);
         }},
        {"Rn at Rio, Example 11", 7.6, 1,
         [] {
             const double s = (sigmaT4(25.1, kSigmaDay) + sigmaT4(19.1, kSigmaDay)) / 2;
             return (1 - kGrassAlbedo) * 14.5 - netLongwave(s, 2.1, 14.5 / 18.8);
         }},
        {"u2 from 3.2 m/s at 10 m, Example 14", 2.4, 1, [] { return windAt2m(3.2, 10); }},
        {"u2 from 10 km/h at 10 m, Example 18", 2.078, 3, [] { return windAt2m(10 / 3.6, 10); }},
        {"Ra, Example 18", 41.09, 2, uccleRa},
        {"N, Example 18", 16.1, 1, uccleN},
        {"Rs, Example 18", 22.07, 2, uccleRs},
        {"Rso, Example 18", 30.90, 2, uccleRso},
        {"ea from RHmax and RHmin, Example 18", 1.409, 3, uccleEa},
        {"Rnl, Example 18", 3.71, 2, uccleRnl},
        {"Rn, Example 18", 13.28, 2, uccleRn},
        {"Δ at 16.9 °C, Example 18", 0.122, 3, [] { return saturationSlope(16.9); }},
        {"P at 100 m, Example 18", 100.1, 1, [] { return pressure(100); }},
        {"γ at 100 m, Example 18", 0.0666, 4, [] { return psychrometricConstant(pressure(100)); }},
        {"daily ETo, Example 18", 3.9, 1, uccleEto},
        {"e°(38 °C), Example 19", 6.625, 3, [] { return saturationVapourPressure(38); }},
        {"Δ at 38 °C, Example 19", 0.358, 3, [] { return saturationSlope(38); }},
        {"P at 8 m, Example 19", 101.2, 1, [] { return pressure(8); }},
        {"hourly Ra of 14–15 h, Example 19", 3.543, 3, [] { return ndiayeRa(14.5); }},
        {"Rn of 14–15 h, Example 19", 1.749, 3, [] { return ndiayeRn(kAfternoon); }},
        {"G of 14–15 h, Example 19", 0.175, 3, [] { return ndiayeG(kAfternoon); }},
        {"hourly ETo of 14–15 h, Example 19", 0.63, 2, [] { return ndiayeEto(kAfternoon); }},
        {"Rn of 02–03 h, Example 19", -0.100, 3, [] { return ndiayeRn(kNight); }},
        {"G of 02–03 h, Example 19", -0.050, 3, [] { return ndiayeG(kNight); }},
        {"hourly ETo of 02–03 h, Example 19", 0.00, 2, [] { return ndiayeEto(kNight); }},
        {"hourly Ra of 02–03 h (sun below the horizon)", 0, 9, [] { return ndiayeRa(2.5); }},
    };
    for (const Published& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.ours(), c.published, halfUnit(c.decimals));
    }
}

// The hours of a day add up to the day: the sunlit parts of the 24 hours are
// the daylight, and their Ra that of the day within the declination's change
// (the hourly form holds J fixed, so the sums agree to rounding only).
TEST(Fao56, HoursOfADayAddUpToTheDay) {
    for (const double latitudeDegrees : {-35.0, 0.0, 36.0, 66.0}) {
        const double latitude = radians(latitudeDegrees);
        const int J = dayOfYear(2024, 8, 15);
        const double ws = sunsetHourAngle(latitude, declination(J));
        double Ra = 0;
        double N = 0;
        for (int hour = 0; hour < 24; ++hour) {
            // Solar time = clock time: a site on its zone's meridian, no seasonal shift.
            const double omega = std::numbers::pi / 12 * ((hour + 0.5) - 12);
            const SunlitSpan span = sunlitSpan(omega, 1, ws);
            Ra += extraterrestrialPeriod(latitude, J, span);
            // Summing each hour's sunlit fraction must rebuild N, so the hours that straddle
            // sunrise and sunset count only their sunlit part.
            N += possibleSunshine(span);
        }
        SCOPED_TRACE(latitudeDegrees);
        EXPECT_NEAR(N, daylightHours(ws), 1e-12);
        EXPECT_NEAR(Ra, extraterrestrialDaily(latitude, J), 1e-9);
    }
}

TEST(Fao56, SunshineEstimateIsBoundedByTheSky) {
    // More sunshine than possible is the clear sky; no possible sunshine, no radiation.
    EXPECT_EQ(solarFromSunshine(3.0, 1.0, 0.5, 0.25, 0.50), 0.75 * 3.0);
    // With n = 1 above N = 0.5, the first call yields (0.25 + 0.50) · 3.0 = 2.25, the clear sky;
    // with n = 0 this one leaves 0.25 · 3.0 = 0.75.
    EXPECT_EQ(solarFromSunshine(3.0, 0.0, 0.5, 0.25, 0.50), 0.25 * 3.0);
    // N = 0 together with Ra = 0 must still give exactly 0.0.
    EXPECT_EQ(solarFromSunshine(0.0, 0.0, 0.0, 0.25, 0.50), 0.0);
}

}  // namespace
}  // namespace valdenta::fao56
