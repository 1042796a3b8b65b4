#pragma once
// What a weather record lacks, estimated by FAO-56's procedures
// (formulas/fao56.h) from the station's position and each row's time, and
// the grass reference evapotranspiration ET0 of each row.  One
// implementation for the batch, the time-series window and Python.
//
// A row's time is the end of its interval, as in the weather agency's
// download: an hourly row stamped 15:00 covers 14:00–15:00.

#include <optional>

namespace valdenta::batch {

/// Where the station stands.
struct Site {
    double latitude = 0;   ///< degrees north
    double longitude = 0;  ///< degrees east
    double elevation = 0;  ///< m above sea level
};

/// The download's clock: Japan Standard Time, UTC+9, the meridian 135° E.
inline constexpr double kJstMeridian = 135;

/// G / Rn inside the balance for hourly rows, by day and by night.
struct GroundFraction {
    double day = 0.1;    ///< FAO-56 eq. 45, grass
    double night = 0.5;  ///< FAO-56 eq. 46, grass
};

/// What to estimate, and how.
struct EstimateOptions {
    std::optional<Site> site;
    double zoneMeridian = kJstMeridian;  ///< of the rows' clock, degrees east
    bool sdFromSunshine = false;         ///< Sd from sunshine where none is measured
    double angstromA = 0.25;             ///< FAO-56 eq. 35 without local calibration
    double angstromB = 0.50;
    /// G = c · Rn(Ts) inside the balance (daily rows c = 0); nullopt: G as given.
    std::optional<GroundFraction> groundFraction;
    double windHeight = 10;   ///< m, of the wind speed in the rows
    bool asceHourly = false;  ///< ET0 of an hour with ASCE-EWRI's 0.24/0.96, not FAO-56's 0.34

    /// Whether the rows get the columns ET0 and estimated.
    bool active() const noexcept { return site.has_value(); }
};

/// The calendar day that an interval belongs to, and the clock hour of its
/// end, 1..24 (a day's last hour ends at 24).
struct IntervalDay {
    int year = 0, month = 0, day = 0;
    int endHour = 24;
};

/// The day of an hourly row stamped `hour` (0..23, 0 being 24:00 of the day
/// before) on `year`-`month`-`day`.
IntervalDay hourInterval(int year, int month, int day, int hour);

/// The sun over one row's interval.
struct Sun {
    double Ra = 0;         ///< extraterrestrial radiation, MJ/m² over the interval
    double N = 0;          ///< possible sunshine, hours over the interval
    double Rso = 0;        ///< clear-sky radiation, MJ/m² over the interval
    bool evening = false;  ///< an hour 2 to 3 hours before sunset, whose Rs/Rso serves the night
};

/// The sun over the hour that ends at `interval.endHour`: FAO-56 eq. 28–34
/// with the solar time of the site's longitude (eq. 31–33) at the hour's
/// midpoint and the hour limited to sunrise and sunset.
Sun sunOverHour(const Site& site, double zoneMeridian, const IntervalDay& interval);

/// The sun over the whole day: FAO-56 eq. 21, 34 and 37.
Sun sunOverDay(const Site& site, const IntervalDay& day);

/// Mean global solar radiation over the interval, W/m², from its sunshine:
/// FAO-56 eq. 35 with n the interval's sunshine in hours and N its possible
/// sunshine; 0 when the sun stays below the horizon.
double solarFromSunshine(const Sun& sun, double sunshineHours, double seconds,
                         const EstimateOptions& options);

/// Sunshine of the interval, hours, that eq. 35 would need for the solar
/// radiation `Sd` (W/m² mean): the relative sunshine from Rs against Rso,
/// ((Rs / Rso) · (a + b) − a) / b limited to 0..1, times N.  0 when the sun
/// stays below the horizon.  For the cloudy-sky long-wave estimate where the
/// row has no sunshine.
double sunshineFromSolar(const Sun& sun, double Sd, double seconds, const EstimateOptions& options);

/// A row as ET0 takes it.
struct Et0Inputs {
    double Ta = 0;               ///< °C (the day's mean for a day)
    double Rh = 0;               ///< %
    double U = 0;                ///< m/s at EstimateOptions::windHeight
    double Sd = 0;               ///< W/m² mean over the interval
    std::optional<double> P;     ///< measured station pressure, hPa
    std::optional<double> Tmax;  ///< day's maximum, °C
    std::optional<double> Tmin;  ///< day's minimum, °C
};

/// Rs/Rso of the last evening of a station, which the night's hours take
/// (FAO-56, below eq. 39; ASCE-EWRI 2005 for the hours 2 to 3 before sunset).
struct NightSky {
    std::optional<double> ratio;
};

/// The terms of one ET0, in FAO-56's units, for checking by hand.
struct Et0Terms {
    double Rs = 0;                                ///< MJ/m² over the interval
    double ratio = 0;                             ///< Rs/Rso as used in eq. 39
    double Rnl = 0;                               ///< net long-wave, MJ/m²
    double Rn = 0;                                ///< net radiation of the grass, MJ/m²
    double G = 0;                                 ///< MJ/m²
    double u2 = 0;                                ///< m/s
    double es = 0, ea = 0, delta = 0, gamma = 0;  ///< kPa, kPa, kPa/K, kPa/K
    double et0 = 0;                               ///< mm over the interval
};

/// FAO-56 grass ETo of an hour, mm (eq. 53 with FAO-56's net radiation,
/// eq. 37–40, albedo 0.23, and G = 0.1 Rn by day, 0.5 Rn by night); by day
/// Rs/Rso of the hour, at night that of `sky`, each limited to 0.3..1.  An
/// evening hour stores its ratio in `sky`.  nullopt at night before any
/// evening.  Throws FloatingPointError on a fault.
std::optional<Et0Terms> et0OfHour(const Et0Inputs& row, const Sun& sun, const Site& site,
                                  const EstimateOptions& options, NightSky& sky);

/// FAO-56 grass ETo of a day, mm (eq. 6, G = 0), with e° and the long-wave
/// term from Tmax and Tmin where both are given, else from the mean.
/// Throws FloatingPointError on a fault.
Et0Terms et0OfDay(const Et0Inputs& row, const Sun& sun, const Site& site,
                  const EstimateOptions& options);

}  // namespace valdenta::batch
