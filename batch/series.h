#pragma once
// A time series: the rows of a batch CSV computed as batch computes them,
// kept in memory with their times for a chart, and summed per day.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "batch/jma_options.h"
#include "batch/rows.h"

namespace valdenta::batch {

struct JmaPlan;

/// The column that holds each row's time, and the one that names its station.
inline constexpr std::string_view kTimeColumn = "time";
inline constexpr std::string_view kStationColumn = "station";

/// Seconds since 1970-01-01 00:00 on the clock the text is written in (no
/// time zone is applied), for "2024-07-01T13:00", "2024-07-01 13:00:30",
/// "2024/7/1 1:00" or a date alone; a trailing "Z" or "+09:00" is allowed and
/// the clock time kept.  Hour 24:00 is the next day's 00:00.  nullopt for any
/// other text.
std::optional<std::int64_t> parseWallTime(std::string_view text) noexcept;

inline constexpr std::int64_t kSecondsPerDay = 86400;

/// One row as a chart needs it.  Ts, Rn, H and LE are valid only when ok().
struct SeriesRow {
    std::size_t row = 0;               ///< data row, 1 for the first after the header
    std::optional<std::int64_t> time;  ///< parseWallTime() of its time cell
    std::string timeText;
    std::string station;  ///< its station cell; empty without a station column
    double Ta = 0.0, Ts = 0.0, Rn = 0.0, H = 0.0, LE = 0.0, G = 0.0;
    double Evap = 0.0;          ///< evaporation rate, mm/day
    std::optional<double> et0;  ///< FAO-56 reference evapotranspiration, mm over the row's interval
    std::string estimated;      ///< the inputs estimated in the row ("Sd;Ld;G"), if any
    std::string problem;        ///< why the row failed; empty when it was computed

    bool ok() const noexcept { return problem.empty(); }
};

/// The rows of the first row's station, in order: a chart draws one station.
std::vector<SeriesRow> rowsOfFirstStation(const std::vector<SeriesRow>& rows);

/// How many stations the rows name (1 without a station column).
std::size_t stationCount(const std::vector<SeriesRow>& rows);

/// Energy of one calendar day (of the rows' clock), in MJ/m2.
struct DailySum {
    std::int64_t day = 0;  ///< days since 1970-01-01
    double Rn = 0.0, H = 0.0, LE = 0.0, G = 0.0;
    double evap = 0.0;          ///< evaporation, mm
    std::optional<double> et0;  ///< reference evapotranspiration, mm, of the rows that have it
    std::size_t rows = 0;       ///< computed rows that count
};

/// The sums per day of the computed rows that have a time, in order of day.
/// Each row stands for the flux over the step to the next row's time; the
/// usual step of the series (the most frequent one) is taken for the last row
/// and across gaps and steps that go back in time.
std::vector<DailySum> dailySums(const std::vector<SeriesRow>& rows);

/// A batch CSV, or the weather agency's download, read into memory and
/// computed exactly as `valdenta-cli batch` computes it, with the same plan:
/// a CSV with processRecords(), the download with processJmaBlock().
class SeriesRun {
public:
    /// Reads the header and records of `text`: the download when it starts
    /// with the download's first line (read with the default quality rule;
    /// only the inputs that the download lacks take `fill`), else CSV.
    /// Throws CsvError, HeaderError, jma::JmaHeaderError, JmaPlanError, and
    /// std::runtime_error for a text without a header.
    /// `options` are those of the download (quality, height, estimates).
    SeriesRun(std::string_view text, const InputFill& fill, const JmaOptions& options = {});
    ~SeriesRun();
    SeriesRun(const SeriesRun&) = delete;
    SeriesRun& operator=(const SeriesRun&) = delete;

    bool isDownload() const noexcept { return jmaPlan_ != nullptr; }
    /// Rows of a CSV, data lines of a download (one row per station each).
    std::size_t rowCount() const noexcept { return records_.rows() - (isDownload() ? 0 : 1); }
    bool hasTimeColumn() const noexcept { return isDownload() || timeColumn_.has_value(); }
    /// The inputs that take the value given in the fill, in kInputFields order.
    std::vector<std::string_view> filledInputs() const;

    /// Computes every row, counting them in `done`; stops early when `cancel`
    /// is set and returns false.  Call once; safe on any one thread.  The
    /// math library's own report is not issued on that thread.
    bool compute(std::atomic<std::size_t>& done, const std::atomic<bool>& cancel);

    const std::vector<SeriesRow>& rows() const noexcept { return rows_; }
    std::size_t failedRows() const noexcept { return failed_; }
    /// What `batch` writes for these rows: its header line and one line per row.
    const std::string& outputCsv() const noexcept { return output_; }

private:
    void readDownload(std::string_view text, const InputFill& fill, const JmaOptions& options);
    bool computeDownload(std::atomic<std::size_t>& done, const std::atomic<bool>& cancel);

    RowBlock records_;  ///< the header, then the data rows (a download: its data lines)
    BatchPlan plan_;
    std::unique_ptr<JmaPlan> jmaPlan_;  ///< a download's plan (kept out of this header,
                                        ///< whose users include Qt's `emit`)
    InputMemory fillValues_{};
    std::optional<std::size_t> timeColumn_;
    std::optional<std::size_t> stationColumn_;
    std::vector<SeriesRow> rows_;
    std::size_t failed_ = 0;
    std::string output_;
};

/// The rows of a CSV that `batch` wrote: the time column, Ta and G from their
/// columns or `fill`, Ts, Rn, H and LE and the status from the last columns
/// of those names.  Throws CsvError, and std::runtime_error for a text that is
/// not a batch output.
std::vector<SeriesRow> readBatchOutput(std::string_view csv, const InputMemory& fill);

}  // namespace valdenta::batch
