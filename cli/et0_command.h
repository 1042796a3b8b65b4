#pragma once
// The et0 command: FAO-56 grass reference evapotranspiration of one hour or
// day, with its terms, for checking by hand against the book.

#include <cstdio>
#include <optional>

#include "weather/estimates.h"

namespace valdenta::cli {

struct Et0Settings {
    bool hourly = true;
    int year = 0, month = 0, day = 0;  ///< the day of the interval
    int endHour = 24;                  ///< an hour's end on the clock, 1..24
    batch::Site site;
    batch::EstimateOptions options;    ///< zone meridian, wind height, Angstrom, ASCE
    double Ta = 0, Rh = 0, U = 0;      ///< °C, %, m/s at the wind height
    std::optional<double> Sd;          ///< W/m² mean over the interval
    std::optional<double> sunshine;    ///< hours in the interval, for Sd when none is given
    std::optional<double> P;           ///< hPa; else FAO-56 eq. 7 from the elevation
    std::optional<double> Tmax, Tmin;  ///< °C, a day's extremes
    std::optional<double> nightRatio;  ///< Rs/Rso of the evening, for a night hour
};

/// Prints the sun, the radiation terms and ET0 on `out`, one "name value
/// unit" line each; on an error one line on `err`.  Returns 0, or 1 when ET0
/// cannot be computed (a night hour without --night-ratio, a fault).
int runEt0(const Et0Settings& settings, std::FILE* out, std::FILE* err);

}  // namespace valdenta::cli
