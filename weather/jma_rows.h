#pragma once
// The batch of the weather agency's download: one output row per station and
// time, with the inputs as used, the derived values, the evaporation over
// the row's interval and a status.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "csv/csv_read.h"
#include "csv/rows.h"
#include "weather/jma_options.h"
#include "weather/jma_read.h"

namespace valdenta::batch {

/// Options that do not fit the file (the sunshine estimate on daily rows or
/// without sunshine in the file).
class JmaPlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Cells of an output line: time, station, the ten inputs, the twelve
/// derived values, EvapAmount and status (with estimates also ET0 and
/// estimated before the status).
inline constexpr std::size_t kJmaOutputColumns = 26;

/// Records of the previous block that a block of hourly rows repeats when
/// estimating, so that each station's night finds its last evening.
inline constexpr std::size_t kJmaContextRecords = 24;

struct JmaPlan {
    jma::Layout layout;
    jma::Supply supply;
    int minQuality = 5;
    std::string outputHeader;
    std::array<std::string, 10> givenText;  ///< per kInputFields: the supplied value as written
    EstimateOptions estimates;
    bool keepHours = false;  ///< hourly rows: keep each row's summary for the daily table

    /// Records to repeat at the start of each block (contextRows).
    std::size_t contextRecords() const noexcept;
};

/// The plan for the header `lines` (code page 932, line ends removed).
/// Throws jma::JmaHeaderError and JmaPlanError.
JmaPlan planJma(const std::vector<std::string>& lines, const InputFill& fill,
                const JmaOptions& options);

/// Lines for standard error: the stations, the unit conversion applied and
/// where the inputs that the download lacks come from.
std::string jmaNotice(const JmaPlan& plan, const InputFill& fill);

/// Gathers the header lines of a download from pieces of the input, up to the
/// first data line.
class JmaHeaderLines {
public:
    /// Most header lines: the deepest header has eight.
    static constexpr std::size_t kMaxLines = 64;

    /// Takes the next piece; returns the bytes taken, fewer than given once
    /// the first data line begins.  Throws jma::JmaHeaderError for a header
    /// beyond kMaxLines lines or CsvReader::kMaxRecordBytes bytes.
    std::size_t feed(std::string_view bytes);
    /// Whether the first data line has begun.
    bool done() const noexcept { return done_; }
    /// The lines, without their line ends (a last line without one included).
    const std::vector<std::string>& lines();

private:
    std::vector<std::string> lines_;
    std::string line_;
    bool atLineStart_ = true;
    bool done_ = false;
};

/// Hands every data line of the download to `sink` as a record of one cell,
/// to be split where it is computed.  CR LF or LF; empty lines are no records.
class JmaLineReader {
public:
    explicit JmaLineReader(CsvSink& sink) : sink_(sink) {}

    /// Takes the next piece of the input.  Throws CsvError for a line beyond
    /// CsvReader::kMaxRecordBytes.
    void feed(std::string_view bytes);
    /// Ends the input: a last line without a line end is a record too.
    void finish();

private:
    void emitLine(std::string_view line);

    CsvSink& sink_;
    std::string partial_;
};

/// Inputs of a row that were estimated.
struct Estimated {
    bool P = false, Sd = false, Ld = false, G = false;

    bool any() const noexcept { return P || Sd || Ld || G; }
    /// "P;Sd;Ld;G" for those that were.
    std::string list() const;
};

/// A row of a station, waiting for its calculation.
struct PendingRow {
    jma::LocalTime time;
    bool timeRead = false;
    std::string_view timeCell;  ///< as written, when the time cannot be read
    std::uint32_t station = 0;
    CalcState state{};
    std::string problem;  ///< why the row cannot be calculated or failed
    bool resolved = false;
    bool context = false;                  ///< repeats the previous block: not written
    std::optional<double> groundFraction;  ///< G = c · Rn inside the balance
    Estimated estimated;
    std::optional<double> et0;  ///< mm over the interval
};

/// The inputs of `row` into `next`, with the estimates the plan asks for;
/// `zoneMeridian` (degrees east) is that of the row's clock.  Each station
/// keeps its own `sky` from row to row.
void resolveRow(const JmaPlan& plan, jma::WeatherRow row, double zoneMeridian, NightSky& sky,
                PendingRow& next);

/// Calculates the resolved rows of `pending` that are not context, those
/// without a ground fraction together; a failure becomes the row's problem.
void calculatePending(std::vector<PendingRow>& pending);

/// Counts the estimates of a computed row.
void countEstimates(const PendingRow& row, EstimateCounts& counts);

/// Computes every record of `block`, each one data line of the download held
/// as one cell, and writes one output line per station for the records after
/// its context rows; counts the estimates and, for hourly rows, keeps each
/// row's summary for the daily table.
void processJmaBlock(const JmaPlan& plan, RowBlock& block);

}  // namespace valdenta::batch
