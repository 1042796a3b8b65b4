/*
 * Turns a batch CSV, or the weather agency's download, into in-memory rows with parsed times, and
 * sums their energy per calendar day. The SeriesRun constructor picks the format and builds either
 * plan_ for CSV or jmaPlan_ for the download; compute() must run before rows(), failedRows() or
 * outputCsv() hold anything. The CSV path fills rows_ from a per-record callback, while the
 * download path writes batch's output text and reads it back with readBatchOutput().
 * rowsOfFirstStation(), stationCount() and dailySums() then work on those rows.
 */
#include "batch/series.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "batch/jma_rows.h"
#include "calculator/input_text.h"
#include "formulas/matherr.h"

namespace valdenta::batch {

namespace {

/// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // Counts years from March so that the leap day falls at the end of the year. For 1970-01-01: y
    // becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 584388 + 135080 -
    // 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    // Rounds toward minus infinity, so negative years fall into the right 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(y - era * 400);
    // Each group of five months from March spans 153 days; March 1 gives 0 and January 1 gives
    // 306.
    const unsigned dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned daysInMonth(std::int64_t y, unsigned m) noexcept {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

/// Reads `text` from its front: digits only, at least `least` and at most `most`.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Reads no more than `most` digits and stops at the first non-digit. It moves past whatever
    // digits it read even when there are too few; callers give up on a false result. With at most
    // four digits the value cannot overflow.
    bool number(unsigned least, unsigned most, unsigned& value) noexcept {
        value = 0;
        unsigned digits = 0;
        while (digits < most && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        return digits >= least;
    }
    bool take(char c) noexcept {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    char peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool atEnd() const noexcept { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

/// A trailing zone, which the clock time ignores: "Z" or "+09:00".
bool zoneOrEnd(Scanner& s) noexcept {
    // An empty remainder or a lone 'Z' is accepted; the hours and minutes of an offset such as
    // "+09:00" are checked for form only and then discarded.
    if (s.atEnd()) {
        return true;
    }
    if (s.take('Z')) {
        return s.atEnd();
    }
    unsigned hours = 0;
    unsigned minutes = 0;
    return (s.take('+') || s.take('-')) && s.number(2, 2, hours) && s.take(':') &&
           s.number(2, 2, minutes) && s.atEnd();
}

// Returns the header's cell count when no cell matches, so callers test the result against the
// column count. With `last`, the rightmost match wins, which is how derived columns of the same
// name are found.
std::size_t columnNamed(const RowBlock& records, std::string_view name, bool last) {
    std::size_t found = records.cellCount(0);
    for (std::size_t c = 0; c < records.cellCount(0); ++c) {
        if (records.cell(0, c) == name) {
            found = c;
            if (!last) {
                break;
            }
        }
    }
    return found;
}

}  // namespace

std::optional<std::int64_t> parseWallTime(std::string_view text) noexcept {
    Scanner s(text);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The character after the four-digit year must also separate month from day, so "2024/7/1"
    // parses but "2024-7/1" does not.
    const char separator = text.size() > 4 ? text[4] : '\0';
    if (!(s.number(4, 4, year) && (s.take('-') || s.take('/')) && s.number(1, 2, month) &&
          s.take(separator) && s.number(1, 2, day))) {
        return std::nullopt;
    }
    // Checks the day against the month's length, so 2023-02-29 is rejected while 2024-02-29 is
    // accepted.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    // The time part is optional; minutes need two digits and seconds, when present, also two.
    if (s.take('T') || s.take(' ')) {
        if (!(s.number(1, 2, hour) && s.take(':') && s.number(2, 2, minute))) {
            return std::nullopt;
        }
        if (s.take(':') && !s.number(2, 2, second)) {
            return std::nullopt;
        }
    }
    // Only 24:00 or 24:00:00 passes with hour 24; the sum below then lands on the next day's
    // midnight.
    if (!zoneOrEnd(s) || minute > 59 || second > 59 || hour > 24 ||
        (hour == 24 && (minute != 0 || second != 0))) {
        return std::nullopt;
    }
    // Example: "1970-01-02 01:00" gives 1 * 86400 + 3600 = 90000.
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// On an empty vector the loop never runs, so front() is not read. Rows without a station all carry
// an empty name and so all match.
std::vector<SeriesRow> rowsOfFirstStation(const std::vector<SeriesRow>& rows) {
    std::vector<SeriesRow> first;
    for (const SeriesRow& row : rows) {
        if (row.station == rows.front().station) {
            first.push_back(row);
        }
    }
    return first;
}

std::size_t stationCount(const std::vector<SeriesRow>& rows) {
    // The views point into the rows' strings. An empty name counts as one station, and max() gives
    // 1 for no rows at all.
    std::set<std::string_view> names;
    for (const SeriesRow& row : rows) {
        names.insert(row.station);
    }
    return std::max<std::size_t>(names.size(), 1);
}

std::vector<DailySum> dailySums(const std::vector<SeriesRow>& rows) {
    // Failed rows count too, so the step is measured over every timed row in input order.
    std::vector<std::int64_t> times;
    for (const SeriesRow& row : rows) {
        if (row.time) {
            times.push_back(*row.time);
        }
    }
    std::map<std::int64_t, std::size_t> stepCounts;
    // Only forward steps are counted; rows of several stations sharing one time give a zero step
    // and are skipped.
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] > times[i - 1]) {
            ++stepCounts[times[i] - times[i - 1]];
        }
    }
    std::int64_t usualStep = 0;
    std::size_t usualCount = 0;
    // The map runs in ascending order of step and only a larger count replaces the current one, so
    // ties go to the shorter step: five of 1800 s and five of 3600 s give 1800.
    for (const auto& [step, count] : stepCounts) {
        if (count > usualCount) {
            usualStep = step;
            usualCount = count;
        }
    }
    // Fewer than two increasing times leave no usual step, and so no sums.
    if (usualStep == 0) {
        return {};
    }

    std::map<std::int64_t, DailySum> days;
    std::size_t timed = 0;
    for (const SeriesRow& row : rows) {
        if (!row.time) {
            continue;
        }
        // `timed` now indexes the next timed row in `times`, including when the current row
        // failed.
        ++timed;
        if (!row.ok()) {
            continue;
        }
        // With a usual step of 3600 s: a row at 3600 followed by one at 7200 gets 3600; followed
        // by one at 18000, the gap of 14400 is cut back to 3600; the last row also gets 3600.
        std::int64_t step = timed < times.size() ? times[timed] - *row.time : usualStep;
        if (step <= 0 || step > usualStep) {
            step = usualStep;
        }
        // Floor division, so time -1 falls on day -1 and not on day 0.
        const std::int64_t dayNumber =
            (*row.time >= 0 ? *row.time : *row.time - (kSecondsPerDay - 1)) / kSecondsPerDay;
        DailySum& sum = days[dayNumber];
        sum.day = dayNumber;
        // W/m2 times seconds gives J/m2; dividing by 1e6 gives MJ/m2. Rn of 500 over 3600 s adds
        // 1.8.
        const double megajoules = static_cast<double>(step) / 1e6;
        sum.Rn += row.Rn * megajoules;
        sum.H += row.H * megajoules;
        sum.LE += row.LE * megajoules;
        sum.G += row.G * megajoules;
        // Evap is in mm/day and is scaled by the fraction of a day: 2.4 over 3600 s adds 0.1 mm.
        sum.evap += row.Evap * (static_cast<double>(step) / kSecondsPerDay);
        // ET0 is already in mm over the row's interval, so it is added unscaled, and only from
        // rows that have it.
        if (row.et0) sum.et0 = sum.et0.value_or(0.0) + *row.et0;
        ++sum.rows;
    }
    std::vector<DailySum> sums;
    for (const auto& entry : days) {
        sums.push_back(entry.second);
    }
    return sums;
}

SeriesRun::SeriesRun(std::string_view text, const InputFill& fill, const JmaOptions& options)
    : fillValues_(fill.values) {
    if (jma::looksLikeDownload(text)) {
        readDownload(text, fill, options);
        return;
    }
    // Record 0 is the header, so zero records means the text held no line at all.
    records_ = readRecords(text);
    if (records_.rows() == 0) {
        throw std::runtime_error("the file holds no header line");
    }
    std::vector<std::string> header;
    for (std::size_t c = 0; c < records_.cellCount(0); ++c) {
        header.emplace_back(records_.cell(0, c));
    }
    // The time and station columns are taken from the first cell with each name.
    plan_ = planBatch(header, fill);
    const std::size_t time = columnNamed(records_, kTimeColumn, false);
    if (time < header.size()) {
        timeColumn_ = time;
    }
    const std::size_t station = columnNamed(records_, kStationColumn, false);
    if (station < header.size()) {
        stationColumn_ = station;
    }
}

SeriesRun::~SeriesRun() = default;

void SeriesRun::readDownload(std::string_view text, const InputFill& fill,
                             const JmaOptions& options) {
    JmaHeaderLines header;
    // feed() takes the download's header lines and returns how many bytes they used; the data
    // lines start after them.
    const std::size_t taken = header.feed(text);
    // Readings that the download has but lacks in a row make that row fail
    // with the reason; only elements it has not at all take the fill.
    const jma::Layout layout = jma::readHeader(header.lines());
    InputFill supplied = fill;
    for (std::size_t e = 0; e < jma::kElementCount; ++e) {
        const auto element = static_cast<jma::Element>(e);
        const InputField* field = inputFieldNamed(jma::elementName(element));
        if (field != nullptr && layout.has(element)) {
            // The pointer difference gives the field's position in kInputFields, the index that
            // `given` uses.
            supplied.given[static_cast<std::size_t>(field - kInputFields.data())] = false;
        }
    }
    jmaPlan_ = std::make_unique<JmaPlan>(planJma(header.lines(), supplied, options));
    // Each data line becomes one record of a single cell; computeDownload() reads only cell 0.
    BlockCollector lines;
    JmaLineReader reader(lines);
    reader.feed(text.substr(taken));
    reader.finish();
    records_ = std::move(lines.block);
}

std::vector<std::string_view> SeriesRun::filledInputs() const {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        // For the download, supply.set marks the filled inputs; for CSV, a filled input is one
        // with no column of its own.
        if (isDownload() ? jmaPlan_->supply.set[i] : !plan_.hasColumn[i]) {
            names.push_back(kInputFields[i].name);
        }
    }
    return names;
}

bool SeriesRun::computeDownload(std::atomic<std::size_t>& done, const std::atomic<bool>& cancel) {
    output_ = jmaPlan_->outputHeader;
    RowBlock block;
    for (std::size_t line = 0; line < records_.rows();) {
        if (cancel.load(std::memory_order_relaxed)) {
            return false;
        }
        block.clear();
        // The lines before the block again, as batch repeats them: each
        // station's evening for the night's hours.
        for (std::size_t c = line - std::min(line, jmaPlan_->contextRecords()); c < line; ++c) {
            block.addCell(records_.cell(c, 0));
            block.endRow(records_.rowFaults[c]);
        }
        block.contextRows = block.rows();
        // Blocks hold up to 256 new lines, so `cancel` is checked and `done` is updated between
        // blocks.
        for (const std::size_t end = std::min(line + 256, records_.rows()); line < end; ++line) {
            block.addCell(records_.cell(line, 0));
            block.endRow(records_.rowFaults[line]);
        }
        processJmaBlock(*jmaPlan_, block);
        output_ += block.out;
        done.store(line, std::memory_order_relaxed);
    }
    // The rows as batch wrote them: the time, station, inputs as used and results.
    rows_ = readBatchOutput(output_, fillValues_);
    failed_ = static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const SeriesRow& r) { return !r.ok(); }));
    return true;
}

bool SeriesRun::compute(std::atomic<std::size_t>& done, const std::atomic<bool>& cancel) {
    const QuietMathErrorsHere quiet;
    if (isDownload()) {
        return computeDownload(done, cancel);
    }
    // One slot per data row; `keep` writes slot record - 1 because record 0 is the header.
    rows_.resize(rowCount());
    output_ = plan_.outputHeader;
    failed_ = 0;
    // Copies the state into the row whatever `problem` says, so values of failed rows are not
    // meaningful.
    const auto keep = [&](std::size_t record, const CalcState& state, std::string_view problem) {
        SeriesRow& row = rows_[record - 1];
        row.row = record;
        row.problem = problem;
        if (timeColumn_ && *timeColumn_ < records_.cellCount(record)) {
            row.timeText = records_.cell(record, *timeColumn_);
            row.time = parseWallTime(row.timeText);
        }
        if (stationColumn_ && *stationColumn_ < records_.cellCount(record)) {
            row.station = records_.cell(record, *stationColumn_);
        }
        row.Ta = state.Ta;
        row.Ts = state.Ts;
        row.Rn = state.Rn;
        row.H = state.H;
        row.LE = state.LE;
        row.G = state.G;
        row.Evap = state.Evap;
    };
    // Record 0 is the header.
    for (std::size_t begin = 1; begin < records_.rows();) {
        if (cancel.load(std::memory_order_relaxed)) {
            return false;
        }
        const std::size_t end = std::min(begin + 256, records_.rows());
        failed_ += processRecords(plan_, records_, begin, end, output_, keep);
        // `end - 1` is the count of data rows finished, since record 0 is the header.
        done.store(end - 1, std::memory_order_relaxed);
        begin = end;
    }
    return true;
}

std::vector<SeriesRow> readBatchOutput(std::string_view csv, const InputMemory& fill) {
    const RowBlock records = readRecords(csv);
    if (records.rows() == 0) {
        throw std::runtime_error("the file holds no header line");
    }
    const std::size_t columns = records.cellCount(0);
    // The status column is the last cell of the header.
    const std::size_t status = columns == 0 ? 0 : columns - 1;
    if (columns == 0 || records.cell(0, status) != "status") {
        throw std::runtime_error("the last column is not status: not an output of batch");
    }
    struct Column {
        std::string_view name;
        double SeriesRow::*member;
        bool derived;
        double fill;
    };
    // Ta and G are inputs: they come from the first matching column, or from `fill` when there is
    // none. The derived values must exist and come from the last matching column.
    const Column wanted[] = {
        {"Ta", &SeriesRow::Ta, false, fill.Ta}, {"G", &SeriesRow::G, false, fill.G},
        {"Ts", &SeriesRow::Ts, true, 0.0},      {"Rn", &SeriesRow::Rn, true, 0.0},
        {"H", &SeriesRow::H, true, 0.0},        {"LE", &SeriesRow::LE, true, 0.0},
        {"Evap", &SeriesRow::Evap, true, 0.0},
    };
    std::vector<std::size_t> at;
    for (const Column& column : wanted) {
        at.push_back(columnNamed(records, column.name, column.derived));
        if (column.derived && at.back() >= columns) {
            throw std::runtime_error("no column " + std::string(column.name) +
                                     ": not an output of batch");
        }
    }
    const std::size_t time = columnNamed(records, kTimeColumn, false);
    const std::size_t station = columnNamed(records, kStationColumn, false);
    // ET0 and estimated are optional columns and are read from their last match.
    const std::size_t et0 = columnNamed(records, "ET0", true);
    const std::size_t estimated = columnNamed(records, "estimated", true);

    std::vector<SeriesRow> rows(records.rows() - 1);
    for (std::size_t record = 1; record < records.rows(); ++record) {
        SeriesRow& row = rows[record - 1];
        row.row = record;
        // A row with the wrong number of cells keeps its default values and only gets a problem.
        if (records.cellCount(record) != columns) {
            row.problem = "the line does not have the header's cells";
            continue;
        }
        if (time < columns) {
            row.timeText = records.cell(record, time);
            row.time = parseWallTime(row.timeText);
        }
        if (station < columns) {
            row.station = records.cell(record, station);
        }
        const std::string_view statusText = records.cell(record, status);
        if (statusText != "ok") {
            // An empty status still marks the row as failed.
            row.problem = statusText.empty() ? "failed" : std::string(statusText);
        }
        for (std::size_t i = 0; i < std::size(wanted); ++i) {
            double value = wanted[i].fill;
            if (at[i] < columns) {
                // An unreadable cell keeps the fallback value (0 for derived columns) and names
                // the column only if the row had no problem yet, so the first reason stands.
                const std::optional<double> read = wholeNumber(records.cell(record, at[i]));
                if (read) {
                    value = *read;
                } else if (row.ok()) {
                    row.problem = "no number in column " + std::string(wanted[i].name);
                }
            }
            row.*wanted[i].member = value;
        }
        if (et0 < columns) row.et0 = wholeNumber(records.cell(record, et0));
        if (estimated < columns) row.estimated = records.cell(record, estimated);
    }
    return rows;
}

}  // namespace valdenta::batch
