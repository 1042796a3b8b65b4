/*
 * Computes the FAO-56 quantities without shared state: the day of the year feeds the sun's
 * distance, declination and sunset angle, which give daily or period extraterrestrial radiation;
 * sunshine turns that into solar and clear-sky radiation, and these, with pressure, vapour
 * pressure and wind, fill the ReferenceInputs that the daily and hourly Penman–Monteith forms
 * combine.
 */
#include "formulas/fao56.h"
#include "formulas/calendar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace valdenta::fao56 {

namespace {

constexpr double kPi = std::numbers::pi;
// Used only by sigmaT4; the Penman–Monteith forms below divide by T + 273.
constexpr double kKelvinOffset = 273.16;  // FAO-56's tables of σ·K⁴

}  // namespace

int dayOfYear(int year, int month, int day) {
    // For 1 March of a common year, int(91.67 − 30 + 1) − 2 = 60; a leap year adds 1, giving 61.
    int J = static_cast<int>(275 * month / 9.0 - 30 + day) - 2;
    if (month < 3) J += 2;
    if (isLeapYear(year) && month > 2) J += 1;
    return J;
}

double inverseDistance(int J) { return 1 + 0.033 * std::cos(2 * kPi * J / 365); }

double declination(int J) { return 0.409 * std::sin(2 * kPi * J / 365 - 1.39); }

double sunsetHourAngle(double latitude, double declination) {
    const double x = -std::tan(latitude) * std::tan(declination);
    // The clamp keeps acos defined where |x| > 1: x = −1.3 gives π, which is 24 daylight hours.
    return std::acos(std::clamp(x, -1.0, 1.0));
}

double daylightHours(double ws) { return 24 / kPi * ws; }

double extraterrestrialDaily(double latitude, int J) {
    const double dr = inverseDistance(J);
    const double d = declination(J);
    const double ws = sunsetHourAngle(latitude, d);
    return 24 * 60 / kPi * kSolarConstant * dr *
           (ws * std::sin(latitude) * std::sin(d) +
            std::cos(latitude) * std::cos(d) * std::sin(ws));
}

double seasonalCorrection(int J) {
    const double b = 2 * kPi * (J - 81) / 364;
    return 0.1645 * std::sin(2 * b) - 0.1255 * std::cos(b) - 0.025 * std::sin(b);
}

double solarTimeAngle(double t, double longitude, double zoneMeridian, int J) {
    return kPi / 12 * ((t + 0.06667 * (longitude - zoneMeridian) + seasonalCorrection(J)) - 12);
}

SunlitSpan sunlitSpan(double omega, double hours, double ws) {
    const double half = kPi * hours / 24;
    // A period wholly after sunset clamps both ends to ωs: with ωs = 1.5, ω = 2.0 and one hour,
    // both become 1.5, an empty span.
    const double begin = std::clamp(omega - half, -ws, ws);
    const double end = std::clamp(omega + half, -ws, ws);
    // Both ends are equal, so the exact comparison in extraterrestrialPeriod returns 0.
    if (begin >= end) return {end, end};
    return {begin, end};
}

double extraterrestrialPeriod(double latitude, int J, SunlitSpan span) {
    if (span.begin == span.end) return 0;
    const double dr = inverseDistance(J);
    const double d = declination(J);
    return 12 * 60 / kPi * kSolarConstant * dr *
           ((span.end - span.begin) * std::sin(latitude) * std::sin(d) +
            std::cos(latitude) * std::cos(d) * (std::sin(span.end) - std::sin(span.begin)));
}

// For the whole day, −ωs to ωs, this equals daylightHours.
double possibleSunshine(SunlitSpan span) { return 12 * (span.end - span.begin) / kPi; }

double solarFromSunshine(double Ra, double n, double N, double a, double b) {
    // Also catches a NaN N, which passes no comparison.
    if (!(N > 0)) return 0;
    const double relative = std::clamp(n / N, 0.0, 1.0);
    return (a + b * relative) * Ra;
}

double clearSkyRadiation(double Ra, double z) { return (0.75 + 2e-5 * z) * Ra; }

double netLongwave(double sigmaT4, double ea, double ratio) {
    return sigmaT4 * (0.34 - 0.14 * std::sqrt(ea)) * (1.35 * ratio - 0.35);
}

double sigmaT4(double T, double sigma) {
    const double K = T + kKelvinOffset;
    return sigma * K * K * K * K;
}

double pressure(double z) { return 101.3 * std::pow((293 - 0.0065 * z) / 293, 5.26); }

double psychrometricConstant(double P) { return 0.665e-3 * P; }

double saturationVapourPressure(double T) { return 0.6108 * std::exp(17.27 * T / (T + 237.3)); }

double saturationSlope(double T) {
    return 4098 * saturationVapourPressure(T) / ((T + 237.3) * (T + 237.3));
}

// At z = 2 m, ln(130.18) ≈ 4.869, so u2 ≈ 1.0002 · u.
double windAt2m(double u, double z) { return u * 4.87 / std::log(67.8 * z - 5.42); }

double referenceDaily(const ReferenceInputs& in) {
    const double radiation = 0.408 * in.delta * (in.Rn - in.G);
    const double aero = in.gamma * (900 / (in.T + 273)) * in.u2 * (in.es - in.ea);
    return (radiation + aero) / (in.delta + in.gamma * (1 + 0.34 * in.u2));
}

// With cn = 900 and cd = 0.34, this performs the same operations as referenceDaily.
double referenceHourly(const ReferenceInputs& in, double cn, double cd) {
    const double radiation = 0.408 * in.delta * (in.Rn - in.G);
    const double aero = in.gamma * (cn / (in.T + 273)) * in.u2 * (in.es - in.ea);
    return (radiation + aero) / (in.delta + in.gamma * (1 + cd * in.u2));
}

}  // namespace valdenta::fao56
