#pragma once
// A time series: the rows of a batch CSV computed as batch computes them,
// kept with their times for a chart, and summed per day.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_read.h"
#include "csv/rows.h"
#include "weather/jma_options.h"

namespace valdenta::batch {

struct JmaPlan;
class JmaLineReader;
class JmaHeaderLines;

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

/// Energy of one calendar day (of the rows' clock), in MJ/m2.
struct DailySum {
    std::int64_t day = 0;  ///< days since 1970-01-01
    double Rn = 0.0, H = 0.0, LE = 0.0, G = 0.0;
    double evap = 0.0;          ///< evaporation, mm
    std::optional<double> et0;  ///< reference evapotranspiration, mm, of the rows that have it
    std::size_t rows = 0;       ///< computed rows that count
};

/// The sums per day of the computed rows that have a time, in order of day.
/// A row's time is the end of its interval, as in `--daily`: each row stands
/// for the flux over the step from the previous row's time and counts for
/// the day of that interval (dayOfIntervalEnd()); a date alone stands for its
/// whole day.  The usual step of the series (the most frequent one) is taken
/// for the first row and across gaps and steps that go back in time.
std::vector<DailySum> dailySums(const std::vector<SeriesRow>& rows);

/// dailySums() of rows that come one at a time: memory grows with the days
/// and the different steps, not with the rows.
class DailySumCounter {
public:
    void add(const SeriesRow& row);
    /// The sums, once all rows are in.
    std::vector<DailySum> finish();

private:
    struct Part {
        double Rn = 0.0, H = 0.0, LE = 0.0, G = 0.0, Evap = 0.0;
        std::optional<double> et0;  ///< mm, summed as it is (an amount, not a rate)
        std::size_t rows = 0;
    };
    void settle(const SeriesRow& row, std::int64_t step);

    std::optional<std::int64_t> lastTime_;
    std::map<std::int64_t, std::size_t> stepCounts_;
    /// Per day and step (0: the usual one, known at the end), the fluxes summed.
    std::map<std::pair<std::int64_t, std::int64_t>, Part> parts_;
};

/// Rows for a chart, kept as they come: all of them up to kMaxChartRows, and
/// beyond that, of each stretch of rows, the first and last with a time, the
/// first gap and the rows with the lowest and highest of each value, so that
/// memory stays bounded and every line keeps its extremes.
class ChartRows {
public:
    static constexpr std::size_t kMaxChartRows = 65536;

    /// Rows in increasing order of SeriesRow::row.
    void add(const SeriesRow& row);
    std::vector<SeriesRow> rows() const;

private:
    void closeStretch();

    std::uint64_t stretch_ = 1;  ///< rows of the input per stretch
    std::vector<SeriesRow> kept_;
    std::vector<SeriesRow> current_;  ///< of the stretch being read
};

/// Where a run's bytes come from: up to `size` bytes into `buffer`, 0 at the end.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

/// A batch CSV, or the weather agency's download, read piece by piece and
/// computed exactly as `valdenta-cli batch` computes it, with the same plan: a
/// CSV with processRecords(), the download with processJmaBlock().  Read from
/// a source, memory stays bounded whatever the length: the output goes to a
/// temporary file, and only what the charts need is kept.
class SeriesRun {
public:
    /// Most failed rows listed; the rest are only counted.
    static constexpr std::size_t kMaxListedFailures = 10000;
    /// Most station names told apart.
    static constexpr std::size_t kMaxStations = 10000;

    /// Reads the header from `source`: the download when the text starts
    /// with the download's first line (read with the default quality rule;
    /// only the inputs that the download lacks take `fill`), else CSV, whose
    /// header must name an input, as batch wants it without --set (the inputs
    /// without a column take `fill`).
    /// Throws FileError, CsvError, HeaderError, jma::JmaHeaderError,
    /// JmaPlanError, and std::runtime_error for a text without a header.
    /// `options` are those of a download (quality, height, estimates).
    SeriesRun(ByteSource source, const InputFill& fill, const JmaOptions& options = {});
    /// The same for a text in memory, which must outlive the run; the
    /// output is kept in memory too.
    SeriesRun(std::string_view text, const InputFill& fill, const JmaOptions& options = {});
    ~SeriesRun();
    SeriesRun(const SeriesRun&) = delete;
    SeriesRun& operator=(const SeriesRun&) = delete;

    bool isDownload() const noexcept { return jmaPlan_ != nullptr; }
    /// The station whose rows the charts and daily sums get (rows() and
    /// sums()); set before compute().  By default the first row's.
    void setChartStation(std::string name) { chartStation_ = std::move(name); }
    bool hasTimeColumn() const noexcept { return isDownload() || timeColumn_.has_value(); }
    /// The inputs that take the value given in the fill, in kInputFields order.
    std::vector<std::string_view> filledInputs() const;

    /// Reads the rest of the source and computes every row, counting the
    /// bytes read in `bytesRead`; stops early when `cancel` is set and
    /// returns false.  Call once; safe on any one thread.  The math library's
    /// own report is not issued on that thread.  Throws FileError and
    /// CsvError.
    bool compute(std::atomic<std::uint64_t>& bytesRead, const std::atomic<bool>& cancel);

    /// Rows computed (one per station and line of a download), and failed.
    std::uint64_t rowCount() const noexcept { return rowCount_; }
    std::uint64_t failedRows() const noexcept { return failedCount_; }
    /// The rows of the chart's station for its charts (ChartRows).
    const std::vector<SeriesRow>& rows() const noexcept { return chartRows_; }
    /// Daily sums of the chart station's rows.
    const std::vector<DailySum>& sums() const noexcept { return sums_; }
    /// The first kMaxListedFailures failed rows, of any station.
    const std::vector<SeriesRow>& failures() const noexcept { return failures_; }
    /// How many of the rows had each input estimated (a download's estimated column).
    const EstimateCounts& estimates() const noexcept { return estimates_; }
    /// How many stations the rows name (1 without a station column), at most kMaxStations.
    std::size_t stationCount() const noexcept { return std::max<std::size_t>(stations_.size(), 1); }
    /// The stations the rows name, in the order they first appear, at most
    /// kMaxStations; empty without a station column.
    const std::vector<std::string>& stations() const noexcept { return stations_; }

    /// What `batch` writes for these rows: its header line and one line per row.
    std::string outputCsv() const;
    /// Makes outputCsv() the contents of `path`, as ReplacingWriter writes.
    /// Throws FileError.
    void saveOutput(const std::string& path) const;

private:
    class Collector;
    struct Cancelled {};

    bool computeRows(std::atomic<std::uint64_t>& bytesRead);
    void readHeader(const InputFill& fill, const JmaOptions& options);
    void planCsv(const std::vector<std::string>& header, const InputFill& fill);
    void planDownload(const std::vector<std::string>& lines, const InputFill& fill,
                      const JmaOptions& options);
    std::size_t readPiece(std::atomic<std::uint64_t>* bytesRead);
    void feed(std::string_view bytes);
    void computeBlock(RowBlock& block);
    void take(const SeriesRow& row);
    void writeOutput(std::string_view bytes);

    ByteSource source_;
    std::vector<char> buffer_;
    std::unique_ptr<Collector> collector_;
    std::unique_ptr<CsvReader> csvReader_;
    std::unique_ptr<JmaLineReader> jmaReader_;
    std::unique_ptr<JmaHeaderLines> jmaHeader_;
    BatchPlan plan_;
    std::unique_ptr<JmaPlan> jmaPlan_;  ///< a download's plan (kept out of this header,
                                        ///< whose users include Qt's `emit`)
    InputMemory fillValues_{};
    std::optional<std::size_t> timeColumn_;
    std::optional<std::size_t> stationColumn_;
    /// The output: in a temporary file, or for a text in memory, in memory
    /// (also where there are no files, as in the browser).
    bool outputInMemory_ = false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> output_;
    std::string memoryOutput_;
    const std::atomic<bool>* cancel_ = nullptr;  ///< while compute() runs

    std::uint64_t rowCount_ = 0;
    std::uint64_t failedCount_ = 0;
    EstimateCounts estimates_;
    std::optional<std::string> chartStation_;  ///< the first row's, unless set
    std::vector<std::string> stations_;
    std::set<std::string> stationsSeen_;
    std::vector<SeriesRow> failures_;
    ChartRows chartRowsKept_;
    DailySumCounter dailySums_;
    std::vector<SeriesRow> chartRows_;
    std::vector<DailySum> sums_;
};

/// Reads the lines that `batch` wrote, one record at a time: the time column,
/// Ta and G from their columns or `fill`, Ts, Rn, H and LE and the status from
/// the last columns of those names.
class BatchOutputRows {
public:
    /// Throws std::runtime_error for a header that is not a batch output's.
    BatchOutputRows(const RowBlock& records, std::size_t headerRow, const InputMemory& fill);
    /// Record `record` of `records` (which has the header's columns) as data row `row`.
    SeriesRow read(const RowBlock& records, std::size_t record, std::size_t row) const;
    /// Whether the header has a time column.
    bool hasTime() const noexcept { return time_ < columns_; }

private:
    std::size_t columns_ = 0;
    std::vector<std::pair<double SeriesRow::*, std::size_t>> at_;
    std::vector<double> fill_;
    std::vector<std::string_view> names_;
    std::size_t time_ = 0;
    std::size_t station_ = 0;
    std::size_t et0_ = 0;        ///< a download's ET0 column, if any
    std::size_t estimated_ = 0;  ///< its estimated column, if any
};

/// The rows of a CSV that `batch` wrote: the time column, Ta and G from their
/// columns or `fill`, Ts, Rn, H and LE and the status from the last columns
/// of those names.  Throws CsvError, and std::runtime_error for a text that is
/// not a batch output.
std::vector<SeriesRow> readBatchOutput(std::string_view csv, const InputMemory& fill);

/// What a chart of a batch output draws: the rows of one station as
/// ChartRows keeps them, and that station's daily sums.
struct ChartSeries {
    std::vector<SeriesRow> rows;
    std::vector<DailySum> sums;
    std::vector<std::string_view> inputsWithoutColumn;  ///< in kInputFields order
};

/// Reads the CSV that `batch` wrote from `source` piece by piece, as
/// readBatchOutput() reads it, keeping only what its chart needs, so that
/// memory stays bounded whatever the length.  Every row must have a time:
/// a missing time column, or a time that cannot be read, throws
/// std::runtime_error naming the line.  Throws CsvError, and
/// std::runtime_error for a text that is not a batch output.  The rows of
/// `station`; empty: of the only station, and rows of several throw, as
/// does a station that no row names.
ChartSeries readBatchOutputForChart(const ByteSource& source, const InputMemory& fill,
                                    std::string_view station = {});

}  // namespace valdenta::batch
