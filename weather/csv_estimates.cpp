/*
 * Adds FAO-56 estimates and ET0 to batch CSV processing when the rows carry a time column.
 * planCsvEstimates reads the header once, checks the options against the columns, builds an hourly
 * JmaPlan and inserts the extra output columns before status. processCsvEstimateBlock turns each
 * record of a block into a jma::WeatherRow through readRecordInputs and weatherRowOf. It then
 * resolves the rows with one NightSky, computes all pending rows together, and writes each
 * non-context row with its estimated inputs, ET0 and list of estimates. readIsoTime parses each
 * row's clock, whose UTC offset also gives the meridian.
 */
#include "weather/csv_estimates.h"

#include <charconv>

#include "calculator/number.h"
#include "csv/csv_write.h"
#include "formulas/calendar.h"
#include "formulas/errors.h"

namespace valdenta::batch {

namespace {

using jma::Element;
using jma::Lack;

// Every name passed here must name an input field, because the result of inputFieldNamed is
// dereferenced.
std::size_t slotOf(std::string_view name) { return slotOf(inputFieldNamed(name)->id); }

/// Reads the `digits` digits at the start of `text` into `value` and drops them.
bool takeNumber(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits) return false;
    // from_chars accepts a leading '-' for int, so signs are refused by hand; with end checked,
    // "2024" gives 2024, while "20x4" or "-024" fail and leave text as it was.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (ec != std::errc() || end != text.data() + digits || text[0] == '-' || text[0] == '+') {
        return false;
    }
    text.remove_prefix(digits);
    return true;
}

bool takeChar(std::string_view& text, char c) {
    if (text.empty() || text[0] != c) return false;
    text.remove_prefix(1);
    return true;
}

/// Reads "hh:mm", "hhmm" or "hh" after the sign of an offset.
std::optional<int> readOffset(std::string_view text) {
    int hours = 0, minutes = 0;
    if (!takeNumber(text, 2, hours)) return std::nullopt;
    if (!text.empty()) {
        // The colon is optional, so "0930" and "09:30" both give 570 minutes and "09" gives 540;
        // "09:", "9:30" and "09:3" fail.
        takeChar(text, ':');
        if (!takeNumber(text, 2, minutes) || !text.empty()) return std::nullopt;
    }
    // Offsets up to 23:59 in either direction are accepted.
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

constexpr std::string_view kTimeExample = "2024-08-01T13:00+09:00";

/// The row's readings from its inputs and its sunshine, and the meridian of
/// its clock; or why the row cannot be estimated.
std::string weatherRowOf(const CsvEstimatePlan& plan, const RowBlock& block, std::size_t record,
                         const CalcState& inputs, jma::WeatherRow& row, double& meridian) {
    // A badly formed time fails only this row, but a well-formed time with no offset throws,
    // because the whole run needs the rows' clock.
    const std::string_view timeText = trimBlanks(block.cell(record, plan.timeColumn));
    const std::optional<IsoTime> time = readIsoTime(timeText);
    if (!time) {
        return "time: expected ISO 8601 with a UTC offset, as " + std::string(kTimeExample);
    }
    if (!time->offsetMinutes) {
        throw MessageError(
            {N_("time {0} has no UTC offset: the estimates need the rows' clock, as {1}"),
             {std::string(timeText), std::string(kTimeExample)}});
    }
    // "13:00:00+09:00" passes; "13:30+09:00" fails the row.
    if (time->minute != 0 || time->second != 0) {
        return "time: the estimates take hourly rows, each ending on the hour";
    }
    row.time = time->local;
    // 15 degrees of longitude to the hour.
    meridian = *time->offsetMinutes / 4.0;
    // Only elements with a CSV column are marked as read, taking their value from the row's
    // inputs; the others stay as a default WeatherRow holds them.
    for (Element e : {Element::Ta, Element::Rh, Element::U, Element::P, Element::Sd}) {
        const InputField& field = *inputFieldNamed(jma::elementName(e));
        jma::Reading& reading = row.readings[static_cast<std::size_t>(e)];
        if (plan.hasColumn[slotOf(field.name)]) {
            reading.value = inputs.*field.value;
            reading.lack = Lack::None;
        }
    }
    if (plan.usesSunshine) {
        const std::string_view text = trimBlanks(block.cell(record, *plan.sunshineColumn));
        jma::Reading& sunshine = row.readings[static_cast<std::size_t>(Element::Sunshine)];
        const ScannedNumber number = scanNumber(text);
        sunshine.value = number.value;
        // The number must fill the trimmed cell and lie in 0..1, so "0.5" passes while "", "0.5h"
        // and "1.2" fail; the negated comparison also rejects NaN.
        if (number.end == 0 || number.end != text.size() ||
            !(sunshine.value >= 0 && sunshine.value <= 1)) {
            return "sunshine: expected the hours of sunshine in the row's hour, 0 to 1, not \"" +
                   std::string(text) + "\"";
        }
        sunshine.lack = Lack::None;
    }
    return {};
}

}  // namespace

// This accepts "YYYY-MM-DDThh:mm", with a space allowed instead of T and ":ss" optional, followed
// by nothing, "Z" or a signed offset; "2024-08-01T13:00+09:00" gives 540 minutes, and with no
// suffix no offset is set here.
std::optional<IsoTime> readIsoTime(std::string_view text) {
    IsoTime t;
    jma::LocalTime& d = t.local;
    if (!takeNumber(text, 4, d.year) || !takeChar(text, '-') || !takeNumber(text, 2, d.month) ||
        !takeChar(text, '-') || !takeNumber(text, 2, d.day) ||
        !(takeChar(text, 'T') || takeChar(text, ' ')) || !takeNumber(text, 2, d.hour) ||
        !takeChar(text, ':') || !takeNumber(text, 2, t.minute)) {
        return std::nullopt;
    }
    if (takeChar(text, ':') && !takeNumber(text, 2, t.second)) return std::nullopt;
    // The day is bounded by daysInMonth for that year and month, and hours, minutes and seconds by
    // their usual ranges.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month) ||
        d.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    if (text.empty()) return t;
    // Only a bare "Z" means UTC; "z", or "Z" followed by anything, fails at the sign check.
    if (text == "Z") {
        t.offsetMinutes = 0;
        return t;
    }
    const char sign = text[0];
    if (sign != '+' && sign != '-') return std::nullopt;
    const std::optional<int> offset = readOffset(text.substr(1));
    if (!offset) return std::nullopt;
    t.offsetMinutes = sign == '-' ? -*offset : *offset;
    return t;
}

CsvEstimatePlan planCsvEstimates(BatchPlan& plan, const std::vector<std::string>& header,
                                 const InputFill& fill, const JmaOptions& options) {
    CsvEstimatePlan e;
    std::optional<std::size_t> timeColumn;
    // The first column named time and the first named sunshine, after trimming blanks, are used;
    // later duplicates are ignored.
    for (std::size_t column = 0; column < header.size(); ++column) {
        const std::string_view name = trimBlanks(header[column]);
        if (name == "time" && !timeColumn) timeColumn = column;
        if (name == "sunshine" && !e.sunshineColumn) e.sunshineColumn = column;
    }
    if (!timeColumn) {
        throw HeaderError({N_("the estimates and ET0 need a column time: the end of each row's "
                              "hour in ISO 8601 with its UTC offset, as {0}"),
                           {std::string(kTimeExample)}});
    }
    e.timeColumn = *timeColumn;
    // Each check throws, so the first conflict stops the plan: diagnostics, two sources for G or
    // Ld, or an estimate from sunshine without a column to read it from.
    if (plan.diagnostics)
        throw JmaPlanError({N_("--diagnostics does not go with the estimates"), {}});
    e.hasColumn = plan.hasColumn;
    if (options.estimates.groundFraction && e.hasColumn[slotOf("G")]) {
        throw JmaPlanError({N_("--g-model fraction and the column G both give G: use one"), {}});
    }
    if (options.ldFromSunshine && e.hasColumn[slotOf("Ld")]) {
        throw JmaPlanError({N_("--ld-from-sunshine and the column Ld both give Ld: use one"), {}});
    }
    if (options.estimates.sdFromSunshine && !e.sunshineColumn) {
        throw JmaPlanError({N_("--sd-from-sunshine needs a column sunshine: the hours of sunshine "
                               "in each row's hour, 0 to 1"),
                            {}});
    }
    // Ld from sunshine can fall back on an Sd column when there is no sunshine column.
    if (options.ldFromSunshine && !e.sunshineColumn && !e.hasColumn[slotOf("Sd")]) {
        throw JmaPlanError({N_("--ld-from-sunshine needs a column sunshine or Sd"), {}});
    }
    // A sunshine column is read only when one of the two estimates uses it; otherwise it is
    // ignored.
    e.usesSunshine =
        e.sunshineColumn && (options.estimates.sdFromSunshine || options.ldFromSunshine);

    JmaPlan& rows = e.rows;
    rows.layout.interval = jma::Interval::Hour;
    rows.layout.stations.resize(1);
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        // An input counts as supplied when the window fills it or the CSV has a column for it.
        rows.supply.set[i] = fill.given[i] || e.hasColumn[i];
    }
    rows.supply.elevation = options.elevation;
    rows.supply.ldFromSunshine = options.ldFromSunshine;
    rows.estimates = options.estimates;

    // An estimate gets its own output column only when it is asked for and the input comes neither
    // from a column nor from the fill; an elevation given together with a P column adds no P
    // column.
    const auto estimated = [&](std::string_view name, bool asked) {
        const std::size_t slot = slotOf(name);
        if (asked && !e.hasColumn[slot] && !fill.given[slot]) e.estimatedColumns.push_back(slot);
    };
    estimated("P", options.elevation.has_value());
    estimated("Sd", options.estimates.sdFromSunshine);
    estimated("Ld", options.ldFromSunshine);
    estimated("G", options.estimates.groundFraction.has_value());
    std::string added;
    for (std::size_t slot : e.estimatedColumns) {
        added += kInputFields[slot].name;
        added += ',';
    }
    // The extra columns go just before the trailing "status\n", so this relies on outputHeader
    // ending with it; with Sd and G estimated, "...,status\n" becomes
    // "...,Sd,G,ET0,estimated,status\n".
    constexpr std::string_view kStatus = "status\n";
    plan.outputHeader.insert(plan.outputHeader.size() - kStatus.size(), added + "ET0,estimated,");
    return e;
}

std::vector<Message> csvEstimateNotice(const BatchPlan& plan, const CsvEstimatePlan& estimates,
                                       const InputFill& fill) {
    // The copy marks the estimated columns as present for fillNotice; the caller's plan is left
    // unchanged.
    BatchPlan shown = plan;
    std::string names;
    for (std::size_t slot : estimates.estimatedColumns) {
        shown.hasColumn[slot] = true;
        // Names are joined with ", ", so P and G give "P, G".
        names += names.empty() ? "" : ", ";
        names += kInputFields[slot].name;
    }
    std::vector<Message> notice = fillNotice(shown, fill);
    if (!names.empty()) {
        notice.push_back(
            {N_("estimated in every row (FAO-56), in columns of their own: {0}"), {names}});
    }
    return notice;
}

void processCsvEstimateBlock(const BatchPlan& plan, const CsvEstimatePlan& estimates,
                             RowBlock& block) {
    // Results of a previous block are cleared, so the output, failures and estimate counts belong
    // to this block alone.
    block.out.clear();
    block.failures = {};
    block.estimates = {};
    JmaPlan rowsPlan = estimates.rows;  // its supply takes each row's inputs
    // One NightSky serves every row of the block in record order, context rows included, and each
    // block starts a new one.
    NightSky sky;
    std::vector<PendingRow> pending(block.rows());
    for (std::size_t record = 0; record < block.rows(); ++record) {
        PendingRow& next = pending[record];
        // Context rows at the head of the block are resolved too, but they are not written out.
        next.context = record < block.contextRows;
        CalcState inputs;
        next.problem = readRecordInputs(plan, block, record, inputs);
        jma::WeatherRow row;
        double meridian = 0;
        if (next.problem.empty()) {
            next.problem = weatherRowOf(estimates, block, record, inputs, row, meridian);
        }
        // A row with a problem is not resolved and keeps its message; it is still written below
        // with that problem.
        if (!next.problem.empty()) continue;
        rowsPlan.supply.given = inputs;
        resolveRow(rowsPlan, row, meridian, sky, next);
    }
    // All resolved rows are computed together after the loop, not one at a time.
    calculatePending(pending);
    std::string cells;
    for (std::size_t record = block.contextRows; record < block.rows(); ++record) {
        const PendingRow& row = pending[record];
        cells.clear();
        // Each estimated slot gets a cell, empty when the row was not resolved, so the values stay
        // under their header names.
        for (std::size_t slot : estimates.estimatedColumns) {
            if (row.resolved) appendShortest(cells, row.state.*kInputFields[slot].value);
            cells += ',';
        }
        // ET0 is written only for a row with no problem that has a value; the column is empty
        // otherwise.
        if (row.problem.empty() && row.et0) appendShortest(cells, *row.et0);
        cells += ',';
        if (row.resolved) cells += row.estimated.list();
        cells += ',';
        // The extra cells end with a comma, matching the "ET0,estimated," that the header holds
        // before status.
        appendRowLine(plan, block, record, row.state, row.problem, block.out, {}, cells);
        // Failures and estimates are counted only for the rows that are written, not for context
        // rows.
        countFailure(row, block.failures);
        countEstimates(row, block.estimates);
    }
}

}  // namespace valdenta::batch
