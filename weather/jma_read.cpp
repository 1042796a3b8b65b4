/*
 * Reads the weather agency's past-weather CSV download. readDownload splits the bytes into lines
 * and collects header lines until the first line that starts with a digit. It passes them to
 * readHeader, which decodes code page 932 and finds the element row, the station row above it, and
 * any sub-label and flag rows below. The result is a Layout of stations and their element columns.
 * Each later line is split into cells, and readRecord appends one WeatherRow per station, reading
 * each element's value and quality with readElement. resolveInputs then turns a row into
 * calculator inputs, returning a message rather than throwing when a row cannot be used.
 */
#include "weather/jma_read.h"

#include <algorithm>
#include <unordered_map>

#include "calculator/display.h"
#include "calculator/input_text.h"
#include "calculator/inputs.h"
#include "fileio/cp932.h"
#include "formulas/air.h"
#include "formulas/auxiliary.h"
#include "formulas/calendar.h"
#include "formulas/errors.h"
#include "formulas/fpcheck.h"

namespace valdenta::batch::jma {

namespace {

constexpr std::string_view kQualityLabel = "品質情報";
// The only texts a flag-label row may hold; readHeader rejects any other non-empty cell there.
constexpr std::string_view kFlagLabels[] = {kQualityLabel, "均質番号", "現象なし情報"};

/// ダウンロードした時刻 in code page 932.
constexpr std::string_view kSignature =
    "\x83\x5F\x83\x45\x83\x93\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xBD\x8E\x9E\x8D\x8F";
/// The same in UTF-8, as an editor may have saved the download, with or
/// without a byte-order mark.
constexpr std::string_view kUtf8Signature = "ダウンロードした時刻";
constexpr std::string_view kUtf8BomSignature = "\xEF\xBB\xBFダウンロードした時刻";
// looksLikeDownload and mayStartDownload accept all three forms, while readHeader rejects the two
// UTF-8 ones with its own message.
constexpr std::string_view kSignatures[] = {kSignature, kUtf8Signature, kUtf8BomSignature};

std::size_t index(Element e) noexcept { return static_cast<std::size_t>(e); }

// A column past the end of a short line reads as empty, so comparisons never index out of range.
std::string_view cellAt(const std::vector<std::string_view>& cells, std::size_t column) {
    return column < cells.size() ? cells[column] : std::string_view{};
}

bool isFlagLabel(std::string_view text) {
    return std::find(std::begin(kFlagLabels), std::end(kFlagLabels), text) != std::end(kFlagLabels);
}

/// The header, decoded, with the messages' line numbers.
class HeaderLines {
public:
    explicit HeaderLines(const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            try {
                // A line that does not decode stops the read at once, with its 1-based line
                // number.
                text_.push_back(fromCp932(lines[i]));
            } catch (const CommandError&) {
                fail(i, N_("line {0}: expected code page 932 text (the download as saved by the "
                           "agency)"));
            }
        }
        // Splitting waits until text_ is complete: the views in cells_ point into its strings,
        // which a later push_back could move.
        for (const std::string& line : text_) {
            splitDataLine(line, cells_.emplace_back());
        }
    }

    std::size_t size() const noexcept { return text_.size(); }
    const std::string& text(std::size_t i) const { return text_[i]; }
    const std::vector<std::string_view>& cells(std::size_t i) const { return cells_[i]; }
    // A line of only commas is blank, and so is an empty line, which splits into one empty cell.
    bool blank(std::size_t i) const {
        const auto& c = cells_[i];
        return std::all_of(c.begin(), c.end(), [](std::string_view v) { return v.empty(); });
    }

    /// Line `i` (0-based) is not what was expected: `text` says so with the
    /// line as {0}, the column (when given) as {1} and `more` after them.
    [[noreturn]] void fail(std::size_t i, const char* text,
                           std::optional<std::size_t> column = std::nullopt,
                           const std::vector<std::string>& more = {}) const {
        // The line and column become 1-based; a missing column is an empty string, so `more`
        // always starts at {2}.
        std::vector<std::string> facts{std::to_string(i + 1),
                                       column ? std::to_string(*column + 1) : std::string()};
        facts.insert(facts.end(), more.begin(), more.end());
        throw JmaHeaderError({text, std::move(facts)});
    }

private:
    std::vector<std::string> text_;
    std::vector<std::vector<std::string_view>> cells_;
};

/// The date columns of an element row: 1 (年月日時 or 年月日) or 3/4 when split.
void readDateColumns(const HeaderLines& h, std::size_t row, Layout& layout) {
    const auto& cells = h.cells(row);
    const std::string_view first = cells[0];
    // A single date cell: 年月日時 marks hourly rows and 年月日 daily ones.
    if (first == "年月日時" || first == "年月日") {
        layout.interval = first == "年月日時" ? Interval::Hour : Interval::Day;
        layout.dateColumns = 1;
        return;
    }
    if (first == "年月") {
        h.fail(row, N_("line {0}: expected hourly (年月日時) or daily (年月日) values; monthly "
                       "values are not read"));
    }
    // The split form needs 月 and 日 in the second and third cells; the first already starts with 年,
    // because readHeader chose the row by that.
    if (cellAt(cells, 1) != "月" || cellAt(cells, 2) != "日") {
        h.fail(row, N_("line {0}, column {1}: expected the split date 年,月,日 or 年,月,日,時"), 1);
    }
    // A fourth cell 時 makes the rows hourly with four date columns; without it they are daily with
    // three.
    const bool hourly = cellAt(cells, 3) == "時";
    layout.interval = hourly ? Interval::Hour : Interval::Day;
    layout.dateColumns = hourly ? 4 : 3;
}

// Matches both the label and the interval; nullptr means the element is not read, though its label
// is still listed in layout.labels.
const ElementLabel* labelFor(std::string_view text, Interval interval) {
    for (const ElementLabel& label : kElementLabels) {
        if (label.label == text && label.interval == interval) {
            return &label;
        }
    }
    return nullptr;
}

/// Fills the stations from the column groups.
void readColumns(const HeaderLines& h, std::size_t stationRow, std::size_t elementRow,
                 std::optional<std::size_t> subRow, std::optional<std::size_t> flagRow,
                 Layout& layout) {
    const auto& elements = h.cells(elementRow);
    const auto cell = [&](std::optional<std::size_t> row, std::size_t column) {
        return row ? cellAt(h.cells(*row), column) : std::string_view{};
    };
    std::unordered_map<std::string_view, std::size_t> stationNamed;
    // A group is the run of adjacent columns whose element-row and station-row cells both match
    // the first one; `column` jumps to the group's end at the bottom of the loop.
    for (std::size_t column = layout.dateColumns; column < layout.columns;) {
        const std::string_view station = cellAt(h.cells(stationRow), column);
        const std::string_view element = elements[column];
        if (station.empty()) {
            h.fail(stationRow,
                   N_("line {0}, column {1}: expected a station name over every value "
                      "column"),
                   column);
        }
        if (element.empty()) {
            h.fail(elementRow,
                   N_("line {0}, column {1}: expected an element name over every value "
                      "column"),
                   column);
        }
        std::size_t end = column + 1;
        while (end < layout.columns && elements[end] == element &&
               cellAt(h.cells(stationRow), end) == station) {
            ++end;
        }
        // Stations are numbered by first appearance; the map's keys are views into `h`, which
        // outlives this call.
        const auto [named, added] = stationNamed.try_emplace(station, layout.stations.size());
        if (added) layout.stations.push_back({std::string(station), {}});
        Station* const found = &layout.stations[named->second];
        // Each distinct element name is kept once, in order, read or not, for
        // requireInputElement's message.
        if (std::find(layout.labels.begin(), layout.labels.end(), element) == layout.labels.end()) {
            layout.labels.emplace_back(element);
        }
        if (const ElementLabel* label = labelFor(element, layout.interval)) {
            // The value column: no flag label; within a group with a second
            // value (wind direction) also no sub-label.
            std::optional<std::size_t> value;
            // The value is the first column of the group that has neither a flag label nor a
            // sub-label.
            for (std::size_t c = column; c < end && !value; ++c) {
                if (cell(flagRow, c).empty() && cell(subRow, c).empty()) value = c;
            }
            if (!value) {
                h.fail(elementRow,
                       N_("line {0}, column {1}: expected a value column in the group {2}"), column,
                       {std::string(element)});
            }
            auto& slot = found->elements[index(label->element)];
            if (slot) {
                h.fail(elementRow,
                       N_("line {0}, column {1}: expected each element once per station, but {2} "
                          "repeats for {3}"),
                       column, {std::string(element), std::string(station)});
            }
            // Its quality: the group's 品質情報 column after it (a no-phenomenon
            // column may come between).
            slot = ElementColumns{*value, std::nullopt, label};
            // Only columns after the value are searched, and the first 品質情報 found wins; without
            // one the element has no quality column.
            for (std::size_t c = *value + 1; c < end && !slot->quality; ++c) {
                if (cell(flagRow, c) == kQualityLabel) slot->quality = c;
            }
        }
        column = end;
    }
}

/// Digits only, 1 to 4 of them.
std::optional<int> smallNumber(std::string_view text) noexcept {
    // One to four ASCII digits, so at most 9999 and never a sign: "2024" gives 2024, "12a" and ""
    // give nullopt.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

/// Reads "h:mm[:ss]" into `hour`; minutes and seconds must be zero.
bool readClock(std::string_view text, int& hour) {
    // "13:00" and "13:00:00" give hour 13; "13:30" and a bare "13" fail. The hour is not bounded
    // here; readTime rejects values above 24.
    const std::size_t colon = text.find(':');
    const auto h = smallNumber(text.substr(0, colon));
    if (!h || colon == std::string_view::npos) return false;
    for (std::string_view rest = text.substr(colon + 1);;) {
        const std::size_t next = rest.find(':');
        const auto part = smallNumber(rest.substr(0, next));
        if (!part || *part != 0) return false;
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    hour = *h;
    return true;
}

/// The time of a record, hour 24 moved to the next day; nullopt when the
/// cells hold no valid date and time.
std::optional<LocalTime> readTime(const Layout& layout, std::span<const std::string_view> cells) {
    LocalTime t;
    const bool hourly = layout.interval == Interval::Hour;
    if (layout.dateColumns == 1) {
        std::string_view text = cells[0];
        const std::size_t space = text.find(' ');
        // A single cell holds a clock after a space exactly when the rows are hourly; any other
        // combination is no time.
        if (hourly != (space != std::string_view::npos)) return std::nullopt;
        if (hourly && !readClock(text.substr(space + 1), t.hour)) return std::nullopt;
        text = text.substr(0, space);
        const std::size_t s1 = text.find('/');
        const std::size_t s2 = s1 == std::string_view::npos ? s1 : text.find('/', s1 + 1);
        // The date needs two slashes, as in "2024/8/1"; a missing second slash leaves s2 at npos.
        if (s2 == std::string_view::npos) return std::nullopt;
        const auto y = smallNumber(text.substr(0, s1));
        const auto m = smallNumber(text.substr(s1 + 1, s2 - s1 - 1));
        const auto d = smallNumber(text.substr(s2 + 1));
        if (!y || !m || !d) return std::nullopt;
        t.year = *y, t.month = *m, t.day = *d;
    } else {
        const auto y = smallNumber(cells[0]);
        const auto m = smallNumber(cells[1]);
        const auto d = smallNumber(cells[2]);
        // Daily rows have no hour cell and take hour 0.
        const auto h = hourly ? smallNumber(cells[3]) : std::optional<int>(0);
        if (!y || !m || !d || !h) return std::nullopt;
        t = {*y, *m, *d, *h};
    }
    // Hour 24 passes here; 25 or more, month 13, or 31 February do not.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
        t.hour > 24) {
        return std::nullopt;
    }
    // 2024/12/31 24:00 becomes 2025-01-01 hour 0, the form LocalTime keeps.
    if (t.hour == 24) {
        t.hour = 0;
        if (++t.day > daysInMonth(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) {
                t.month = 1;
                ++t.year;
            }
        }
    }
    return t;
}

/// The quality a display-format cell carries, with the symbol removed.
int displayQuality(std::string_view& text) {
    // An empty cell has quality 0, which is below every minQuality.
    if (text.empty()) return 0;
    // "--" reads as the value 0 with quality 8.
    if (text == "--") {
        text = "0";
        return 8;
    }
    if (text == "×" || text == "///") return 1;
    if (text == "#") return 2;
    const char last = text.back();
    // A trailing ")" gives 5 and "]" gives 4, with the bracket stripped so that the number
    // remains.
    if (last == ')' || last == ']') {
        text.remove_suffix(1);
        return last == ')' ? 5 : 4;
    }
    return 8;
}

Reading readElement(const ElementColumns& columns, std::span<const std::string_view> cells,
                    const ReadOptions& options) {
    Reading r;
    std::string_view text = cells[columns.value];
    std::string decoded;  // a display-format symbol such as ×
    // Only a cell with non-ASCII bytes is decoded, so symbols such as × compare against UTF-8
    // literals; an undecodable cell is NotANumber.
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
        try {
            decoded = fromCp932(text);
        } catch (const CommandError&) {
            r.lack = Lack::NotANumber;
            return r;
        }
        text = decoded;
    }
    if (columns.quality) {
        // An unreadable flag becomes −1, which lackMessage reports as no 品質情報.
        r.flag = smallNumber(cells[*columns.quality]).value_or(-1);
    } else {
        r.flag = displayQuality(text);
        // Qualities 1 and 2, and 0 for an empty cell, clear the text, so the value counts as
        // missing.
        if (r.flag < 4) text = {};
    }
    if (text.empty()) {
        // Solar and sunshine are left empty, quality normal, at night.
        const Element e = columns.label->element;
        // An empty Sd or sunshine cell with quality 8 is a reading of 0, as `r.value` keeps its
        // default.
        if (r.flag == 8 && (e == Element::Sd || e == Element::Sunshine)) {
            r.lack = Lack::None;
            return r;
        }
        r.lack = Lack::Flag;
        return r;
    }
    // A value whose flag is below the threshold is dropped as Lack::Flag, even when it is a valid
    // number.
    if (r.flag < options.minQuality) {
        r.lack = Lack::Flag;
        return r;
    }
    const auto value = wholeNumber(text);
    if (!value) {
        r.lack = Lack::NotANumber;
        return r;
    }
    // The matched label's multiplier and divisor scale the cell's whole number into the input's
    // unit.
    r.value = *value * columns.label->multiplier / columns.label->divisor;
    r.lack = Lack::None;
    return r;
}

// Zero-padded to `width`: 8 with width 2 gives "08". The digits are collected last first and then
// written out in reverse.
void appendDigits(std::string& out, int value, int width) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 8);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

}  // namespace

// Indexed by the Element's numeric value, so the array follows Element's order; the names match
// the calculator's input fields, which resolveInputs looks up by them.
std::string_view elementName(Element element) noexcept {
    static constexpr std::string_view kNames[] = {"Ta", "Rh",       "U",    "P",
                                                  "Sd", "日照時間", "Tmax", "Tmin"};
    return kNames[index(element)];
}

bool Layout::has(Element element) const noexcept {
    return std::any_of(stations.begin(), stations.end(),
                       [&](const Station& s) { return s.elements[index(element)].has_value(); });
}

bool looksLikeDownload(std::string_view bytes) noexcept {
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](std::string_view signature) { return bytes.starts_with(signature); });
}

// True while `bytes` is a proper prefix of some signature, so a partial read can still become a
// download; empty bytes give true.
bool mayStartDownload(std::string_view bytes) noexcept {
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](std::string_view signature) {
                           return bytes.size() < signature.size() && signature.starts_with(bytes);
                       });
}

// Data lines start with an ASCII digit; an empty line never counts as one.
bool isDataLine(std::string_view line) noexcept {
    return !line.empty() && line[0] >= '0' && line[0] <= '9';
}

Layout readHeader(const std::vector<std::string>& lines) {
    // Both UTF-8 forms are rejected before decoding, with a message that says the file was saved
    // again.
    if (!lines.empty() &&
        (lines[0].starts_with(kUtf8Signature) || lines[0].starts_with(kUtf8BomSignature))) {
        throw JmaHeaderError({N_("line 1: expected code page 932 text, the download as saved by "
                                 "the agency; this download was saved again as UTF-8"),
                              {}});
    }
    if (!lines.empty() && lines[0].find('\r') != std::string::npos) {
        throw JmaHeaderError({N_("line 1: expected lines that end in CR LF or LF; the lines of "
                                 "this download end in CR alone"),
                              {}});
    }
    const HeaderLines h(lines);
    // The decoded text is compared in UTF-8, so only a code page 932 download gets this far.
    if (h.size() == 0 || !h.text(0).starts_with("ダウンロードした時刻")) {
        h.fail(0, N_("line {0}: expected ダウンロードした時刻：… (the agency's past-weather "
                     "download)"));
    }
    std::optional<std::size_t> elementRow;
    for (std::size_t i = 1; i < h.size() && !elementRow; ++i) {
        const std::string_view first = h.cells(i)[0];
        if (first.starts_with("年")) elementRow = i;
    }
    if (!elementRow) {
        h.fail(h.size(), N_("line {0}: expected the element row (年月日時, 年月日 or 年,月,日,時) "
                            "before the data"));
    }
    Layout layout;
    readDateColumns(h, *elementRow, layout);
    layout.columns = h.cells(*elementRow).size();
    layout.headerLines = h.size();

    // The station row is the last non-empty row above the element row; a
    // prefecture row may stand above it.
    std::size_t stationRow = *elementRow - 1;
    while (stationRow > 0 && h.blank(stationRow)) --stationRow;
    if (stationRow == 0) {
        h.fail(*elementRow, N_("line {0}: expected a station row (the station's name over its "
                               "columns) above this row"));
    }

    // Below: an optional sub-label row, then the flag-label row (none in the
    // display format).
    std::optional<std::size_t> subRow;
    std::optional<std::size_t> flagRow;
    // After the element row, the first non-blank line without flag labels becomes the sub-label
    // row, and the first line with flag labels becomes the flag row. Any further non-blank line
    // fails, as does a sub-label line after the flag row.
    for (std::size_t i = *elementRow + 1; i < h.size(); ++i) {
        if (h.blank(i)) continue;
        const auto& cells = h.cells(i);
        const bool flags = std::any_of(cells.begin(), cells.end(), isFlagLabel);
        if (flags && !flagRow) {
            flagRow = i;
        } else if (!flags && !subRow && !flagRow) {
            subRow = i;
        } else {
            h.fail(i, N_("line {0}: expected a data row (a date in the first column)"));
        }
    }
    // Every cell of the flag row must be empty or one of the three labels.
    if (flagRow) {
        const auto& cells = h.cells(*flagRow);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (!cells[c].empty() && !isFlagLabel(cells[c])) {
                h.fail(*flagRow,
                       N_("line {0}, column {1}: expected 品質情報, 均質番号, 現象なし情報 or "
                          "nothing, not {2}"),
                       c, {std::string(cells[c])});
            }
        }
    }
    readColumns(h, stationRow, *elementRow, subRow, flagRow, layout);
    return layout;
}

// 2024-08-01 at hour 13, hourly, gives "2024-08-01T13:00+09:00"; daily rows give only
// "2024-08-01".
void appendIsoTime(std::string& out, const LocalTime& time, Interval interval) {
    appendDigits(out, time.year, 4);
    out += '-';
    appendDigits(out, time.month, 2);
    out += '-';
    appendDigits(out, time.day, 2);
    if (interval == Interval::Hour) {
        out += 'T';
        appendDigits(out, time.hour, 2);
        out += ":00+09:00";
    }
}

// No quoting: n commas give n + 1 cells, and an empty line gives one empty cell.
void splitDataLine(std::string_view line, std::vector<std::string_view>& cells) {
    cells.clear();
    for (;;) {
        const std::size_t comma = line.find(',');
        cells.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) return;
        line.remove_prefix(comma + 1);
    }
}

void readRecord(const Layout& layout, std::span<const std::string_view> cells,
                const ReadOptions& options, std::vector<WeatherRow>& rows) {
    // A line with the wrong cell count still adds one row per station, each carrying the problem,
    // so the rows stay in step with the records.
    const bool shapeOk = cells.size() == layout.columns;
    // readTime indexes up to the date columns, so a line with fewer cells is given no time.
    const std::optional<LocalTime> time =
        cells.size() >= layout.dateColumns ? readTime(layout, cells) : std::nullopt;
    for (std::size_t s = 0; s < layout.stations.size(); ++s) {
        WeatherRow& row = rows.emplace_back();
        row.station = static_cast<std::uint32_t>(s);
        if (!shapeOk) {
            row.problem = std::to_string(cells.size()) + " cells, the header has " +
                          std::to_string(layout.columns);
            continue;
        }
        if (!time) {
            row.problem = "time: cannot read the date and time";
            continue;
        }
        row.time = *time;
        // Elements that the station lacks keep the default Reading.
        for (std::size_t e = 0; e < kElementCount; ++e) {
            if (const auto& columns = layout.stations[s].elements[e]) {
                row.readings[e] = readElement(*columns, cells, options);
            }
        }
    }
}

// Flag 3 with minQuality 5 gives "Ta missing (品質情報 3)", flag 4 gives "(品質情報 4 < 5)", and an empty
// cell with flag 8 gives "(品質情報 8; no value)". Lack::None gives an empty string.
std::string lackMessage(std::string_view input, const Reading& reading, int minQuality) {
    std::string text = std::string(input) + " missing (";
    switch (reading.lack) {
        case Lack::None: return {};
        case Lack::NotInFile: return text + "not in the file)";
        case Lack::NotANumber: return text + "not a number)";
        case Lack::Flag: break;
    }
    if (reading.flag < 0) return text + "no 品質情報)";
    text += "品質情報 " + std::to_string(reading.flag);
    if (reading.flag >= minQuality) {
        text += "; no value";  // an empty cell with a good flag
    } else if (reading.flag >= 4) {
        text += " < " + std::to_string(minQuality);
    }
    return text + ")";
}

std::string resolveInputs(const WeatherRow& row, const Layout& layout, const Supply& supply,
                          int minQuality, CalcState& state) {
    // An empty result means the row resolved into `state`; any other text is the reason it did
    // not.
    if (!row.problem.empty()) return row.problem;
    state = supply.given;
    const auto field = [](std::string_view name) -> const InputField& {
        return *inputFieldNamed(name);
    };
    const auto slot = [](const InputField& f) { return slotOf(f.id); };
    // Observed values, or a set value in place of a missing one.
    bool pressureFromHeight = false;
    // Only these five are inputs; Tmax, Tmin and sunshine are not read here.
    for (Element e : {Element::Ta, Element::Rh, Element::U, Element::P, Element::Sd}) {
        const Reading& r = row[e];
        const InputField& f = field(elementName(e));
        if (r.lack == Lack::None) {
            if (!inRange(f.check, r.value)) {
                return std::string(f.name) + ": " + formatShortest(r.value) +
                       " is out of range (accepted: " + std::string(rangeText(f.check)) + ")";
            }
            state.*f.value = r.value;
        } else if (e == Element::P && supply.elevation && !supply.set[slot(f)]) {
            pressureFromHeight = true;
        } else if (r.lack != Lack::NotInFile && !supply.set[slot(f)]) {
            return lackMessage(f.name, r, minQuality);
        }
    }
    try {
        if (pressureFromHeight) {
            // This runs after the loop, so it uses the row's final Ta, observed or given.
            state.P = checkedStep([&] { return getPz(1013.25, state.Ta, *supply.elevation); });
        }
        // Ld from sunshine needs hourly rows and a usable sunshine reading; a user-set Ld takes
        // precedence.
        if (supply.ldFromSunshine && !supply.set[slot(field("Ld"))]) {
            if (layout.interval != Interval::Hour) {
                return "Ld: the sunshine estimate needs hourly rows";
            }
            const Reading& sun = row[Element::Sunshine];
            if (sun.lack != Lack::None) return lackMessage("日照時間 for Ld", sun, minQuality);
            state.Ld = checkedStep([&] {
                // Rh is converted from percent to a fraction for the vapour pressure.
                return getLdown(state.Ta, getEfromRh(state.Rh * 0.01, state.Ta), sun.value);
            });
        }
    } catch (const CommandError& e) {
        // A failing computation becomes the row's message instead of stopping the read.
        return std::string(e.what()) + ".";
    }
    // P and Ld are checked last because they may have been computed above rather than observed.
    for (const char* name : {"P", "Ld"}) {
        const InputField& f = field(name);
        if (!inRange(f.check, state.*f.value)) {
            return std::string(name) + ": " + formatShortest(state.*f.value) +
                   " is out of range (accepted: " + std::string(rangeText(f.check)) + ")";
        }
    }
    return {};
}

void requireInputElement(const Layout& layout) {
    const Element inputs[] = {Element::Ta, Element::Rh, Element::U, Element::P, Element::Sd};
    // One station with any of the five inputs is enough.
    if (std::any_of(std::begin(inputs), std::end(inputs),
                    [&](Element e) { return layout.has(e); })) {
        return;
    }
    constexpr std::size_t kMaxShown = 20;
    std::string found;
    // At most kMaxShown labels are quoted; the message gives the total count when there are more.
    for (std::size_t i = 0; i < layout.labels.size() && i < kMaxShown; ++i) {
        found += (i == 0 ? "\"" : ", \"") + layout.labels[i] + "\"";
    }

    std::string expected;
    for (const ElementLabel& label : kElementLabels) {
        // Sunshine is left out of the expected labels, since on its own it feeds no input
        // directly.
        if (label.interval == layout.interval && label.element != Element::Sunshine) {
            expected += (expected.empty() ? "" : ", ") + std::string(label.label);
        }
    }
    if (found.empty()) {
        throw JmaHeaderError({N_("no element of the download is an input, so every row would be "
                                 "the defaults; found no element; expected one or more of {0}"),
                              {expected}});
    }
    if (layout.labels.size() > kMaxShown) {
        throw JmaHeaderError({N_("no element of the download is an input, so every row would be "
                                 "the defaults; found {0}, ... ({2} elements); expected one or "
                                 "more of {1}"),
                              {found, expected, std::to_string(layout.labels.size())}});
    }
    throw JmaHeaderError({N_("no element of the download is an input, so every row would be the "
                             "defaults; found {0}; expected one or more of {1}"),
                          {found, expected}});
}

// Hourly rows make 24 intervals per day, daily rows one.
double intervalsPerDay(Interval interval) noexcept { return interval == Interval::Hour ? 24 : 1; }

Download readDownload(std::string_view bytes, const ReadOptions& options) {
    std::vector<std::string> header;
    Download download;
    std::vector<std::string_view> cells;
    bool inData = false;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // One trailing CR is stripped, so CR LF and LF endings read alike.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Every line before the first data line is header, blank lines included, so readHeader
        // sees their positions.
        if (!inData && !isDataLine(line)) {
            header.emplace_back(line);
            continue;
        }
        if (!inData) {
            download.layout = readHeader(header);
            inData = true;
        }
        // Empty lines among the data are skipped and yield no rows.
        if (line.empty()) continue;
        splitDataLine(line, cells);
        readRecord(download.layout, cells, options, download.rows);
    }
    // A download without data lines still gets its header read, so a malformed header still
    // throws.
    if (!inData) download.layout = readHeader(header);
    return download;
}

}  // namespace valdenta::batch::jma
