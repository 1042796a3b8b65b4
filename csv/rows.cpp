/*
 * Turns a CSV header into a BatchPlan and a block's records into output lines. Header cells are
 * matched to inputs by name or by Japanese label, with the unit checked, in UTF-8 or code page
 * 932. The plan holds each column's input, the start state with the other inputs filled in, and
 * the output header. A RowBlock keeps all cells of its records in one string, addressed by begin
 * and end offsets, filled either by a CsvReader sink or by splitLines() from quote-free lines.
 * processRecords() lays each record's inputs over the plan's start, computes the readable records
 * together with calculateBlock() and appends one line per record.
 */
#include "csv/rows.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "calculator/calculate.h"
#include "calculator/calculate_block.h"
#include "calculator/display.h"
#include "calculator/input_text.h"
#include "calculator/number.h"
#include "csv/csv_write.h"
#include "fileio/cp932.h"
#include "formulas/errors.h"

namespace valdenta::batch {

// Keeps the non-input entries of kStateValues in their order; at() makes more than twelve of them
// throw during static initialisation instead of writing past the array.
const std::array<StateValue, 12> kDerivedValues = [] {
    std::array<StateValue, 12> derived{};
    std::size_t n = 0;
    for (const StateValue& value : kStateValues) {
        if (!value.isInput()) derived.at(n++) = value;
    }
    return derived;
}();

// Returns a view into the same text; an empty or all-blank text gives an empty view.
std::string_view trimBlanks(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

// The slot serves as the index into the plan's ten-entry hasColumn array.
std::size_t fieldIndex(const InputField& field) noexcept { return slotOf(field.id); }

/// The reason a record cannot be computed, before its inputs are looked at.
std::string shapeProblem(const BatchPlan& plan, std::size_t cells, RecordFault fault) {
    // A reader's fault is reported alone, so a record with a stray quote is not also judged by its
    // cell count.
    if (fault != RecordFault::None) {
        return std::string(recordFaultMessage(fault));
    }
    // A record of 3 cells under a 5-cell header gives "3 cells, the header has 5"; a single cell
    // gives "1 cell, ...".
    if (cells != plan.columns) {
        return std::to_string(cells) + (cells == 1 ? " cell" : " cells") + ", the header has " +
               std::to_string(plan.columns);
    }
    return {};
}

/// A header cell as it can be shown: bytes that cannot be seen or are never
/// text (controls, a byte-order mark, bytes that no UTF-8 text holds) as \xNN,
/// a long cell cut.
std::string visibleCell(std::string_view cell) {
    // Only the first 40 input bytes are looked at; the escapes do not count toward that limit, so
    // the shown text can be longer.
    constexpr std::size_t kMaxShown = 40;
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    std::string out = "\"";
    for (std::size_t i = 0; i < cell.size() && i < kMaxShown; ++i) {
        const auto byte = static_cast<unsigned char>(cell[i]);
        // Each of the mark's three bytes is acceptable on its own, so the mark is found as a
        // sequence and escaped whole, even when it starts at the last of the 40 bytes.
        const bool mark = cell.substr(i).starts_with(kMark);
        // Bytes below 0x20 and 0x7F are controls, and 0xC0, 0xC1 and 0xF5 and above never occur in
        // UTF-8; every other byte, including the parts of multibyte characters, is copied as it
        // is.
        if (byte < 0x20 || byte == 0x7F || byte == 0xC0 || byte == 0xC1 || byte >= 0xF5 || mark) {
            const std::size_t count = mark ? kMark.size() : 1;
            for (std::size_t k = 0; k < count; ++k) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                const auto b = static_cast<unsigned char>(cell[i + k]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
            }
            // Skips the mark's other bytes; the loop's own increment adds the last one.
            i += count - 1;
        } else {
            out += cell[i];
        }
    }
    // The ellipsis marks only a cell longer than 40 bytes, counted before escaping.
    out += cell.size() > kMaxShown ? "...\"" : "\"";
    return out;
}

/// `text` with the spellings that a label's unit may take made one:
/// full-width parentheses and per cent, °C, m².
std::string plainSpelling(std::string_view text) {
    // Both the header cell and the window's label pass through here, so full-width and half-width
    // forms and the two spellings of °C and m² compare equal.
    static constexpr std::pair<std::string_view, std::string_view> kSame[] = {
        {"（", "("}, {"）", ")"}, {"％", "%"}, {"°C", "℃"}, {"m²", "m2"}};
    std::string out(text);
    for (const auto& [from, to] : kSame) {
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at))
            out.replace(at, from.size(), to);
    }
    return out;
}

/// A label and the unit in parentheses at its end, if any: "気温(℃)" gives
/// "気温" and "℃".
std::pair<std::string_view, std::optional<std::string_view>> splitUnit(std::string_view label) {
    // Takes the last '(' and needs a final ')': "気温(℃)" gives "気温" and "℃", "Rh()" gives an empty
    // unit rather than none, and a label without a final ')' has no unit.
    const std::size_t open = label.rfind('(');
    if (!label.ends_with(')') || open == std::string_view::npos) return {label, std::nullopt};
    return {trimBlanks(label.substr(0, open)),
            trimBlanks(label.substr(open + 1, label.size() - open - 2))};
}

/// The input whose Japanese label `cell` (UTF-8) is; nullptr if none.
const InputField* inputFieldOfLabel(std::string_view cell) {
    // A label matches either the result file's label or the window's label without its unit, and
    // the first matching input wins. Without a unit any matching label is taken; a unit that
    // differs from value.unit throws, so a column in other units is refused instead of being read
    // as if it were in the expected one.
    const std::string plain = plainSpelling(cell);
    const auto [label, unit] = splitUnit(plain);
    for (const StateValue& value : kStateValues) {
        if (!value.isInput()) continue;
        const std::string windowLabel = plainSpelling(value.label);
        if (label != value.fileLabel && label != splitUnit(windowLabel).first) continue;
        if (unit && *unit != value.unit) {
            throw HeaderError(
                "the column \"" + std::string(cell) + "\" is " + std::string(value.fileLabel) +
                " in " + (unit->empty() ? "()" : std::string(*unit)) + ", but " +
                std::string(value.name) + " is read " +
                (value.unit.empty() ? "without a unit" : "in " + std::string(value.unit)));
        }
        return inputFieldNamed(value.name);
    }
    return nullptr;
}

/// Why a header without any input column is refused: the cells it has and
/// the names it could have.
NoInputColumnError noInputColumn(const std::vector<std::string>& header) {
    // At most 20 cells are listed: a 25-cell header shows the first 20 and then ", ... (25
    // cells)".
    constexpr std::size_t kMaxCellsShown = 20;
    std::string found;
    for (std::size_t i = 0; i < header.size() && i < kMaxCellsShown; ++i) {
        found += i == 0 ? "" : ", ";
        found += visibleCell(header[i]);
    }
    if (header.size() > kMaxCellsShown) {
        found += ", ... (" + std::to_string(header.size()) + " cells)";
    }
    // The expected names and labels are listed from every input, in kStateValues order.
    std::string expected;
    std::string labels;
    for (const StateValue& value : kStateValues) {
        if (!value.isInput()) continue;
        expected += expected.empty() ? "" : ", ";
        expected += value.name;
        labels += labels.empty() ? "" : ", ";
        labels += value.fileLabel;
    }
    // The error is returned, not thrown; planBatch() throws it, and found() keeps the shown cells.
    return NoInputColumnError(
        "no column of the header names an input, so every row would be the defaults; found " +
            found + "; expected one or more of " + expected +
            " (exactly so, upper and lower case as shown, comma-separated) or the window's "
            "labels " +
            labels + " (with or without the unit in parentheses), or --set",
        found);
}

}  // namespace

// Tried in order: the exact name, the label as UTF-8, then the label decoded from code page 932. A
// HeaderError for a wrong unit in the UTF-8 attempt propagates and ends the search.
const InputField* inputFieldOfHeader(std::string_view cell) {
    cell = trimBlanks(cell);
    if (const InputField* field = inputFieldNamed(cell)) return field;
    if (const InputField* field = inputFieldOfLabel(cell)) return field;
    // A spreadsheet saved on a Japanese system writes code page 932.
    const bool japanese = std::any_of(cell.begin(), cell.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Only a cell with some byte of 0x80 or more is decoded; an all-ASCII cell that matched
    // nothing above gives nullptr.
    if (!japanese) return nullptr;
    std::string decoded;
    try {
        decoded = fromCp932(cell);
    } catch (const CommandError&) {
        // A cell that decodes as neither gives no field rather than an error, so its column passes
        // through.
        return nullptr;  // not code page 932 either
    }
    return inputFieldOfLabel(decoded);
}

BatchPlan planBatch(const std::vector<std::string>& header, const InputFill& fill,
                    bool diagnostics) {
    BatchPlan plan;
    plan.diagnostics = diagnostics;
    plan.columns = header.size();
    plan.fieldOfColumn.assign(header.size(), nullptr);
    for (std::size_t column = 0; column < header.size(); ++column) {
        const InputField* field = inputFieldOfHeader(header[column]);
        // Cells that name no input keep nullptr and are passed through to the output.
        if (field == nullptr) {
            continue;
        }
        // A second column for the same input throws, even when the two columns use different
        // spellings of it.
        bool& seen = plan.hasColumn[fieldIndex(*field)];
        if (seen) {
            throw HeaderError("the header names the input " + std::string(field->name) +
                              " in more than one column");
        }
        seen = true;
        plan.fieldOfColumn[column] = field;
    }
    const auto any = [](const std::array<bool, 10>& flags) {
        return std::find(flags.begin(), flags.end(), true) != flags.end();
    };
    // Refused only when no column names an input and no --set value was given either.
    if (!any(plan.hasColumn) && !any(fill.given)) {
        throw noInputColumn(header);
    }
    // The start holds the fill for every input, including those with a column; readRecordInputs()
    // overwrites the latter for each record.
    copyInputs(fill.values, plan.start);

    // Every cell before "status" is followed by a comma: the header cells (quoted where needed),
    // the twelve derived names, then "passes,imbalance," with diagnostics. appendRowLine() writes
    // each row in this same layout.
    for (const std::string& cell : header) {
        appendCsvCell(plan.outputHeader, cell);
        plan.outputHeader += ',';
    }
    for (const StateValue& value : kDerivedValues) {
        plan.outputHeader += value.name;
        plan.outputHeader += ',';
    }
    if (diagnostics) plan.outputHeader += "passes,imbalance,";
    plan.outputHeader += "status\n";
    return plan;
}

// An input with both a column and a --set value is listed as unused. An input without a column is
// listed with its value from plan.start and whether that came from --set or the default. Each
// non-empty list gives one line.
std::string fillNotice(const BatchPlan& plan, const InputFill& fill) {
    std::string filled;
    std::string unused;
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const std::string_view name = kInputFields[i].name;
        if (plan.hasColumn[i]) {
            if (fill.given[i]) {
                unused += unused.empty() ? "" : ", ";
                unused += name;
            }
            continue;
        }
        filled += filled.empty() ? "" : ", ";
        filled += name;
        filled += '=';
        filled += formatShortest(plan.start.*kInputFields[i].value);
        filled += fill.given[i] ? " (--set)" : " (default)";
    }
    std::string notice;
    if (!filled.empty()) {
        notice += "valdenta-cli: no column for these inputs, every row uses " + filled + "\n";
    }
    if (!unused.empty()) {
        notice += "valdenta-cli: --set not used for " + unused + ": the input has a column\n";
    }
    return notice;
}

// All cells share the one string; the text of cell r lies in cells between cellBegins[r] and
// cellEnds[r].
void RowBlock::addCell(std::string_view text) {
    cellBegins.push_back(cells.size());
    cells += text;
    cellEnds.push_back(cells.size());
}

// rowEnds holds the running cell count, so record r owns the cellEnds entries from rowEnds[r-1] (0
// for the first record) up to rowEnds[r].
void RowBlock::endRow(RecordFault fault) {
    rowEnds.push_back(cellEnds.size());
    rowFaults.push_back(fault);
}

// The lines stay in `cells` and only offsets are added, so each cell's offsets point into its own
// line.
void RowBlock::splitLines() {
    const std::string_view text = cells;
    std::size_t cellStart = 0;
    std::size_t cellsInRow = 0;
    bool afterComma = false;  // the record has begun, even if its cells are empty
    RecordFault fault = RecordFault::None;
    const auto endCell = [&](std::size_t end) {
        // Cells past kMaxCells are counted but not stored, and they mark the record TooManyCells.
        if (cellsInRow < CsvReader::kMaxCells) {
            cellBegins.push_back(cellStart);
            cellEnds.push_back(end);
        } else {
            fault = RecordFault::TooManyCells;
        }
        ++cellsInRow;
    };
    const auto endRecord = [&](std::size_t end) {
        endCell(end);
        endRow(fault);
        cellsInRow = 0;
        fault = RecordFault::None;
        afterComma = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            endCell(i);
            cellStart = i + 1;
            afterComma = true;
        } else if (c == '\n' || c == '\r') {
            // A line end with no comma and no text since the last one makes no record. In
            // "a,b\r\n\r\nc", the \n after \r and the empty line add nothing, giving the records
            // [a, b] and [c]; ",\n" gives a record of two empty cells.
            if (afterComma || i > cellStart) endRecord(i);
            cellStart = i + 1;
        }
    }
    // Completes a last record that has no line end.
    if (afterComma || text.size() > cellStart) endRecord(text.size());
    unsplit = false;
    // inLines tells appendRowLine() that a record's cells can be copied as one span of its line.
    inLines = true;
}

// The containers keep their capacity for the next block; sequence and budgeted are left as they
// are.
void RowBlock::clear() noexcept {
    cells.clear();
    cellBegins.clear();
    cellEnds.clear();
    unsplit = false;
    inLines = false;
    rowEnds.clear();
    rowFaults.clear();
    out.clear();
    failedRows = 0;
    contextRows = 0;
    estimates = {};
    hours.clear();
}

// Swapping with an empty container frees its storage, which clear() does not. With bytes of 1 MiB,
// a cellBegins with room for 200000 eight-byte offsets (1.6 MB) is freed, while a smaller one is
// kept.
void RowBlock::releaseMemoryAbove(std::size_t bytes) noexcept {
    const auto release = [bytes](auto& storage) {
        if (storage.capacity() * sizeof storage[0] > bytes)
            std::remove_reference_t<decltype(storage)>().swap(storage);
    };
    release(cells);
    release(cellBegins);
    release(cellEnds);
    release(rowEnds);
    release(rowFaults);
    release(out);
}

// With rowEnds {3, 5}, record 0 has 3 cells and record 1 has 2.
std::size_t RowBlock::cellCount(std::size_t row) const noexcept {
    return rowEnds[row] - (row == 0 ? 0 : rowEnds[row - 1]);
}

std::string_view RowBlock::cell(std::size_t row, std::size_t column) const noexcept {
    return cellSpan(row, column, column);
}

// The view runs from the begin of cell first to the end of cell last, so it includes the commas
// between them when the cells stand in their line. The caller must keep first ≤ last <
// cellCount(row).
std::string_view RowBlock::cellSpan(std::size_t row, std::size_t first,
                                    std::size_t last) const noexcept {
    const std::size_t start = row == 0 ? 0 : rowEnds[row - 1];
    const std::size_t begin = cellBegins[start + first];
    return std::string_view(cells).substr(begin, cellEnds[start + last] - begin);
}

// The whole text is fed at once, and finish() ends a last record without a line end; a CsvError
// from the reader propagates.
RowBlock readRecords(std::string_view csv) {
    BlockCollector collector;
    CsvReader reader(collector);
    reader.feed(csv);
    reader.finish();
    return std::move(collector.block);
}

std::string readRecordInputs(const BatchPlan& plan, const RowBlock& block, std::size_t row,
                             CalcState& state) {
    // state is set to the plan's start even for a record that fails, and inputs read before a bad
    // one stay in it.
    std::string problem = shapeProblem(plan, block.cellCount(row), block.rowFaults[row]);
    state = plan.start;
    // The loop runs only when the shape is right, so every column below plan.columns is a cell of
    // the record; it stops at the first input that is refused.
    for (std::size_t column = 0; problem.empty() && column < plan.columns; ++column) {
        const InputField* field = plan.fieldOfColumn[column];
        if (field == nullptr) {
            continue;
        }
        const std::string_view text = block.cell(row, column);
        double value = 0.0;
        const InputVerdict verdict = readInputText(*field, text, value);
        if (verdict == InputVerdict::Accepted) {
            state.*field->value = value;
        } else {
            problem = std::string(field->name) + ": " + verdictMessage(*field, text, verdict);
        }
    }
    return problem;
}

void appendDerivedCells(std::string& out, const CalcState& state) {
    // Gathered into one array so that appendShortestCells() can write them in batches.
    std::array<double, kDerivedValues.size()> derived;
    for (std::size_t i = 0; i < derived.size(); ++i) {
        derived[i] = state.*kDerivedValues[i].member;
    }
    appendShortestCells(out, derived);
}

void appendRowLine(const BatchPlan& plan, const RowBlock& block, std::size_t row,
                   const CalcState& state, std::string_view problem, std::string& out,
                   const SolveStats& solve, std::string_view beforeStatus) {
    const std::size_t cellCount = block.cellCount(row);
    if (block.inLines) {
        // Cells split from a line hold no comma, quote or line end: the
        // line's own text is how they are written.
        const std::size_t shown = std::min(cellCount, plan.columns);
        out += block.cellSpan(row, 0, shown - 1);
        out.append(plan.columns - shown + 1, ',');
    } else {
        // Cells from a reader may hold commas, quotes or line ends, so each is written again with
        // appendCsvCell(); missing cells stay empty and surplus ones are dropped.
        for (std::size_t column = 0; column < plan.columns; ++column) {
            if (column < cellCount) {
                appendCsvCell(out, block.cell(row, column));
            }
            out += ',';
        }
    }
    if (problem.empty()) {
        appendDerivedCells(out, state);
    } else {
        // A failed row gets twelve empty derived cells, and two more empty ones with diagnostics,
        // so its status stays in the status column.
        out.append(kDerivedValues.size(), ',');
    }
    if (plan.diagnostics) {
        if (problem.empty()) {
            out += std::to_string(solve.passes);
            out += ',';
            appendShortest(out, solve.imbalance);
            out += ',';
        } else {
            out += ",,";
        }
    }
    out += beforeStatus;
    if (problem.empty()) {
        out += "ok";
    } else {
        // Problems can hold commas ("3 cells, the header has 5"), so they are quoted as a CSV
        // cell.
        appendCsvCell(out, problem);
    }
    out += '\n';
}

std::uint64_t processRecords(const BatchPlan& plan, const RowBlock& block, std::size_t begin,
                             std::size_t end, std::string& out, const RowSeen& seen) {
    std::uint64_t failed = 0;
    // The arrays are reused for each group of records, so the problem strings keep their storage
    // across groups.
    std::array<std::string, kRowsComputedTogether> problems;
    // Readable records are packed into states[0, computed) for calculateBlock(). A record that
    // fails takes the next free index, which the next readable record overwrites; appendRowLine()
    // uses neither the state nor the solve figures of a failed row.
    std::array<std::size_t, kRowsComputedTogether> slot{};  // of each record in `states`
    std::array<CalcState, kRowsComputedTogether> states;
    std::array<RowResult, kRowsComputedTogether> results;
    for (std::size_t first = begin; first < end; first += kRowsComputedTogether) {
        const std::size_t count = std::min(kRowsComputedTogether, end - first);
        std::size_t computed = 0;
        for (std::size_t i = 0; i < count; ++i) {
            problems[i] = readRecordInputs(plan, block, first + i, states[computed]);
            slot[i] = computed;
            if (problems[i].empty()) ++computed;
        }
        // Only the readable records are calculated; the spans are empty when none of the group
        // could be read.
        calculateBlock(std::span(states.data(), computed), std::span(results.data(), computed));
        for (std::size_t i = 0; i < count; ++i) {
            // A calculation error becomes the row's problem with a full stop added, so the row
            // counts as failed and its derived cells stay empty.
            if (problems[i].empty() && !results[slot[i]].error.empty()) {
                problems[i] = results[slot[i]].error + ".";
            }
            appendRowLine(plan, block, first + i, states[slot[i]], problems[i], out,
                          results[slot[i]].solve);
            if (seen) seen(first + i, states[slot[i]], problems[i]);
            failed += problems[i].empty() ? 0 : 1;
        }
    }
    return failed;
}

// Clearing first drops any output from an earlier use of the block. failedRows is replaced, not
// added to, and every record, including any context rows, is processed.
void processBlock(const BatchPlan& plan, RowBlock& block) {
    block.out.clear();
    block.failedRows = processRecords(plan, block, 0, block.rows(), block.out);
}

}  // namespace valdenta::batch
