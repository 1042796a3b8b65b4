/*
 * Builds the plan for the weather agency's download and turns its data lines into CSV output.
 * planJma reads the header lines into a layout and checks the sunshine option against it. It also
 * prepares the output header and the text of each supplied value. jmaNotice describes where each
 * input comes from. JmaHeaderLines gathers lines until one starts with a digit, and JmaLineReader
 * passes each data line on as a one-cell record. processJmaBlock splits each line into rows per
 * station, resolves their inputs, and calculates them together in groups before writing their
 * lines in order.
 */
#include "batch/jma_rows.h"

#include <cstdint>
#include <cstring>

#include "batch/csv_write.h"
#include "calculator/calculate.h"
#include "calculator/calculate_block.h"
#include "calculator/display.h"
#include "formulas/errors.h"
#include "resultfile/cp932.h"

namespace valdenta::batch {

namespace {

/// The bits of `v`, as std::bit_cast gives them (which emscripten's libc++ lacks).
std::uint64_t bitsOf(double v) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

using jma::Element;
using jma::Interval;

// The slot is the field's position in kInputFields, found by pointer subtraction from the start of
// the table.
std::size_t slotOf(std::string_view name) {
    return static_cast<std::size_t>(inputFieldNamed(name) - kInputFields.data());
}

/// The label of the solar element in the file, for the conversion notice.
const jma::ElementLabel* solarLabel(const jma::Layout& layout) {
    for (const jma::Station& station : layout.stations) {
        // The first station that has solar columns supplies the label.
        if (const auto& columns = station.elements[static_cast<std::size_t>(Element::Sd)]) {
            return columns->label;
        }
    }
    return nullptr;
}

/// The first cell of a record whose time cannot be read, in UTF-8 (empty when
/// it is not code page 932 either).
std::string timeAsWritten(std::string_view cell) {
    try {
        // A cell that is not valid code page 932 gives an empty time cell rather than ending the
        // run.
        return fromCp932(cell);
    } catch (const CommandError&) {
        return {};
    }
}

void appendList(std::string& list, std::string_view item) {
    // A separator goes only between items: "a" and then "b" give "a, b".
    list += list.empty() ? "" : ", ";
    list += item;
}

}  // namespace

JmaPlan planJma(const std::vector<std::string>& lines, const InputFill& fill,
                const JmaOptions& options) {
    JmaPlan plan;
    plan.layout = jma::readHeader(lines);
    plan.minQuality = options.minQuality;
    copyInputs(fill.values, plan.supply.given);
    plan.supply.set = fill.given;
    plan.supply.elevation = options.elevation;
    plan.supply.ldFromSunshine = options.ldFromSunshine;
    // The sunshine estimate is checked only when --set does not give Ld; a given Ld takes its
    // place, and the option then needs nothing from the file.
    if (options.ldFromSunshine && !fill.given[slotOf("Ld")]) {
        if (plan.layout.interval != Interval::Hour) {
            throw JmaPlanError(
                "--ld-from-sunshine needs hourly rows: a day's sunshine is no sky fraction");
        }
        if (!plan.layout.has(Element::Sunshine)) {
            throw JmaPlanError("--ld-from-sunshine needs the element 日照時間(時間) in the file");
        }
    }

    // The columns are time, station, each input, each derived value, EvapAmount and status, in the
    // same order that appendJmaLine writes them.
    plan.outputHeader = "time,station,";
    for (const InputField& field : kInputFields) {
        plan.outputHeader += field.name;
        plan.outputHeader += ',';
    }
    for (const StateValue& value : kDerivedValues) {
        plan.outputHeader += value.name;
        plan.outputHeader += ',';
    }
    plan.outputHeader += "EvapAmount,status\n";
    // Each supplied value is formatted once here, so rows that use it unchanged copy the text
    // instead of formatting it again.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        appendShortest(plan.givenText[i], plan.supply.given.*kInputFields[i].value);
    }
    return plan;
}

std::string jmaNotice(const JmaPlan& plan, const InputFill& fill) {
    const jma::Layout& layout = plan.layout;
    std::string stations;
    for (const jma::Station& station : layout.stations) appendList(stations, station.name);
    std::string notice = "valdenta-cli: the weather agency's download, " +
                         std::string(layout.interval == Interval::Hour ? "hourly" : "daily") +
                         " rows, " + std::to_string(layout.stations.size()) +
                         (layout.stations.size() == 1 ? " station: " : " stations: ") + stations +
                         "; quality " + std::to_string(plan.minQuality) + " and better\n";
    if (const jma::ElementLabel* solar = solarLabel(layout)) {
        notice += "valdenta-cli: Sd from " + std::string(solar->label) + " per " +
                  (solar->interval == Interval::Hour ? "hour" : "day") + " to W/m2: x 1e6 / " +
                  formatShortest(solar->divisor) + "\n";
    }

    // Per input: the file, the file with a --set value for missing readings,
    // or one value for every row.
    std::string everyRow;
    std::string forMissing;
    // These are the five inputs the download can carry. An input counts as in the file when its
    // name matches one of them and the layout has that element.
    const jma::Element fileElements[] = {Element::Ta, Element::Rh, Element::U, Element::P,
                                         Element::Sd};
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const std::string_view name = kInputFields[i].name;
        bool inFile = false;
        for (Element e : fileElements)
            inFile = inFile || (jma::elementName(e) == name && layout.has(e));
        // P from the height fills in missing pressures when the file has P, and otherwise applies
        // to every row.
        if (name == "P" && plan.supply.elevation && !fill.given[i]) {
            appendList(inFile ? forMissing : everyRow,
                       "P from the height " + formatShortest(*plan.supply.elevation) + " m");
            continue;
        }
        if (name == "Ld" && plan.supply.ldFromSunshine && !fill.given[i]) {
            appendList(everyRow, "Ld from 日照時間, air temperature and humidity");
            continue;
        }
        const std::string value = std::string(name) + "=" +
                                  formatShortest(plan.supply.given.*kInputFields[i].value) +
                                  (fill.given[i] ? " (--set)" : " (default)");
        // An input that is in the file and not set is not listed; its gaps are not filled in.
        if (!inFile) {
            appendList(everyRow, value);
        } else if (fill.given[i]) {
            appendList(forMissing, value);
        }
    }
    if (!everyRow.empty()) {
        notice += "valdenta-cli: not in the download, every row uses " + everyRow + "\n";
    }
    if (!forMissing.empty()) {
        notice += "valdenta-cli: in place of missing values: " + forMissing + "\n";
    }
    return notice;
}

std::size_t JmaHeaderLines::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A digit at the start of a line marks the first data row. Its offset is returned so that
        // the caller keeps that row as the start of the data.
        if (atLineStart_ && c >= '0' && c <= '9') {
            done_ = true;
            return i;
        }
        atLineStart_ = c == '\n';
        if (c != '\n') {
            line_ += c;
            if (line_.size() > CsvReader::kMaxRecordBytes) {
                throw jma::JmaHeaderError("line " + std::to_string(lines_.size() + 1) +
                                          ": expected a header line, not this long one");
            }
            continue;
        }
        // The CR of a CR LF line end is removed.
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        lines_.push_back(std::move(line_));
        line_.clear();
        // Once more header lines than kMaxLines have been seen without a data row, the input is
        // rejected.
        if (lines_.size() > kMaxLines) {
            throw jma::JmaHeaderError("line " + std::to_string(lines_.size()) +
                                      ": expected a data row by now");
        }
    }
    return bytes.size();
}

const std::vector<std::string>& JmaHeaderLines::lines() {
    // A last line with no line end is added here; line_ is then cleared, so a second call adds
    // nothing.
    if (!line_.empty()) {
        if (line_.back() == '\r') line_.pop_back();
        lines_.push_back(std::move(line_));
        line_.clear();
    }
    return lines_;
}

void JmaLineReader::emit(std::string_view line) {
    // After the CR is removed, an empty line yields no record.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return;
    sink_.cell(line);
    sink_.endRecord(RecordFault::None);
}

void JmaLineReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            // The limit counts the held part together with the new bytes, so a long line split
            // over many pieces is still caught.
            if (partial_.size() + bytes.size() > CsvReader::kMaxRecordBytes) {
                throw CsvError("a line of more than " + std::to_string(CsvReader::kMaxRecordBytes) +
                               " bytes");
            }
            partial_ += bytes;
            return;
        }
        // A line that lies whole within the piece is emitted from it directly, with no copy into
        // partial_.
        if (partial_.empty()) {
            emit(bytes.substr(0, end));
        } else {
            partial_ += bytes.substr(0, end);
            emit(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

void JmaLineReader::finish() {
    // emit() drops an empty remainder, so input that ends with a line end adds no record.
    emit(partial_);
    partial_.clear();
}

namespace {

/// A row of a station read from a data line, waiting for its calculation.
struct PendingRow {
    jma::LocalTime time;
    bool timeRead = false;
    // This points into the block's input text, so it is only valid while that block is processed.
    std::string_view timeCell;  ///< as written, when the time cannot be read
    std::uint32_t station = 0;
    CalcState state{};
    std::string problem;  ///< why the row cannot be calculated or failed
    bool resolved = false;
};

void appendJmaLine(const JmaPlan& plan, const PendingRow& row, std::string& out) {
    if (row.timeRead) {
        jma::appendIsoTime(out, row.time, plan.layout.interval);
    } else {
        appendCsvCell(out, timeAsWritten(row.timeCell));
    }
    out += ',';
    appendCsvCell(out, plan.layout.stations[row.station].name);
    out += ',';
    // Only resolved rows have input values to write.
    for (std::size_t i = 0; row.resolved && i < kInputFields.size(); ++i) {
        // Most inputs are the same supplied value in every row.
        const double value = row.state.*kInputFields[i].value;
        // The values are compared by their bits, so -0.0 or a NaN that differs from the supplied
        // value is formatted again, not written as the cached text; == would treat 0.0 and -0.0 as
        // equal.
        if (bitsOf(value) == bitsOf(plan.supply.given.*kInputFields[i].value)) {
            out += plan.givenText[i];
        } else {
            appendShortest(out, value);
        }
        out += ',';
    }
    // An unresolved row gets one comma per input, which leaves those cells empty.
    if (!row.resolved) out.append(kInputFields.size(), ',');
    if (row.problem.empty()) {
        appendDerivedCells(out, row.state);
    } else {
        out.append(kDerivedValues.size(), ',');
    }
    if (row.problem.empty()) {
        // mm/day over the row's interval: mm.
        appendShortest(out, row.state.Evap / jma::intervalsPerDay(plan.layout.interval));
        out += ",ok";
    } else {
        out += ',';
        appendCsvCell(out, row.problem);
    }
    out += '\n';
}

/// Calculates the resolved rows of `pending` together and writes every line.
void writePending(const JmaPlan& plan, std::vector<PendingRow>& pending, RowBlock& block) {
    // Only resolved rows are calculated. owners maps each result back to its row, while unresolved
    // rows keep their place in pending for output.
    std::vector<CalcState> states;
    std::vector<PendingRow*> owners;
    for (PendingRow& row : pending) {
        if (!row.resolved) continue;
        states.push_back(row.state);
        owners.push_back(&row);
    }
    std::vector<RowResult> results(states.size());
    calculateBlock(states, results);
    for (std::size_t i = 0; i < states.size(); ++i) {
        owners[i]->state = states[i];
        // A calculation error becomes the row's status with a period added, and the row counts as
        // failed.
        if (!results[i].error.empty()) owners[i]->problem = results[i].error + ".";
    }
    for (const PendingRow& row : pending) {
        appendJmaLine(plan, row, block.out);
        if (!row.problem.empty()) ++block.failedRows;
    }
    // The group is emptied so that the next one starts fresh.
    pending.clear();
}

}  // namespace

void processJmaBlock(const JmaPlan& plan, RowBlock& block) {
    // Rows calculated together: enough for the block calculation's groups.
    constexpr std::size_t kPendingRows = 64;
    // The block is reused, so the output and failure count from its last use are cleared first.
    block.out.clear();
    block.failedRows = 0;
    std::vector<std::string_view> cells;
    std::vector<jma::WeatherRow> rows;
    std::vector<PendingRow> pending;
    for (std::size_t record = 0; record < block.rows(); ++record) {
        const std::string_view line = block.cell(record, 0);  // a data line is one cell
        rows.clear();
        jma::splitDataLine(line, cells);
        jma::readRecord(plan.layout, cells, {plan.minQuality}, rows);
        for (const jma::WeatherRow& row : rows) {
            PendingRow& next = pending.emplace_back();
            next.time = row.time;
            // A row problem from readRecord means the time could not be read; the raw cell is then
            // written in its place.
            next.timeRead = row.problem.empty();
            next.timeCell = cells[0];
            next.station = row.station;
            next.problem =
                jma::resolveInputs(row, plan.layout, plan.supply, plan.minQuality, next.state);
            next.resolved = next.problem.empty();
        }
        // The group is written once 64 or more rows are pending, so a line with many stations can
        // make a group larger than 64.
        if (pending.size() >= kPendingRows) writePending(plan, pending, block);
    }
    writePending(plan, pending, block);
}

}  // namespace valdenta::batch
