#pragma once
// The FAO-56 estimates and ET0 for plain CSV: hourly rows with a column
// `time` in ISO 8601 with a UTC offset, the end of the row's hour, and the
// hour's sunshine in a column `sunshine`.  The rows go through the
// download's estimates (resolveRow), one station whose clock is the rows'
// offset.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/rows.h"
#include "weather/jma_rows.h"

namespace valdenta::batch {

/// A time as "2024-08-01T13:00+09:00": the local time and, if written, its
/// offset from UTC.
struct IsoTime {
    jma::LocalTime local;  ///< hour 0..23
    int minute = 0, second = 0;
    std::optional<int> offsetMinutes;  ///< east of UTC
};

/// `text` as YYYY-MM-DDThh:mm[:ss] followed by Z, ±hh:mm, ±hhmm or ±hh, or
/// without an offset; nullopt when it is not such a time.
std::optional<IsoTime> readIsoTime(std::string_view text);

struct CsvEstimatePlan {
    JmaPlan rows;  ///< the download's estimates for hourly rows of one station
    std::size_t timeColumn = 0;
    std::optional<std::size_t> sunshineColumn;
    std::array<bool, 10> hasColumn{};  ///< per kInputFields
    bool usesSunshine = false;         ///< an estimate reads the column sunshine
    /// Slots (of kInputFields) of the estimated inputs without a column, each
    /// an output column before ET0.
    std::vector<std::size_t> estimatedColumns;
};

/// The plan for the estimates of `options` over `plan`'s columns `header`;
/// adds to its output header the estimated inputs that have no column, ET0
/// and estimated.  Throws
/// HeaderError and JmaPlanError.
CsvEstimatePlan planCsvEstimates(BatchPlan& plan, const std::vector<std::string>& header,
                                 const InputFill& fill, const JmaOptions& options);

/// The notice for standard error: `plan`'s, with the estimated inputs in
/// place of their fixed values.
std::string csvEstimateNotice(const BatchPlan& plan, const CsvEstimatePlan& estimates,
                              const InputFill& fill);

/// Computes every record of `block`, and writes the records after its
/// context rows with ET0 and the estimated inputs before the status.  Throws
/// CommandError for a time without a UTC offset.
void processCsvEstimateBlock(const BatchPlan& plan, const CsvEstimatePlan& estimates,
                             RowBlock& block);

}  // namespace valdenta::batch
