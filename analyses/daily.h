#pragma once
// Daily sums of hourly rows, per station and calendar day: what `--daily`
// writes and the stderr summary counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "csv/row_summary.h"

namespace valdenta::batch {

/// The day that a row's interval belongs to, in days since 1970-01-01 of
/// the rows' clock, from the end of the interval in seconds since 1970-01-01
/// 00:00 on that clock: a row's time is the end of its interval, so the hour
/// that ends at 24:00 is the last of its day, as hourInterval() has it.
std::int64_t dayOfIntervalEnd(std::int64_t end) noexcept;

/// Collects hourly rows in order and writes a line per station and day once
/// the station's next day begins (and the rest at the end): means of Ta, Rh,
/// U; sums of Sd, Rn, H, LE, G in MJ/m²; Evap and ET0 in mm; the hours used,
/// estimated and failed.  A day whose rows all failed has empty values.
class DailyTable {
public:
    explicit DailyTable(std::vector<std::string> stations) : stations_(std::move(stations)) {}

    static const char* header() noexcept;
    void add(const HourSummary& hour, std::string& out);
    void finish(std::string& out);

private:
    struct Day {
        int year = 0, month = 0, day = 0;
        double Ta = 0, Rh = 0, U = 0, Sd = 0, Rn = 0, H = 0, LE = 0, G = 0, evap = 0, et0 = 0;
        std::uint64_t used = 0, estimated = 0, failed = 0, et0Hours = 0;
    };
    void write(std::uint32_t station, const Day& day, std::string& out) const;

    std::vector<std::string> stations_;
    std::map<std::uint32_t, Day> open_;
};

}  // namespace valdenta::batch
