#pragma once
// The rows of a batch: which column holds which input, and one output row for
// every input row.

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculator/inputs.h"
#include "calculator/state.h"
#include "csv/csv_read.h"
#include "csv/row_summary.h"
#include "formulas/solver.h"

namespace valdenta::batch {

/// The twelve values that Calculate derives (those of kStateValues that are
/// not inputs), in file order, as output columns.
extern const std::array<StateValue, 12> kDerivedValues;

/// Values for the inputs that have no column: the built-in defaults, each
/// replaced by a value given on the command line.
struct InputFill {
    InputMemory values = defaultInputs();
    std::array<bool, 10> given{};  ///< per kInputFields: set on the command line
};

/// A header that cannot be used: an input named by two columns, or no input
/// named at all while no input was given on the command line.
class HeaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A header none of whose cells names an input.
class NoInputColumnError : public HeaderError {
public:
    NoInputColumnError(const std::string& message, std::string found)
        : HeaderError(message), found_(std::move(found)) {}
    /// The header's cells as they can be shown: quoted, at most 20, comma-separated.
    const std::string& found() const noexcept { return found_; }

private:
    std::string found_;
};

/// What to do with each column, and the state every row starts from.
struct BatchPlan {
    std::size_t columns = 0;
    std::vector<const InputField*> fieldOfColumn;  ///< nullptr: passed through
    CalcState start{};                             ///< inputs without a column filled in
    std::array<bool, 10> hasColumn{};              ///< per kInputFields
    std::string outputHeader;                      ///< header line of the output
    bool diagnostics = false;                      ///< add the search's passes and imbalance
};

/// `text` without the blanks (isBlank()) around it.
std::string_view trimBlanks(std::string_view text) noexcept;

/// The input that header cell `cell` names, blanks around it ignored: its
/// name ("Ta") or its Japanese label as the result file or the window writes
/// it (気温, 全天日射量, 全天日射), alone or with the unit in half- or
/// full-width parentheses (気温(℃), 気温（℃）, 相対湿度(％), 全天日射量(W/m²)), in
/// UTF-8 or code page 932.  nullptr for any other cell.  Throws HeaderError
/// for a label with another unit (気温(K), アルベド(%)), which would give
/// wrong numbers.
const InputField* inputFieldOfHeader(std::string_view cell);

/// The plan for `header`: a cell that names an input (inputFieldOfHeader())
/// is that input's column.  With `diagnostics`, every output row
/// also gets the search's pass count and final imbalance (columns "passes"
/// and "imbalance" before the status).  Throws HeaderError.
BatchPlan planBatch(const std::vector<std::string>& header, const InputFill& fill,
                    bool diagnostics = false);

/// The lines for standard error about inputs without a column (the value used
/// for every row and where it comes from) and about command-line values that
/// are not used because a column exists.  Empty when there is nothing to say.
std::string fillNotice(const BatchPlan& plan, const InputFill& fill);

/// Records of the input and the output they give.  The records are either
/// split into cells (by a reader's addCell() and endRow()) or, for plain CSV
/// without quotes, still whole lines (`unsplit`), which splitLines() splits
/// where the block is computed rather than where it is read.
/// Records a block of the batch or the time series holds at most, unless
/// told otherwise: enough that handing blocks between threads costs little.
inline constexpr std::size_t kRecordsPerBlock = 2048;

struct RowBlock {
    std::uint64_t sequence = 0;
    std::size_t budgeted = 0;             ///< memory counted for it while in a pipeline
    std::string cells;                    ///< the cells' bytes, or the unsplit lines
    std::vector<std::size_t> cellBegins;  ///< start of each cell in `cells`
    std::vector<std::size_t> cellEnds;    ///< end of each cell in `cells`
    std::vector<std::size_t> rowEnds;     ///< per record: end of its cells in `cellEnds`
    std::vector<RecordFault> rowFaults;   ///< per record
    bool unsplit = false;                 ///< `cells` holds lines for splitLines()
    bool inLines = false;  ///< split by splitLines(): a record's cells stand in its line
    std::string out;       ///< output lines of the records
    std::uint64_t failedRows = 0;
    /// Leading records that repeat the end of the previous block: computed
    /// for what a station carries from hour to hour, not written.
    std::size_t contextRows = 0;
    EstimateCounts estimates;        ///< of the rows written
    std::vector<HourSummary> hours;  ///< of the rows written, for the daily table

    std::size_t rows() const noexcept { return rowEnds.size(); }
    /// The records that give output lines: all but the context.
    std::size_t writtenRows() const noexcept { return rows() - contextRows; }
    std::size_t inputBytes() const noexcept { return cells.size(); }
    /// Cells of record `row`, and the text of its cell `column` (< cellCount).
    std::size_t cellCount(std::size_t row) const noexcept;
    std::string_view cell(std::size_t row, std::size_t column) const noexcept;
    /// The text from the start of cell `first` to the end of cell `last` of
    /// record `row`, and what lies between them.
    std::string_view cellSpan(std::size_t row, std::size_t first, std::size_t last) const noexcept;
    void addCell(std::string_view text);
    void endRow(RecordFault fault);
    /// The records of the unsplit lines, the same as CsvReader finds in them
    /// (they hold no quote): cells between commas, records between line
    /// ends, empty lines none, the cells beyond CsvReader::kMaxCells left out.
    void splitLines();
    void clear() noexcept;
    /// Frees the storage of each part that holds more than `bytes`.
    void releaseMemoryAbove(std::size_t bytes) noexcept;
};

/// Receives the records of a reader into one block.
struct BlockCollector final : CsvSink {
    RowBlock block;
    void cell(std::string_view text) override { block.addCell(text); }
    void endRecord(RecordFault fault) override { block.endRow(fault); }
};

/// Every record of a whole CSV text (header included) in one block.  Throws
/// CsvError.
RowBlock readRecords(std::string_view csv);

/// The state of record `row`: the plan's start with the record's inputs; or
/// why it has none.
std::string readRecordInputs(const BatchPlan& plan, const RowBlock& block, std::size_t row,
                             CalcState& state);

/// Appends the twelve derived values of `state`, each followed by a comma.
void appendDerivedCells(std::string& out, const CalcState& state);

/// Appends the output line of record `row`: the header's cells as given
/// (missing cells empty, surplus ones left out), the twelve derived values of
/// `state` (empty when the row failed), the search's figures `solve` if the plan
/// asks for them, `beforeStatus` (cells each followed by a comma), and "ok"
/// or `problem`.
void appendRowLine(const BatchPlan& plan, const RowBlock& block, std::size_t row,
                   const CalcState& state, std::string_view problem, std::string& out,
                   const SolveStats& solve = {}, std::string_view beforeStatus = {});

/// What processRecords() found for a record: its index, its state (the plan's
/// start with the record's inputs, then the derived values) and the reason it
/// failed, empty when it was computed.
using RowSeen =
    std::function<void(std::size_t record, const CalcState& state, std::string_view problem)>;

/// Computes records [begin, end) of `block`, each on its own but calculated
/// together (calculateBlock()), appends their output lines to `out`, and hands
/// each to `seen` if given.  Returns the number of rows that failed.
std::uint64_t processRecords(const BatchPlan& plan, const RowBlock& block, std::size_t begin,
                             std::size_t end, std::string& out, const RowSeen& seen = {});

/// processRecords() for every record of `block`, into its output.
void processBlock(const BatchPlan& plan, RowBlock& block);

}  // namespace valdenta::batch
