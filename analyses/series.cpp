/*
 * Turns weather rows into the material for charts and day sums, and runs a whole input through
 * batch computation in fixed-size pieces. SeriesRun reads the header in its constructor and picks
 * a plan for either a CSV or a JMA download. compute() then feeds the remaining pieces to a
 * reader, whose Collector groups records into RowBlocks and hands each full block to
 * computeBlock(). The computed text goes to memory or to a temporary file, and each row passes
 * through take(), which counts rows, failures, estimates and stations. For the first station,
 * take() also feeds ChartRows, which thins rows to stretch extremes, and DailySumCounter, which
 * weighs each row by its time step. readBatchOutput() and readBatchOutputForChart() read an
 * existing batch output back into SeriesRows through BatchOutputRows.
 */
#include "analyses/series.h"

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>

#include <cerrno>
#include <iterator>

#include "analyses/daily.h"
#include "calculator/input_text.h"
#include "fileio/file_error.h"
#include "fileio/replacing_writer.h"
#include "formulas/calendar.h"
#include "formulas/matherr.h"
#include "weather/jma_read.h"
#include "weather/jma_rows.h"

namespace valdenta::batch {

namespace {

/// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls last.
    y -= m <= 2 ? 1 : 0;
    // Floor division, so years before 0 fall into the era below.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(y - era * 400);
    // Months are renumbered with March as 0 and February as 11; (153 * m + 2) / 5 gives the days
    // of the months before, e.g. January (m = 10) gives 306.
    const unsigned dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01: y = 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080; 4 * 146097 +
    // 135080 = 719468, which the subtraction brings to 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

/// Reads `text` from its front: digits only, at least `least` and at most `most`.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Digits are consumed even when fewer than `least` are found, since pos_ is never rewound; a
    // failed number therefore also fails the whole parse.
    bool number(unsigned least, unsigned most, unsigned& value) noexcept {
        value = 0;
        unsigned digits = 0;
        // Stopping at `most` leaves further digits unread, e.g. "20241" with most 4 reads 2024 and
        // leaves "1" for the next step.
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
    // Only "Z", or a sign with "HH:MM" and nothing after it, is accepted; the offset's digits are
    // read and then dropped.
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

}  // namespace

std::optional<std::int64_t> parseWallTime(std::string_view text) noexcept {
    Scanner s(text);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Whichever of '-' or '/' follows the year must also separate month from day, so "2024-08/01"
    // is refused.
    const char separator = text.size() > 4 ? text[4] : '\0';
    if (!(s.number(4, 4, year) && (s.take('-') || s.take('/')) && s.number(1, 2, month) &&
          s.take(separator) && s.number(1, 2, day))) {
        return std::nullopt;
    }
    // The day is checked against the month's length from daysInMonth, e.g. 2023-02-29 fails.
    if (month < 1 || month > 12 || day < 1 ||
        day > static_cast<unsigned>(daysInMonth(static_cast<int>(year), static_cast<int>(month)))) {
        return std::nullopt;
    }
    // The time part is optional, and a date alone stands for 00:00 at its start; minutes need two
    // digits, seconds are optional.
    if (s.take('T') || s.take(' ')) {
        if (!(s.number(1, 2, hour) && s.take(':') && s.number(2, 2, minute))) {
            return std::nullopt;
        }
        if (s.take(':') && !s.number(2, 2, second)) {
            return std::nullopt;
        }
    }
    // 24:00 is accepted only with zero minutes and seconds; it then yields the same value as 00:00
    // of the next date.
    if (!zoneOrEnd(s) || minute > 59 || second > 59 || hour > 24 ||
        (hour == 24 && (minute != 0 || second != 0))) {
        return std::nullopt;
    }
    // Seconds since 1970-01-01 00:00 on the text's own clock, since any zone is ignored.
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// Rows of the first row's station, in their order; an empty input gives an empty result, as
// front() is only reached inside the loop.
std::vector<SeriesRow> rowsOfFirstStation(const std::vector<SeriesRow>& rows) {
    std::vector<SeriesRow> station;
    for (const SeriesRow& row : rows) {
        if (row.station == rows.front().station) station.push_back(row);
    }
    return station;
}

std::vector<DailySum> dailySums(const std::vector<SeriesRow>& rows) {
    DailySumCounter counter;
    for (const SeriesRow& row : rows) {
        counter.add(row);
    }
    return counter.finish();
}

void DailySumCounter::add(const SeriesRow& row) {
    // A row without a time takes no part: it neither sets a step nor becomes the previous row for
    // the next one.
    if (!row.time) {
        return;
    }
    std::int64_t step = 0;  // the first row takes the usual step
    if (lastTime_) {
        step = *row.time - *lastTime_;
        // Only positive steps vote for the usual step; a repeated or backward time gives a step
        // that settle() files under 0.
        if (step > 0) {
            ++stepCounts_[step];
        }
    }
    lastTime_ = row.time;
    settle(row, step);
}

void DailySumCounter::settle(const SeriesRow& row, std::int64_t step) {
    if (!row.ok()) {
        return;
    }
    // A date alone ("2024-08-01", a daily row) ends at the day's 24:00.
    const bool dateAlone = row.timeText.find(':') == std::string::npos;
    // A daily row parses to 00:00 of its date, so adding a day puts its end at 24:00 and
    // dayOfIntervalEnd returns that date; an hourly "2024-08-01 24:00" lands on the same day.
    const std::int64_t day = dayOfIntervalEnd(*row.time + (dateAlone ? kSecondsPerDay : 0));
    // Parts are keyed by day and step because finish() can weigh a step only once the usual step
    // is known; finish() needs each day's keys to come out together in iteration.
    Part& part = parts_[{day, std::max<std::int64_t>(step, 0)}];
    part.Rn += row.Rn;
    part.H += row.H;
    part.LE += row.LE;
    part.G += row.G;
    part.Evap += row.Evap;
    // ET0 stays empty until some row carries it, so a part without ET0 differs from one summing to
    // zero.
    if (row.et0) part.et0 = part.et0.value_or(0.0) + *row.et0;
    ++part.rows;
}

std::vector<DailySum> DailySumCounter::finish() {
    std::int64_t usualStep = 0;
    std::size_t usualCount = 0;
    // The most frequent positive step wins; on a tie the one met first in iteration keeps it,
    // since the test is strict.
    for (const auto& [step, count] : stepCounts_) {
        if (count > usualCount) {
            usualStep = step;
            usualCount = count;
        }
    }
    // With no positive step, e.g. a single timed row or rows that all share one time, there are no
    // sums.
    if (usualStep == 0) {
        return {};
    }
    std::vector<DailySum> sums;
    for (const auto& [key, part] : parts_) {
        const auto [day, partStep] = key;
        if (sums.empty() || sums.back().day != day) {
            DailySum fresh;
            fresh.day = day;
            sums.push_back(fresh);
        }
        // Step 0 (the first row, or a repeated or backward time) and steps longer than usual take
        // the usual step, so the row after a gap is not credited with the gap: hourly rows resumed
        // after 3 h count 3600 s, not 10800 s.
        const std::int64_t step = partStep == 0 || partStep > usualStep ? usualStep : partStep;
        // A flux in W/m² times seconds, divided by 1e6, gives MJ/m²; a 3600 s step scales by
        // 0.0036.
        const double megajoules = static_cast<double>(step) / 1e6;
        DailySum& sum = sums.back();
        sum.Rn += part.Rn * megajoules;
        sum.H += part.H * megajoules;
        sum.LE += part.LE * megajoules;
        sum.G += part.G * megajoules;
        // E.g. an hourly row at 2.4 mm/day adds 2.4 * 3600 / 86400 = 0.1 mm.
        sum.evap += part.Evap * (static_cast<double>(step) / kSecondsPerDay);  // mm/day to mm
        // ET0 is added as read, with no scaling by the step.
        if (part.et0) sum.et0 = sum.et0.value_or(0.0) + *part.et0;
        sum.rows += part.rows;
    }
    return sums;
}

namespace {

// The members whose lowest and highest rows keepExtremes() keeps; low[] and high[] follow this
// order.
constexpr double SeriesRow::*kDrawnValues[] = {&SeriesRow::Ta, &SeriesRow::Ts, &SeriesRow::Rn,
                                               &SeriesRow::H,  &SeriesRow::LE, &SeriesRow::G};

/// The rows of one stretch that a chart of it needs, in their order: the first
/// and last with a time, the first gap, and the extremes of each drawn value.
void keepExtremes(std::vector<SeriesRow>& rows) {
    // At most 15 rows survive: the first timed, the last timed, the first gap, and a lowest and a
    // highest row for each of the six values; rows that coincide count once.
    std::vector<bool> keep(rows.size(), false);
    std::optional<std::size_t> firstTimed, lastTimed, firstGap;
    std::size_t low[std::size(kDrawnValues)] = {};
    std::size_t high[std::size(kDrawnValues)] = {};
    std::optional<std::size_t> firstDrawn;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SeriesRow& row = rows[i];
        if (row.time) {
            // value_or keeps the first index once it is set, while lastTimed moves on with every
            // timed row.
            firstTimed = firstTimed.value_or(i);
            lastTimed = i;
        }
        // A failed or untimed row is a gap and never supplies an extreme.
        if (!row.ok() || !row.time) {
            firstGap = firstGap.value_or(i);
            continue;
        }
        // The first drawable row seeds every low and high, so each comparison is against a real
        // row.
        if (!firstDrawn) {
            firstDrawn = i;
            std::fill(std::begin(low), std::end(low), i);
            std::fill(std::begin(high), std::end(high), i);
        }
        for (std::size_t v = 0; v < std::size(kDrawnValues); ++v) {
            const double SeriesRow::*value = kDrawnValues[v];
            // The comparisons are strict, so among equal extremes the earliest row is kept.
            if (row.*value < rows[low[v]].*value) low[v] = i;
            if (row.*value > rows[high[v]].*value) high[v] = i;
        }
    }
    for (const std::optional<std::size_t>& i : {firstTimed, lastTimed, firstGap}) {
        if (i) keep[*i] = true;
    }
    if (firstDrawn) {
        for (std::size_t v = 0; v < std::size(kDrawnValues); ++v) {
            keep[low[v]] = true;
            keep[high[v]] = true;
        }
    }
    // Compaction in place keeps the survivors in their original order.
    std::size_t out = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (keep[i]) {
            if (out != i) rows[out] = std::move(rows[i]);
            ++out;
        }
    }
    rows.resize(out);
}

/// Rows held for a stretch before they are thinned to its extremes.
constexpr std::size_t kStretchRowsHeld = 64;

}  // namespace

// A stretch is a run of rows whose row number divided by stretch_ agrees, so row numbers must
// rise; with stretch_ at 1, every row closes the one before it.
void ChartRows::add(const SeriesRow& row) {
    if (!current_.empty() && current_.front().row / stretch_ != row.row / stretch_) {
        closeStretch();
    }
    current_.push_back(row);
    // Thinning past the held count bounds memory, and thinning again later keeps the same result,
    // because the extremes of the kept rows are those of all rows seen.
    if (current_.size() > kStretchRowsHeld) {
        keepExtremes(current_);
    }
}

void ChartRows::closeStretch() {
    // With stretch_ at 1 a stretch is one row, which is kept whole.
    if (stretch_ > 1) {
        keepExtremes(current_);
    }
    std::move(current_.begin(), current_.end(), std::back_inserter(kept_));
    current_.clear();
    // stretch_ only grows, and each doubling re-thins the kept rows until they fit within
    // kMaxChartRows.
    while (kept_.size() > kMaxChartRows) {
        // Twice as long stretches: the extremes of two are among theirs.
        stretch_ *= 2;
        std::vector<SeriesRow> thinned;
        std::vector<SeriesRow> stretch;
        for (SeriesRow& kept : kept_) {
            // The same grouping as add(), under the doubled stretch_.
            if (!stretch.empty() && stretch.front().row / stretch_ != kept.row / stretch_) {
                keepExtremes(stretch);
                std::move(stretch.begin(), stretch.end(), std::back_inserter(thinned));
                stretch.clear();
            }
            stretch.push_back(std::move(kept));
        }
        keepExtremes(stretch);
        std::move(stretch.begin(), stretch.end(), std::back_inserter(thinned));
        kept_ = std::move(thinned);
    }
}

// The open stretch is thinned in a copy, so rows() leaves the state alone and may be called again.
std::vector<SeriesRow> ChartRows::rows() const {
    std::vector<SeriesRow> rows = kept_;
    std::vector<SeriesRow> last = current_;
    if (stretch_ > 1) {
        keepExtremes(last);
    }
    std::move(last.begin(), last.end(), std::back_inserter(rows));
    return rows;
}

/// Receives the data records of the input into a block, computed whenever it
/// is full, at a record's end.
class SeriesRun::Collector final : public CsvSink {
public:
    explicit Collector(SeriesRun& run) : run_(run) {}

    // Cells go to header_ only for the one record after expectHeader(); after that, all go to the
    // block.
    void cell(std::string_view text) override {
        if (readingHeader_) {
            header_.emplace_back(text);
        } else {
            block_.addCell(text);
        }
    }
    void endRecord(RecordFault fault) override {
        // The header record's fault is not looked at.
        if (readingHeader_) {
            readingHeader_ = false;
            headerDone_ = true;
            return;
        }
        block_.endRow(fault);
        if (repeat_ > 0) {
            // Only the first cell of each record is remembered, enough for records that are single
            // lines; recent_ already holds this record when flush() copies it.
            recent_.emplace_back(block_.cell(block_.rows() - 1, 0));
            if (recent_.size() > repeat_) recent_.pop_front();
        }
        // Before startComputing(), records pile up past the block size.
        if (computing_ && block_.rows() >= kRecordsPerBlock) {
            flush();
        }
    }
    /// Each block starts with the last `records` records (of one cell) of
    /// the one before, as batch's blocks do (JmaPlan::contextRecords()).
    void repeatRecords(std::size_t records) { repeat_ = records; }
    /// From here on, full blocks are computed (before, they wait for the
    /// output), at the end of a record: a piece may end inside one.
    void startComputing() { computing_ = true; }
    /// Computes the records of the block; call at the end of a record.
    void flush() {
        // Computes only when writtenRows() reports rows, then refills the cleared block with the
        // remembered records and marks them through contextRows.
        if (block_.writtenRows() > 0) {
            run_.computeBlock(block_);
            block_.clear();
            for (const std::string& record : recent_) {
                block_.addCell(record);
                block_.endRow(RecordFault::None);
            }
            block_.contextRows = recent_.size();
        }
    }
    /// Takes the first record as the header (a CSV's).
    void expectHeader() { readingHeader_ = true; }
    bool headerDone() const noexcept { return headerDone_; }
    const std::vector<std::string>& header() const noexcept { return header_; }

private:
    SeriesRun& run_;
    RowBlock block_;
    std::vector<std::string> header_;
    bool readingHeader_ = false;
    bool headerDone_ = false;
    bool computing_ = false;
    std::size_t repeat_ = 0;
    std::deque<std::string> recent_;  ///< the last records, for the next block
};

namespace {

/// Bytes read from the source at a time.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

ByteSource textSource(std::string_view text) {
    // Each call copies up to `size` bytes and returns 0 once the text is used up; only the view is
    // captured, so the text must outlive the run.
    return [text](char* buffer, std::size_t size) mutable {
        const std::size_t n = std::min(size, text.size());
        std::copy_n(text.data(), n, buffer);
        text.remove_prefix(n);
        return n;
    };
}

}  // namespace

SeriesRun::SeriesRun(std::string_view text, const InputFill& fill, const JmaOptions& options)
    : SeriesRun(textSource(text), fill, options) {
    // This is set after the delegated constructor has read the header, which writes no output; it
    // takes effect from computeRows() on.
    outputInMemory_ = true;  // as small as the text, which is in memory too
}

SeriesRun::SeriesRun(ByteSource source, const InputFill& fill, const JmaOptions& options)
    : source_(std::move(source)),
      buffer_(kPieceBytes),
      collector_(std::make_unique<Collector>(*this)),
      fillValues_(fill.values),
      output_(nullptr, &std::fclose) {
    // The header is read at construction, so a missing header or a refused plan throws from the
    // constructor.
    readHeader(fill, options);
}

SeriesRun::~SeriesRun() = default;

std::size_t SeriesRun::readPiece(std::atomic<std::uint64_t>* bytesRead) {
    // Header reads pass nullptr, so `bytesRead` covers only the pieces read during compute().
    const std::size_t got = source_(buffer_.data(), buffer_.size());
    if (bytesRead != nullptr) {
        bytesRead->fetch_add(got, std::memory_order_relaxed);
    }
    return got;
}

void SeriesRun::readHeader(const InputFill& fill, const JmaOptions& options) {
    // Enough of the start to tell a download from CSV.
    std::string start;
    // Pieces are read for as long as jma::mayStartDownload says the bytes so far could still begin
    // a download, or until the source ends.
    while (jma::mayStartDownload(start)) {
        const std::size_t got = readPiece(nullptr);
        if (got == 0) {
            break;
        }
        start.append(buffer_.data(), got);
    }
    if (jma::looksLikeDownload(start)) {
        jmaHeader_ = std::make_unique<JmaHeaderLines>();
        std::string_view piece = start;
        for (;;) {
            // `taken` counts the bytes the header lines used; once the header is done, the rest of
            // the piece is data.
            const std::size_t taken = jmaHeader_->feed(piece);
            if (jmaHeader_->done()) {
                piece.remove_prefix(taken);
                break;
            }
            const std::size_t got = readPiece(nullptr);
            if (got == 0) {
                piece = {};
                break;
            }
            // `start` is reused to hold each new piece; if the source ends mid-header, planning
            // runs on the lines read so far.
            start.assign(buffer_.data(), got);
            piece = start;
        }
        planDownload(jmaHeader_->lines(), fill, options);
        // The plan sets how many records each block repeats from the one before.
        collector_->repeatRecords(jmaPlan_->contextRecords());
        jmaReader_ = std::make_unique<JmaLineReader>(*collector_);
        // Bytes after the header wait in the collector, as computing has not started.
        feed(piece);
        return;
    }
    collector_->expectHeader();
    csvReader_ = std::make_unique<CsvReader>(*collector_);
    // The bytes already read may hold the whole header, or more than it.
    csvReader_->feed(start);
    while (!collector_->headerDone()) {
        const std::size_t got = readPiece(nullptr);
        if (got == 0) {
            // finish() can end a last record that has no line end, which may complete the header.
            csvReader_->finish();
            break;
        }
        csvReader_->feed(std::string_view(buffer_.data(), got));
    }
    if (!collector_->headerDone()) {
        // Reached when the source holds no record at all.
        throw MessageError({N_("the file holds no header line"), {}});
    }
    planCsv(collector_->header(), fill);
}

void SeriesRun::planCsv(const std::vector<std::string>& header, const InputFill& fill) {
    // As batch without --set: a header that names no input is refused; the
    // fill only stands in for the inputs it lacks.
    InputFill missing = fill;
    // Clearing every `given` flag makes the fill apply only to inputs that have no column.
    missing.given.fill(false);
    plan_ = planBatch(header, missing);
    for (std::size_t c = 0; c < header.size(); ++c) {
        // The first column of each name is taken.
        if (!timeColumn_ && header[c] == kTimeColumn) {
            timeColumn_ = c;
        }
        if (!stationColumn_ && header[c] == kStationColumn) {
            stationColumn_ = c;
        }
    }
}

void SeriesRun::planDownload(const std::vector<std::string>& lines, const InputFill& fill,
                             const JmaOptions& options) {
    // Readings that the download has but lacks in a row make that row fail
    // with the reason; only elements it has not at all take the fill.
    const jma::Layout layout = jma::readHeader(lines);
    InputFill supplied = fill;
    for (std::size_t e = 0; e < jma::kElementCount; ++e) {
        const auto element = static_cast<jma::Element>(e);
        const InputField* field = inputFieldNamed(jma::elementName(element));
        if (field != nullptr && layout.has(element)) {
            // An element the download has is marked as not given, so its missing readings fail the
            // row instead of taking the fill.
            supplied.given[slotOf(field->id)] = false;
        }
    }
    jmaPlan_ = std::make_unique<JmaPlan>(planJma(lines, supplied, options));
}

std::vector<std::string_view> SeriesRun::filledInputs() const {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        // For a download, the inputs its plan supplies; for CSV, the inputs without a column.
        if (isDownload() ? jmaPlan_->supply.set[i] : !plan_.hasColumn[i]) {
            names.push_back(kInputFields[i].name);
        }
    }
    return names;
}

void SeriesRun::feed(std::string_view bytes) {
    if (jmaReader_) {
        jmaReader_->feed(bytes);
    } else {
        csvReader_->feed(bytes);
    }
}

void SeriesRun::writeOutput(std::string_view bytes) {
    if (outputInMemory_) {
        memoryOutput_ += bytes;
        return;
    }
    // A short write throws, and the run stops.
    if (std::fwrite(bytes.data(), 1, bytes.size(), output_.get()) != bytes.size()) {
        throw cannotWrite("(一時ファイル)", errno);
    }
}

bool SeriesRun::compute(std::atomic<std::uint64_t>& bytesRead, const std::atomic<bool>& cancel) {
    // computeBlock() reads this flag before every block.
    cancel_ = &cancel;
    try {
        return computeRows(bytesRead);
    } catch (const Cancelled&) {
        return false;
    }
}

bool SeriesRun::computeRows(std::atomic<std::uint64_t>& bytesRead) {
    const std::atomic<bool>& cancel = *cancel_;
    const QuietMathErrorsHere quiet;
    if (!outputInMemory_) {
        // The temporary file is created only when computing starts, and closing it through output_
        // removes it.
        output_.reset(std::tmpfile());
        if (!output_) {
            throw cannotOpen("(一時ファイル)", errno, true);
        }
    }
    // The output header goes first, before any block.
    writeOutput(isDownload() ? jmaPlan_->outputHeader : plan_.outputHeader);
    if (cancel.load(std::memory_order_relaxed)) {
        return false;
    }
    // What the header's pieces held beyond the header waits in the collector.
    collector_->startComputing();
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) {
            return false;
        }
        const std::size_t got = readPiece(&bytesRead);
        if (got == 0) {
            break;
        }
        feed(std::string_view(buffer_.data(), got));
    }
    // finish() ends a last record that has no line end, and flush() then computes the partial last
    // block.
    if (jmaReader_) {
        jmaReader_->finish();
    } else {
        csvReader_->finish();
    }
    collector_->flush();
    if (output_ && std::fflush(output_.get()) != 0) {
        throw cannotWrite("(一時ファイル)", errno);
    }
    // Chart rows and sums are set only after a complete run; a cancelled run leaves them as they
    // were.
    chartRows_ = chartRowsKept_.rows();
    sums_ = dailySums_.finish();
    return true;
}

void SeriesRun::take(const SeriesRow& row) {
    ++rowCount_;
    for (std::string_view list = row.estimated; !list.empty();) {
        // The estimated list is split at ';', e.g. "Sd;G" adds one to Sd and one to G; an empty
        // item counts nothing.
        const std::size_t end = std::min(list.find(';'), list.size());
        const std::string_view input = list.substr(0, end);
        estimates_.P += input == "P" ? 1 : 0;
        estimates_.Sd += input == "Sd" ? 1 : 0;
        estimates_.Ld += input == "Ld" ? 1 : 0;
        estimates_.G += input == "G" ? 1 : 0;
        // min() also ends the loop after the last item, which has no ';' after it.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    if (!row.ok()) {
        ++failedCount_;
        // Every failure is counted, but only the first kMaxListedFailures rows are kept.
        if (failures_.size() < kMaxListedFailures) {
            failures_.push_back(row);
        }
    }
    // Stations are listed in first-seen order, without empty names; once the cap is reached, the
    // && stops before the insert.
    if (stations_.size() < kMaxStations && !row.station.empty() &&
        stationsSeen_.insert(row.station).second) {
        stations_.push_back(row.station);
    }
    // The chart follows the first row's station, even when that name is empty.
    if (!chartStation_) {
        chartStation_ = row.station;
    }
    if (row.station == *chartStation_) {
        chartRowsKept_.add(row);
        dailySums_.add(row);
    }
}

void SeriesRun::computeBlock(RowBlock& block) {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
        // Thrown to unwind out of the reader's callbacks; compute() catches it.
        throw Cancelled{};
    }
    if (isDownload()) {
        processJmaBlock(*jmaPlan_, block);
        writeOutput(block.out);
        // The rows as batch wrote them: the time, station, inputs as used and results.
        const RowBlock lines = readRecords(jmaPlan_->outputHeader + block.out);
        const BatchOutputRows reader(lines, 0, fillValues_);
        for (std::size_t record = 1; record < lines.rows(); ++record) {
            // rowCount_ + 1 is taken before take() increments it, so row numbers run on without a
            // break across blocks.
            take(reader.read(lines, record, static_cast<std::size_t>(rowCount_) + 1));
        }
        return;
    }
    std::string out;
    std::vector<SeriesRow> rows(block.rows());
    const std::uint64_t before = rowCount_;
    // processRecords calls this once per record, and the row numbers continue after the rows
    // already taken.
    const auto keep = [&](std::size_t record, const CalcState& state, std::string_view problem) {
        SeriesRow& row = rows[record];
        row.row = static_cast<std::size_t>(before + record + 1);
        row.problem = problem;
        // A record shorter than the time or station column leaves that field empty.
        if (timeColumn_ && *timeColumn_ < block.cellCount(record)) {
            row.timeText = block.cell(record, *timeColumn_);
            row.time = parseWallTime(row.timeText);
        }
        if (stationColumn_ && *stationColumn_ < block.cellCount(record)) {
            row.station = block.cell(record, *stationColumn_);
        }
        row.Ta = state.Ta;
        row.Ts = state.Ts;
        row.Rn = state.Rn;
        row.H = state.H;
        row.LE = state.LE;
        row.G = state.G;
        row.Evap = state.Evap;
    };
    processRecords(plan_, block, 0, block.rows(), out, keep);
    writeOutput(out);
    for (const SeriesRow& row : rows) {
        take(row);
    }
}

std::string SeriesRun::outputCsv() const {
    if (outputInMemory_) {
        // A copy of the whole output text.
        return memoryOutput_;
    }
    std::string text;
    // Before compute() there is no file and the text is empty.
    if (!output_) {
        return text;
    }
    std::rewind(output_.get());
    char piece[1 << 16];
    while (const std::size_t got = std::fread(piece, 1, sizeof piece, output_.get())) {
        text.append(piece, got);
    }
    // Seeking back to the end lets later writes append.
    std::fseek(output_.get(), 0, SEEK_END);
    return text;
}

void SeriesRun::saveOutput(const std::string& path) const {
    if (outputInMemory_) {
        replaceFileContents(path, memoryOutput_, FileKind::RegularFile);
        return;
    }
    // The writer commits only after the whole file was read; on a read error it throws before
    // commit().
    ReplacingWriter writer(path, FileKind::RegularFile);
    std::rewind(output_.get());
    std::vector<char> piece(kPieceBytes);
    while (const std::size_t got = std::fread(piece.data(), 1, piece.size(), output_.get())) {
        writer.write(std::string_view(piece.data(), got));
    }
    const bool failed = std::ferror(output_.get()) != 0;
    std::fseek(output_.get(), 0, SEEK_END);
    if (failed) {
        throw cannotRead("(一時ファイル)", EIO);
    }
    writer.commit();
}

BatchOutputRows::BatchOutputRows(const RowBlock& records, std::size_t headerRow,
                                 const InputMemory& fill) {
    columns_ = records.cellCount(headerRow);
    const std::size_t status = columns_ == 0 ? 0 : columns_ - 1;
    // A batch output's last column must be "status"; an empty header fails here too.
    if (columns_ == 0 || records.cell(headerRow, status) != "status") {
        throw MessageError({N_("the last column is not status: not an output of batch"), {}});
    }
    // With `last` true the last column of that name wins, otherwise the first; columns_ means not
    // found.
    const auto columnNamed = [&](std::string_view name, bool last) {
        std::size_t found = columns_;
        for (std::size_t c = 0; c < columns_; ++c) {
            if (records.cell(headerRow, c) == name) {
                found = c;
                if (!last) break;
            }
        }
        return found;
    };
    struct Column {
        std::string_view name;
        double SeriesRow::*member;
        bool derived;
        double fill;
    };
    const Column wanted[] = {
        {"Ta", &SeriesRow::Ta, false, fill.Ta}, {"G", &SeriesRow::G, false, fill.G},
        {"Ts", &SeriesRow::Ts, true, 0.0},      {"Rn", &SeriesRow::Rn, true, 0.0},
        {"H", &SeriesRow::H, true, 0.0},        {"LE", &SeriesRow::LE, true, 0.0},
        {"Evap", &SeriesRow::Evap, true, 0.0},
    };
    // An input's column may carry its Japanese label, as batch reads it.
    const auto inputColumn = [&](std::string_view name) {
        for (std::size_t c = 0; c < columns_; ++c) {
            if (inputFieldOfHeader(records.cell(headerRow, c)) == inputFieldNamed(name)) return c;
        }
        return columns_;
    };
    for (const Column& column : wanted) {
        // Ta and G are inputs and may be missing, in which case the fill stands in; the derived
        // columns are required.
        at_.emplace_back(column.member, column.derived ? columnNamed(column.name, true)
                                                       : inputColumn(column.name));
        fill_.push_back(column.fill);
        names_.push_back(column.name);
        if (column.derived && at_.back().second >= columns_) {
            throw MessageError(
                {N_("no column {0}: not an output of batch"), {std::string(column.name)}});
        }
    }
    time_ = columnNamed(kTimeColumn, false);
    station_ = columnNamed(kStationColumn, false);
    // ET0 and estimated are optional.
    et0_ = columnNamed("ET0", true);
    estimated_ = columnNamed("estimated", true);
}

SeriesRow BatchOutputRows::read(const RowBlock& records, std::size_t record,
                                std::size_t rowNumber) const {
    SeriesRow row;
    row.row = rowNumber;
    // Such a row keeps default values and no time.
    if (records.cellCount(record) != columns_) {
        row.problem = "the line does not have the header's cells";
        return row;
    }
    if (time_ < columns_) {
        row.timeText = records.cell(record, time_);
        row.time = parseWallTime(row.timeText);
    }
    if (station_ < columns_) {
        row.station = records.cell(record, station_);
    }
    const std::string_view statusText = records.cell(record, columns_ - 1);
    if (statusText != "ok") {
        // Any status other than "ok" becomes the problem; an empty one reads as "failed".
        row.problem = statusText.empty() ? "failed" : std::string(statusText);
    }
    for (std::size_t i = 0; i < at_.size(); ++i) {
        const auto [member, column] = at_[i];
        double value = fill_[i];
        if (column < columns_) {
            // A cell without a number keeps the fill, or 0 for derived values; only the first such
            // column names the problem, and only if the row had not failed already.
            const std::optional<double> read = wholeNumber(records.cell(record, column));
            if (read) {
                value = *read;
            } else if (row.ok()) {
                row.problem = "no number in column " + std::string(names_[i]);
            }
        }
        row.*member = value;
    }
    // ET0 stays empty when its cell holds no number.
    if (et0_ < columns_) row.et0 = wholeNumber(records.cell(record, et0_));
    if (estimated_ < columns_) row.estimated = records.cell(record, estimated_);
    return row;
}

std::vector<SeriesRow> readBatchOutput(std::string_view csv, const InputMemory& fill) {
    // The whole text is parsed at once, and row numbers are record indices, the header being
    // record 0.
    const RowBlock records = readRecords(csv);
    if (records.rows() == 0) {
        throw MessageError({N_("the file holds no header line"), {}});
    }
    const BatchOutputRows reader(records, 0, fill);
    std::vector<SeriesRow> rows;
    rows.reserve(records.rows() - 1);
    for (std::size_t record = 1; record < records.rows(); ++record) {
        rows.push_back(reader.read(records, record, record));
    }
    return rows;
}

namespace {

/// "A, B, C", at most a few names and then how many there are.
std::string listOf(const std::vector<std::string>& names) {
    // E.g. 12 names show the first 10 and then ", ... (12 in all)".
    constexpr std::size_t kMaxShown = 10;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < kMaxShown; ++i)
        list += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kMaxShown) list += ", ... (" + std::to_string(names.size()) + " in all)";
    return list;
}

/// The stations a chart's rows name, for the choice of the one it draws.
class StationChoice {
public:
    // Only a view is kept, so the caller's name must outlive the choice.
    explicit StationChoice(std::string_view wanted) : wanted_(wanted) {}

    /// Whether the chart draws a row of `station`.
    bool draws(const std::string& station) {
        // Every station is recorded as seen, while only non-empty names are listed.
        if (seen_.insert(station).second && !station.empty()) names_.push_back(station);
        // With a name given only that station is drawn; otherwise the first station seen is, even
        // an empty one.
        if (!wanted_.empty()) return station == wanted_;
        if (!first_) first_ = station;
        return station == *first_;
    }

    /// Several stations in one chart would be one tangled line, and the
    /// first of them is a guess, so that is refused; so is a station that
    /// the rows do not name.
    void check() const {
        // Called after all rows, when every station has been seen.
        if (wanted_.empty()) {
            if (names_.size() <= 1) return;
            throw MessageError({N_("the output holds {0} stations ({1}) and a chart draws one: "
                                   "choose it with --station NAME"),
                                {std::to_string(names_.size()), listOf(names_)}});
        }
        if (seen_.count(std::string(wanted_)) != 0) return;
        if (names_.empty()) {
            throw MessageError({N_("--station {0}: no such station in the output, which names "
                                   "none"),
                                {std::string(wanted_)}});
        }
        throw MessageError({N_("--station {0}: no such station in the output; it has {1}"),
                            {std::string(wanted_), listOf(names_)}});
    }

private:
    std::string_view wanted_;
    std::optional<std::string> first_;
    std::set<std::string> seen_;
    std::vector<std::string> names_;
};

}  // namespace

ChartSeries readBatchOutputForChart(const ByteSource& source, const InputMemory& fill,
                                    std::string_view station) {
    std::optional<BatchOutputRows> rows;
    StationChoice stations(station);
    ChartRows kept;
    DailySumCounter sums;
    std::size_t rowCount = 0;
    // Every record counts for numbering, including rows of other stations, which are then skipped.
    const auto take = [&](const RowBlock& data) {
        for (std::size_t record = 0; record < data.rows(); ++record) {
            ++rowCount;
            SeriesRow row = rows->read(data, record, rowCount);
            // A row with the wrong number of cells has no time either, so it also stops the chart
            // here.
            if (!row.time) {
                // The header is line 1, and batch writes a line per row.
                throw MessageError({N_("line {0}: the time \"{1}\" cannot be read for a chart"),
                                    {std::to_string(rowCount + 1), row.timeText}});
            }
            if (!stations.draws(row.station)) continue;
            sums.add(row);
            kept.add(row);
        }
    };
    // Records in blocks of a few thousand, taken at a record's end; the
    // header stays in a block of its own, whose cells the reader refers to.
    struct Collector final : CsvSink {
        RowBlock header;
        RowBlock data;
        std::function<void()> onHeader;
        std::function<void(const RowBlock&)> onData;
        void cell(std::string_view text) override {
            (header.rows() == 0 ? header : data).addCell(text);
        }
        void endRecord(RecordFault fault) override {
            if (header.rows() == 0) {
                header.endRow(fault);
                onHeader();
                return;
            }
            data.endRow(fault);
            // Data is handed on every 4096 records, always at a record's end.
            if (data.rows() >= 4096) flush();
        }
        void flush() {
            onData(data);
            data.clear();
        }
    } collector;
    std::vector<std::string_view> withoutColumn;
    collector.onHeader = [&] {
        // The reader refers to the header block's cells, which stay unchanged after this.
        rows.emplace(collector.header, 0, fill);
        for (const InputField& field : kInputFields) {
            bool found = false;
            for (std::size_t c = 0; c < collector.header.cellCount(0); ++c)
                found = found || collector.header.cell(0, c) == field.name;
            if (!found) withoutColumn.push_back(field.name);
        }
        if (!rows->hasTime()) {
            throw MessageError(
                {N_("no column {0}: a chart needs the rows' times"), {std::string(kTimeColumn)}});
        }
    };
    collector.onData = take;
    CsvReader reader(collector);
    std::vector<char> buffer(kPieceBytes);
    // Reading stops when the source returns 0 bytes.
    while (const std::size_t got = source(buffer.data(), buffer.size())) {
        reader.feed(std::string_view(buffer.data(), got));
    }
    reader.finish();
    // This check comes before the last flush, since take() dereferences `rows`.
    if (!rows) throw MessageError({N_("the file holds no header line"), {}});
    collector.flush();
    // Checked after all rows, so the refusal lists every station the output names.
    stations.check();
    return {kept.rows(), sums.finish(), withoutColumn};
}

}  // namespace valdenta::batch
