#pragma once
// The procedures of FAO Irrigation and Drainage Paper 56 (Allen, Pereira,
// Raes and Smith 1998) for inputs that a weather record lacks, and the
// grass reference evapotranspiration ETo, in the book's own units and
// constants: radiation in MJ/m² over the period, pressures in kPa,
// temperatures in °C, angles in radians, latitude north positive.  Equation
// numbers are the book's.  These keep FAO-56's constants (e° with 0.6108 and
// 17.27, σ = 4.903e-9 per day) and are independent of the calculator's
// formulas (air.h, auxiliary.h), so that ETo compares with other FAO-56
// implementations.
//
// Longitudes are east positive; the book's eq. 31 counts degrees west, so its
// Lz − Lm is written here as longitude − zoneMeridian.
//
// No function checks its arguments; faults show in the IEEE flags, to be
// caught by a checked step (fpcheck.h).

namespace valdenta::fao56 {

inline constexpr double kSolarConstant = 0.0820;  ///< Gsc, MJ/(m²·min)
inline constexpr double kSigmaDay = 4.903e-9;     ///< σ, MJ/(K⁴·m²·day)
inline constexpr double kSigmaHour = 2.043e-10;   ///< σ, MJ/(K⁴·m²·hour)
inline constexpr double kGrassAlbedo = 0.23;

/// Day of the year, 1..366.
///   year, month (1..12), day (1..31) of the calendar
/// J = int(275 · M / 9 − 30 + D) − 2, plus 2 when M < 3, plus 1 in a leap
/// year when M > 2 (Gregorian leap years).
/// Reference: FAO-56 Annex 2, Table 2.5.
/// Faults: none.
int dayOfYear(int year, int month, int day);

/// Inverse relative distance Earth–Sun, dimensionless.
///   J   day of the year
/// dr = 1 + 0.033 · cos(2π · J / 365).
/// Reference: FAO-56 eq. 23.
/// Faults: none.
double inverseDistance(int J);

/// Solar declination, rad.
///   J   day of the year
/// δ = 0.409 · sin(2π · J / 365 − 1.39).
/// Reference: FAO-56 eq. 24.
/// Faults: none.
double declination(int J);

/// Sunset hour angle, rad, 0..π.
///   latitude     rad
///   declination  rad
/// ωs = arccos(−tan φ · tan δ), the argument limited to −1..1, so that a
/// polar day gives π and a polar night 0.
/// Reference: FAO-56 eq. 25.
/// Faults: division by zero never; overflow of tan at φ = ±π/2 exactly.
double sunsetHourAngle(double latitude, double declination);

/// Daylight hours, the possible sunshine of a day, hours.
///   ws   sunset hour angle, rad
/// N = 24 · ωs / π.
/// Reference: FAO-56 eq. 34.
/// Faults: none.
double daylightHours(double ws);

/// Extraterrestrial radiation of a day, MJ/m² per day.
///   latitude  rad
///   J         day of the year
/// Ra = (24 · 60 / π) · Gsc · dr · (ωs · sin φ · sin δ + cos φ · cos δ · sin ωs).
/// Reference: FAO-56 eq. 21.
/// Faults: none for latitudes inside ±π/2.
double extraterrestrialDaily(double latitude, int J);

/// Seasonal correction for solar time, hours.
///   J   day of the year
/// Sc = 0.1645 · sin 2b − 0.1255 · cos b − 0.025 · sin b with b = 2π · (J − 81) / 364.
/// Reference: FAO-56 eq. 32 and 33.
/// Faults: none.
double seasonalCorrection(int J);

/// Solar time angle at the midpoint of a period, rad.
///   t             standard clock time at the period's midpoint, hours (14.5 for 14:00–15:00)
///   longitude     of the site, degrees east
///   zoneMeridian  longitude of the centre of the time zone, degrees east (135 for JST)
///   J             day of the year of that clock time
/// ω = π / 12 · ((t + 0.06667 · (longitude − zoneMeridian) + Sc) − 12).
/// Reference: FAO-56 eq. 31 (its Lz − Lm in degrees west).
/// Faults: none.
double solarTimeAngle(double t, double longitude, double zoneMeridian, int J);

/// The hour angles of the sunlit part of a period; a period wholly outside
/// the daylight has begin == end.
struct SunlitSpan {
    double begin = 0;  ///< ω1, rad
    double end = 0;    ///< ω2, rad
};

/// The sunlit part of a period of `hours` hours around `omega`.
///   omega  solar time angle at the midpoint, rad (solarTimeAngle)
///   hours  length of the period, hours (1 for an hour)
///   ws     sunset hour angle, rad
/// ω1 = ω − π · hours / 24 and ω2 = ω + π · hours / 24, each limited to −ωs..ωs;
/// where ω1 ≥ ω2 after that, the span is empty (both ω2).
/// Reference: FAO-56 eq. 29 and 30 with the limits of the text below eq. 30.
/// Faults: none.
SunlitSpan sunlitSpan(double omega, double hours, double ws);

/// Extraterrestrial radiation over a period shorter than a day, MJ/m² per period.
///   latitude     rad
///   J            day of the year
///   span         the period's sunlit hour angles (sunlitSpan)
/// Ra = (12 · 60 / π) · Gsc · dr · ((ω2 − ω1) · sin φ · sin δ + cos φ · cos δ · (sin ω2 − sin ω1));
/// 0 for an empty span.
/// Reference: FAO-56 eq. 28.
/// Faults: none for latitudes inside ±π/2.
double extraterrestrialPeriod(double latitude, int J, SunlitSpan span);

/// Possible sunshine of a period, hours: the sunlit part of the span.
///   span   the period's sunlit hour angles (sunlitSpan)
/// N = 12 · (ω2 − ω1) / π, which is eq. 34 for a whole day.
/// Reference: FAO-56 eq. 34 applied to a part of the day.
/// Faults: none.
double possibleSunshine(SunlitSpan span);

/// Solar radiation from sunshine duration, in the unit of Ra.
///   Ra   extraterrestrial radiation over the period
///   n    sunshine over the period, hours
///   N    possible sunshine over the period, hours
///   a, b Ångström coefficients (0.25 and 0.50 without local calibration)
/// Rs = (a + b · n / N) · Ra with n / N limited to 0..1; 0 where N = 0.
/// Reference: FAO-56 eq. 35 (Ångström 1924, Prescott 1940).
/// Faults: none (N = 0 is not divided by).
double solarFromSunshine(double Ra, double n, double N, double a, double b);

/// Clear-sky solar radiation, in the unit of Ra.
///   Ra   extraterrestrial radiation
///   z    station elevation, m
/// Rso = (0.75 + 2e-5 · z) · Ra.
/// Reference: FAO-56 eq. 37.
/// Faults: none.
double clearSkyRadiation(double Ra, double z);

/// Net long-wave radiation, MJ/m² per period.
///   sigmaT4  σ · K⁴ over the period: (σ Tmax,K⁴ + σ Tmin,K⁴) / 2 for a day
///            (with kSigmaDay), σ · K⁴ of the hour's T for an hour (kSigmaHour)
///   ea       actual vapour pressure, kPa
///   ratio    relative shortwave radiation Rs / Rso, at most 1
/// Rnl = sigmaT4 · (0.34 − 0.14 · √ea) · (1.35 · ratio − 0.35).
/// Reference: FAO-56 eq. 39.
/// Faults: invalid operation for ea < 0.
double netLongwave(double sigmaT4, double ea, double ratio);

/// σ · K⁴ of a temperature, with K = T + 273.16 as in FAO-56's tables.
///   T      °C
///   sigma  kSigmaDay or kSigmaHour
/// Reference: FAO-56 eq. 39 and Annex 2, Table 2.8.
/// Faults: none for finite T.
double sigmaT4(double T, double sigma);

/// Atmospheric pressure from the elevation, kPa.
///   z   elevation above sea level, m
/// P = 101.3 · ((293 − 0.0065 · z) / 293)^5.26.
/// Reference: FAO-56 eq. 7.
/// Faults: invalid operation above 45077 m.
double pressure(double z);

/// Psychrometric constant, kPa/K.
///   P   atmospheric pressure, kPa
/// γ = 0.665e-3 · P.
/// Reference: FAO-56 eq. 8.
/// Faults: none.
double psychrometricConstant(double P);

/// Saturation vapour pressure, kPa.
///   T   °C
/// e°(T) = 0.6108 · exp(17.27 · T / (T + 237.3)).
/// Reference: FAO-56 eq. 11.
/// Faults: division by zero at T = −237.3; overflow of exp just above it.
double saturationVapourPressure(double T);

/// Slope of the saturation vapour pressure curve, kPa/K.
///   T   °C
/// Δ = 4098 · e°(T) / (T + 237.3)².
/// Reference: FAO-56 eq. 13.
/// Faults: those of saturationVapourPressure.
double saturationSlope(double T);

/// Wind speed at 2 m from a speed measured at another height, m/s.
///   u   wind speed, m/s
///   z   height of the measurement, m
/// u2 = u · 4.87 / ln(67.8 · z − 5.42).
/// Reference: FAO-56 eq. 47 (logarithmic profile over short grass).
/// Faults: division by zero where 67.8 · z − 5.42 = 1; invalid for z ≤ 0.08.
double windAt2m(double u, double z);

/// Coefficients of the hourly reference equation: FAO-56 grass (37, 0.34 by
/// day and night) or the standardized ASCE-EWRI short reference (37, 0.24 by
/// day, 0.96 by night).
struct HourlyCoefficients {
    double numerator = 37;
    double dayDenominator = 0.34;
    double nightDenominator = 0.34;
};
inline constexpr HourlyCoefficients kFaoHourly{};
inline constexpr HourlyCoefficients kAsceHourly{37, 0.24, 0.96};

/// Everything the Penman–Monteith form takes, in FAO-56's units.
struct ReferenceInputs {
    double delta = 0;  ///< Δ at the period's mean temperature, kPa/K
    double Rn = 0;     ///< net radiation, MJ/m² per period
    double G = 0;      ///< soil heat flux, MJ/m² per period
    double gamma = 0;  ///< psychrometric constant, kPa/K
    double T = 0;      ///< mean air temperature at 2 m, °C
    double u2 = 0;     ///< wind speed at 2 m, m/s
    double es = 0;     ///< saturation vapour pressure, kPa
    double ea = 0;     ///< actual vapour pressure, kPa
};

/// Grass reference evapotranspiration of a day, mm/day.
/// ETo = (0.408 · Δ · (Rn − G) + γ · (900 / (T + 273)) · u2 · (es − ea))
///       / (Δ + γ · (1 + 0.34 · u2)).
/// Reference: FAO-56 eq. 6.
/// Faults: division by zero at T = −273 or a zero denominator.
double referenceDaily(const ReferenceInputs& in);

/// Grass reference evapotranspiration of an hour, mm/hour.
///   in   the inputs, Rn and G per hour
///   cd   denominator coefficient: 0.34 for FAO-56 grass
///   cn   numerator coefficient: 37
/// ETo = (0.408 · Δ · (Rn − G) + γ · (cn / (T + 273)) · u2 · (es − ea))
///       / (Δ + γ · (1 + cd · u2)).
/// Reference: FAO-56 eq. 53; ASCE-EWRI (2005) eq. 1 with cn 37 and cd 0.24/0.96.
/// Faults: division by zero at T = −273 or a zero denominator.
double referenceHourly(const ReferenceInputs& in, double cn, double cd);

}  // namespace valdenta::fao56
