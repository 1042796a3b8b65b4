#pragma once
// What a computed row tells the summaries after it: the estimate counts of
// the stderr summary and the hour that the daily table adds up.

#include <cstdint>
#include <optional>
#include <string>

namespace valdenta::batch {

/// How many rows had each input estimated, and how many got no ET0.
struct EstimateCounts {
    std::uint64_t P = 0, Sd = 0, Ld = 0, G = 0;
    std::uint64_t withoutEt0 = 0;  ///< computed rows without ET0 (a night before any evening)

    void add(const EstimateCounts& other) noexcept;
    /// "Sd 720, Ld 744, G 744 of 744 rows", or empty when nothing was estimated.
    std::string summary(std::uint64_t rows) const;
};

/// One hourly row of a station as the daily table takes it.
struct HourSummary {
    std::uint32_t station = 0;
    int year = 0, month = 0, day = 0;  ///< the day the hour belongs to (24:00 ends a day)
    bool ok = false;                   ///< computed; the values below only then
    bool estimated = false;            ///< some input was estimated
    double Ta = 0, Rh = 0, U = 0;
    double Sd = 0, Rn = 0, H = 0, LE = 0, G = 0;  ///< W/m²
    double evap = 0;                              ///< mm over the hour
    std::optional<double> et0;                    ///< mm over the hour
};

}  // namespace valdenta::batch
