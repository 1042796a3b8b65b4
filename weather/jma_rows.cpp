/*
 * Turns the weather agency's download into the batch's output lines. planJma reads the header
 * lines into a layout, checks the options against it and builds the output header. jmaNotice
 * describes that plan in words. JmaHeaderLines gathers bytes up to the first line that starts with
 * a digit, and JmaLineReader then passes each later line on as a record of one cell.
 * processJmaBlock splits each record into one row per station and resolves each row (estimates,
 * inputs, ET0). It calculates the rows in groups and writes them; context records are resolved
 * only so that the station's NightSky has seen the evening before.
 */
#include "weather/jma_rows.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "calculator/calculate.h"
#include "calculator/calculate_block.h"
#include "calculator/display.h"
#include "calculator/schema.h"
#include "csv/csv_write.h"
#include "fileio/cp932.h"
#include "formulas/errors.h"
#include "formulas/fpcheck.h"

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

// Looks the field up by name and uses its id, dereferencing the lookup unchecked, so it is only
// called with the names of input fields ("Ld", "Sd", "P").
std::size_t slotOf(std::string_view name) { return slotOf(inputFieldNamed(name)->id); }

/// The label of the solar element in the file, for the conversion notice.
const jma::ElementLabel* solarLabel(const jma::Layout& layout) {
    // Stations share one interval, so the first station that has Sd gives the label and its
    // divisor; with no Sd anywhere the notice skips the conversion line.
    for (const jma::Station& station : layout.stations) {
        if (const auto& columns = station.elements[static_cast<std::size_t>(Element::Sd)]) {
            return columns->label;
        }
    }
    return nullptr;
}

/// The first cell of a record whose time cannot be read, in UTF-8 (empty when
/// it is not code page 932 either).
std::string timeAsWritten(std::string_view cell) {
    // Bytes that are not code page 932 make the conversion throw; the time cell is then written
    // empty rather than failing the whole block.
    try {
        return fromCp932(cell);
    } catch (const CommandError&) {
        return {};
    }
}

// Comma-separated, with no separator before the first item, so "A" then "B" gives "A, B".
void appendList(std::string& list, std::string_view item) {
    list += list.empty() ? "" : ", ";
    list += item;
}

}  // namespace

JmaPlan planJma(const std::vector<std::string>& lines, const InputFill& fill,
                const JmaOptions& options) {
    JmaPlan plan;
    plan.layout = jma::readHeader(lines);
    jma::requireInputElement(plan.layout);
    plan.minQuality = options.minQuality;
    copyInputs(fill.values, plan.supply.given);
    plan.supply.set = fill.given;
    plan.supply.elevation = options.elevation;
    plan.supply.ldFromSunshine = options.ldFromSunshine;
    // An explicit --set Ld replaces the estimate, so the hourly and sunshine requirements only
    // apply when Ld is not given.
    if (options.ldFromSunshine && !fill.given[slotOf("Ld")]) {
        if (plan.layout.interval != Interval::Hour) {
            throw JmaPlanError(
                "--ld-from-sunshine needs hourly rows: a day's sunshine is no sky fraction");
        }
        if (!plan.layout.has(Element::Sunshine)) {
            throw JmaPlanError("--ld-from-sunshine needs the element 日照時間(時間) in the file");
        }
    }

    // Column order must match appendJmaLine: time, station, every input field, every derived
    // value, then the evaporation columns and status.
    plan.outputHeader = "time,station,";
    for (const InputField& field : kInputFields) {
        plan.outputHeader += field.name;
        plan.outputHeader += ',';
    }
    for (const StateValue& value : kDerivedValues) {
        plan.outputHeader += value.name;
        plan.outputHeader += ',';
    }
    plan.estimates = options.estimates;
    if (plan.estimates.sdFromSunshine && !plan.layout.has(Element::Sunshine)) {
        throw JmaPlanError("--sd-from-sunshine needs the element 日照時間(時間) in the file");
    }
    // The ET0 and estimated columns exist only with estimates active; appendJmaLine writes those
    // two cells under the same test.
    plan.outputHeader +=
        plan.estimates.active() ? "EvapAmount,ET0,estimated,status\n" : "EvapAmount,status\n";
    // Each supplied value's shortest text is formatted once here; appendJmaLine reuses it for
    // every row whose value has the same bits.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        appendShortest(plan.givenText[i], plan.supply.given.*kInputFields[i].value);
    }
    return plan;
}

std::string jmaNotice(const JmaPlan& plan, const InputFill& fill) {
    const jma::Layout& layout = plan.layout;
    std::string stations;
    // Gives, for example, "hourly rows, 2 stations: A, B; quality 5 and better".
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
    // The inputs the download can give; one matches an input field when elementName equals the
    // field's name and some station has the element.
    const jma::Element fileElements[] = {Element::Ta, Element::Rh, Element::U, Element::P,
                                         Element::Sd};
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const std::string_view name = kInputFields[i].name;
        bool inFile = false;
        for (Element e : fileElements)
            inFile = inFile || (jma::elementName(e) == name && layout.has(e));
        // An elevation stands in only where the file's P is missing if the file has P, and stands
        // in for every row otherwise; a --set P takes precedence and falls through to the generic
        // case.
        if (name == "P" && plan.supply.elevation && !fill.given[i]) {
            appendList(inFile ? forMissing : everyRow,
                       "P from the height " + formatShortest(*plan.supply.elevation) + " m");
            continue;
        }
        if (name == "Ld" && plan.supply.ldFromSunshine && !fill.given[i]) {
            appendList(everyRow, plan.estimates.active()
                                     ? "Ld from 日照時間 (or Sd against the clear sky), air "
                                       "temperature and humidity"
                                     : "Ld from 日照時間, air temperature and humidity");
            continue;
        }
        if (name == "Sd" && plan.estimates.sdFromSunshine && !fill.given[i]) {
            appendList(inFile ? forMissing : everyRow, "Sd from 日照時間 (Angstrom-Prescott)");
            continue;
        }
        if (name == "G" && plan.estimates.groundFraction) {
            const GroundFraction& g = *plan.estimates.groundFraction;
            appendList(everyRow, layout.interval == Interval::Hour
                                     ? "G = " + formatShortest(g.day) + " Rn by day, " +
                                           formatShortest(g.night) + " Rn by night"
                                     : std::string("G = 0 for daily rows"));
            continue;
        }
        // A default never replaces a missing reading, so an input that is in the file is listed
        // only when --set gives it; an input absent from the file is listed with its default or
        // --set value.
        const std::string value = std::string(name) + "=" +
                                  formatShortest(plan.supply.given.*kInputFields[i].value) +
                                  (fill.given[i] ? " (--set)" : " (default)");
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
    if (plan.estimates.active()) {
        // Daily ET0 uses the day's extremes only when both TaMax and TaMin are present in the
        // layout.
        const bool extremes = layout.has(Element::TaMax) && layout.has(Element::TaMin);
        notice +=
            std::string("valdenta-cli: ET0 by FAO-56 ") +
            (layout.interval == Interval::Hour
                 ? (plan.estimates.asceHourly ? "eq. 53 with ASCE-EWRI's 0.24/0.96" : "eq. 53")
                 : (extremes ? "eq. 6 with the day's Tmax and Tmin"
                             : "eq. 6 with the day's mean temperature (no Tmax/Tmin)")) +
            ", wind from " + formatShortest(plan.estimates.windHeight) + " m\n";
    }
    return notice;
}

// State persists across calls, so a line split across chunks is still joined. Returns the offset
// of the first data record's first byte in this chunk, or the chunk's size when it is all header.
// For example, "x\r\n1,..." stores "x" and returns 3. The digit test runs before the byte is
// stored, so the data line itself is never kept.
std::size_t JmaHeaderLines::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (atLineStart_ && c >= '0' && c <= '9') {
            done_ = true;
            return i;
        }
        atLineStart_ = c == '\n';
        if (c != '\n') {
            line_ += c;
            // Caps a header line at the CSV record limit, so a file with no line ends cannot grow
            // the buffer without bound.
            if (line_.size() > CsvReader::kMaxRecordBytes) {
                throw jma::JmaHeaderError("line " + std::to_string(lines_.size() + 1) +
                                          ": expected a header line, not this long one");
            }
            continue;
        }
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        lines_.push_back(std::move(line_));
        line_.clear();
        // A download whose data rows never come is refused after kMaxLines header lines.
        if (lines_.size() > kMaxLines) {
            throw jma::JmaHeaderError("line " + std::to_string(lines_.size()) +
                                      ": expected a data row by now");
        }
    }
    return bytes.size();
}

// Flushes a last line that had no line end, which is the case when the input ends in the header.
// The pending line is moved into the list.
const std::vector<std::string>& JmaHeaderLines::lines() {
    if (!line_.empty()) {
        if (line_.back() == '\r') line_.pop_back();
        lines_.push_back(std::move(line_));
        line_.clear();
    }
    return lines_;
}

// The whole line goes to the sink as a record of one cell; the split into cells happens later in
// processJmaBlock. Empty lines are dropped, including "\r\n" alone.
void JmaLineReader::emitLine(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return;
    sink_.cell(line);
    sink_.endRecord(RecordFault::None);
}

// A line complete within this chunk is emitted as a view of the chunk with no copy. Only a line
// that crosses a chunk boundary is gathered in partial_, and that buffer is bounded by the CSV
// record limit.
void JmaLineReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            if (partial_.size() + bytes.size() > CsvReader::kMaxRecordBytes) {
                throw CsvError("a line of more than " + std::to_string(CsvReader::kMaxRecordBytes) +
                               " bytes");
            }
            partial_ += bytes;
            return;
        }
        if (partial_.empty()) {
            emitLine(bytes.substr(0, end));
        } else {
            partial_ += bytes.substr(0, end);
            emitLine(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

// Emits a last line without a line end; if nothing is left, emitLine drops the empty line.
void JmaLineReader::finish() {
    emitLine(partial_);
    partial_.clear();
}

std::size_t JmaPlan::contextRecords() const noexcept {
    // Only hourly ET0 needs the sky from earlier hours, so only then are records before a block's
    // own rows read again to fill a fresh NightSky.
    return estimates.active() && layout.interval == Interval::Hour ? kJmaContextRecords : 0;
}

namespace {

// Writes cells in the order of planJma's header. An unresolved row gets empty input cells, and a
// row with a problem gets empty derived, evaporation and ET0 cells.
void appendJmaLine(const JmaPlan& plan, const PendingRow& row, std::string& out) {
    if (row.timeRead) {
        jma::appendIsoTime(out, row.time, plan.layout.interval);
    } else {
        appendCsvCell(out, timeAsWritten(row.timeCell));
    }
    out += ',';
    appendCsvCell(out, plan.layout.stations[row.station].name);
    out += ',';
    for (std::size_t i = 0; row.resolved && i < kInputFields.size(); ++i) {
        // Most inputs are the same supplied value in every row.
        const double value = row.state.*kInputFields[i].value;
        // Comparing bits rather than with == keeps -0.0 from being written as a given 0.0's text
        // and lets a given NaN match itself.
        if (bitsOf(value) == bitsOf(plan.supply.given.*kInputFields[i].value)) {
            out += plan.givenText[i];
        } else {
            appendShortest(out, value);
        }
        out += ',';
    }
    if (!row.resolved) out.append(kInputFields.size(), ',');
    if (row.problem.empty()) {
        appendDerivedCells(out, row.state);
    } else {
        out.append(kDerivedValues.size(), ',');
    }
    if (row.problem.empty()) {
        // mm/day over the row's interval: mm.
        appendShortest(out, row.state.Evap / jma::intervalsPerDay(plan.layout.interval));
    }
    out += ',';
    if (plan.estimates.active()) {
        if (row.problem.empty() && row.et0) appendShortest(out, *row.et0);
        out += ',';
        if (row.resolved) out += row.estimated.list();
        out += ',';
    }
    if (row.problem.empty()) {
        out += "ok";
    } else {
        appendCsvCell(out, row.problem);
    }
    out += '\n';
}

/// The row's part of the daily table.
HourSummary summaryOf(const JmaPlan& plan, const PendingRow& row) {
    // The date is that of the day the hour's interval belongs to, as hourInterval gives it, so
    // that summaries group by that day. A row with a problem keeps only its station, its date and
    // ok = false.
    const IntervalDay day =
        hourInterval(row.time.year, row.time.month, row.time.day, row.time.hour);
    HourSummary h;
    h.station = row.station;
    h.year = day.year, h.month = day.month, h.day = day.day;
    h.ok = row.problem.empty();
    if (!h.ok) return h;
    const CalcState& s = row.state;
    h.estimated = row.estimated.any();
    h.Ta = s.Ta, h.Rh = s.Rh, h.U = s.U;
    h.Sd = s.Sd, h.Rn = s.Rn, h.H = s.H, h.LE = s.LE, h.G = s.G;
    h.evap = s.Evap / jma::intervalsPerDay(plan.layout.interval);
    h.et0 = row.et0;
    return h;
}

}  // namespace

std::string Estimated::list() const {
    std::string text;
    // Joined with ";" so the list stays one CSV cell: P and G estimated give "P;G".
    for (const auto& [flag, name] : {std::pair{P, "P"}, {Sd, "Sd"}, {Ld, "Ld"}, {G, "G"}}) {
        if (!flag) continue;
        text += text.empty() ? "" : ";";
        text += name;
    }
    return text;
}

void countEstimates(const PendingRow& row, EstimateCounts& counts) {
    // Only rows that were calculated are counted; withoutEt0 counts such rows that got no ET0.
    if (!row.problem.empty()) return;
    counts.P += row.estimated.P ? 1 : 0;
    counts.Sd += row.estimated.Sd ? 1 : 0;
    counts.Ld += row.estimated.Ld ? 1 : 0;
    counts.G += row.estimated.G ? 1 : 0;
    counts.withoutEt0 += row.et0 ? 0 : 1;
}

// Rows without a ground fraction are calculated together in one calculateBlock call. owners points
// into pending, so pending must not change size until results are copied back. Rows with a ground
// fraction are calculated one at a time afterwards. Errors from either path become the row's
// problem, ending with a period.
void calculatePending(std::vector<PendingRow>& pending) {
    std::vector<CalcState> states;
    std::vector<PendingRow*> owners;
    for (PendingRow& row : pending) {
        // Context rows only carry the evening sky; the ground fraction has its own search.
        if (!row.resolved || row.context || row.groundFraction) continue;
        states.push_back(row.state);
        owners.push_back(&row);
    }
    std::vector<RowResult> results(states.size());
    calculateBlock(states, results);
    for (std::size_t i = 0; i < states.size(); ++i) {
        owners[i]->state = states[i];
        if (!results[i].error.empty()) owners[i]->problem = results[i].error + ".";
    }
    for (PendingRow& row : pending) {
        if (!row.resolved || row.context || !row.groundFraction) continue;
        try {
            calculateStateGroundFraction(row.state, *row.groundFraction);
        } catch (const CommandError& e) {
            row.problem = std::string(e.what()) + ".";
        }
    }
}

namespace {

/// Calculates the resolved rows of `pending` together and writes every line.
void writePending(const JmaPlan& plan, std::vector<PendingRow>& pending, RowBlock& block) {
    calculatePending(pending);
    // Per-hour summaries for the daily table are gathered only with keepHours on hourly rows, and
    // only for rows whose time was read.
    const bool daily = plan.keepHours && plan.layout.interval == Interval::Hour;
    for (const PendingRow& row : pending) {
        if (row.context) continue;
        appendJmaLine(plan, row, block.out);
        if (!row.problem.empty()) ++block.failedRows;
        if (plan.estimates.active()) countEstimates(row, block.estimates);
        if (daily && row.timeRead) block.hours.push_back(summaryOf(plan, row));
    }
    // Clearing keeps the next group's rows apart; processJmaBlock relies on this to flush every
    // kRowsComputedTogether rows.
    pending.clear();
}

/// Fills in Sd from the sunshine where the row has none, and, for the
/// long-wave estimate, a sunshine from Sd where the row has no sunshine.
/// Returns why the row cannot be calculated, or empty.
std::string estimateSolar(const JmaPlan& plan, const Sun& sun, jma::WeatherRow& row,
                          Estimated& estimated) {
    const EstimateOptions& options = plan.estimates;
    // 3600 s for hourly rows and 86400 s for daily ones. Sunshine is read as a fraction of the
    // interval, so a daily fraction of 0.25 becomes 6 hours.
    const double seconds = 86400 / jma::intervalsPerDay(plan.layout.interval);
    jma::Reading& sd = row.readings[static_cast<std::size_t>(Element::Sd)];
    jma::Reading& sunshine = row.readings[static_cast<std::size_t>(Element::Sunshine)];
    try {
        // Sd is estimated only when the reading is missing and --set gives no Sd; without a
        // sunshine reading, the row fails with the sunshine's lack message.
        if (options.sdFromSunshine && sd.lack != jma::Lack::None &&
            !plan.supply.set[slotOf("Sd")]) {
            if (sunshine.lack != jma::Lack::None) {
                return jma::lackMessage("日照時間 for Sd", sunshine, plan.minQuality);
            }
            const double hours = sunshine.value * seconds / 3600;
            sd.value = checkedStep([&] { return solarFromSunshine(sun, hours, seconds, options); });
            sd.lack = jma::Lack::None;
            estimated.Sd = true;
        }
        // For the long-wave estimate, a missing sunshine is derived back from Sd, whether that Sd
        // was observed or estimated just above.
        if (plan.supply.ldFromSunshine && sunshine.lack != jma::Lack::None &&
            sd.lack == jma::Lack::None) {
            sunshine.value =
                checkedStep([&] { return sunshineFromSolar(sun, sd.value, seconds, options); });
            sunshine.lack = jma::Lack::None;
        }
    } catch (const CommandError& e) {
        return std::string(e.what()) + ".";
    }
    return {};
}

/// ET0 of a resolved row, or nullopt at night before any evening or on a fault.
std::optional<double> et0Of(const JmaPlan& plan, const Sun& sun, const jma::WeatherRow& row,
                            const CalcState& state, NightSky& sky) {
    Et0Inputs in;
    // P, Tmax and Tmin are passed only when observed, so a P estimated from the elevation or a
    // supplied P does not enter ET0.
    in.Ta = state.Ta, in.Rh = state.Rh, in.U = state.U, in.Sd = state.Sd;
    if (row[Element::P].lack == jma::Lack::None) in.P = state.P;
    if (row[Element::TaMax].lack == jma::Lack::None) in.Tmax = row[Element::TaMax].value;
    if (row[Element::TaMin].lack == jma::Lack::None) in.Tmin = row[Element::TaMin].value;
    const Site& site = *plan.estimates.site;
    try {
        if (plan.layout.interval == Interval::Hour) {
            const auto terms = et0OfHour(in, sun, site, plan.estimates, sky);
            return terms ? std::optional(terms->et0) : std::nullopt;
        }
        return et0OfDay(in, sun, site, plan.estimates).et0;
    } catch (const CommandError&) {
        return std::nullopt;
    }
}

}  // namespace

// The row is taken by value because estimateSolar rewrites its Sd and sunshine readings. Those
// estimates must come before resolveInputs so that the inputs see them. A row whose time could not
// be read gets no sun and no estimates; resolveInputs then returns the row's problem.
void resolveRow(const JmaPlan& plan, jma::WeatherRow row, double zoneMeridian, NightSky& sky,
                PendingRow& next) {
    const EstimateOptions& options = plan.estimates;
    std::optional<Sun> sun;
    if (options.active() && row.problem.empty()) {
        const jma::LocalTime& t = row.time;
        sun = plan.layout.interval == Interval::Hour
                  ? sunOverHour(*options.site, zoneMeridian,
                                hourInterval(t.year, t.month, t.day, t.hour))
                  : sunOverDay(*options.site, IntervalDay{t.year, t.month, t.day, 24});
        next.problem = estimateSolar(plan, *sun, row, next.estimated);
        if (!next.problem.empty()) return;
    }
    next.problem = jma::resolveInputs(row, plan.layout, plan.supply, plan.minQuality, next.state);
    next.resolved = next.problem.empty();
    if (!next.resolved || !sun) return;
    Estimated& e = next.estimated;
    // P counts as estimated only when the elevation was used: the reading is missing and --set
    // gave no P.
    e.P = plan.supply.elevation && row[Element::P].lack != jma::Lack::None &&
          !plan.supply.set[slotOf("P")];
    e.Ld = plan.supply.ldFromSunshine && !plan.supply.set[slotOf("Ld")];
    if (options.groundFraction) {
        // A day's ground flux is about 0 (FAO-56 eq. 42): no fraction to solve for.
        if (plan.layout.interval == Interval::Hour) {
            // Hourly rows use the day fraction when sun's N is above zero and the night fraction
            // otherwise; calculatePending then calculates such rows on their own.
            next.groundFraction =
                sun->N > 0 ? options.groundFraction->day : options.groundFraction->night;
        } else {
            next.state.G = 0;
        }
        e.G = true;
    }
    next.et0 = et0Of(plan, *sun, row, next.state, sky);
}

void processJmaBlock(const JmaPlan& plan, RowBlock& block) {
    block.out.clear();
    block.failedRows = 0;
    std::vector<std::string_view> cells;
    std::vector<jma::WeatherRow> rows;
    std::vector<PendingRow> pending;
    // One NightSky per station, new for each block; this is why a block starts with context
    // records.
    std::vector<NightSky> skies(plan.layout.stations.size());
    block.estimates = {};
    block.hours.clear();
    for (std::size_t record = 0; record < block.rows(); ++record) {
        const std::string_view line = block.cell(record, 0);  // a data line is one cell
        rows.clear();
        jma::splitDataLine(line, cells);
        jma::readRecord(plan.layout, cells, {plan.minQuality}, rows);
        for (const jma::WeatherRow& row : rows) {
            PendingRow& next = pending.emplace_back();
            next.time = row.time;
            next.timeRead = row.problem.empty();
            // The view points into the block's line storage, which outlives the pending row until
            // writePending writes it.
            next.timeCell = cells[0];
            next.station = row.station;
            // The block's first contextRows records are resolved, which feeds the sky, but they
            // are neither calculated nor written.
            next.context = record < block.contextRows;
            resolveRow(plan, row, plan.estimates.zoneMeridian, skies[row.station], next);
        }
        if (pending.size() >= kRowsComputedTogether) writePending(plan, pending, block);
    }
    writePending(plan, pending, block);
}

}  // namespace valdenta::batch
