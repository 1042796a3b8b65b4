#pragma once
// The Japan Meteorological Agency's past-weather download (過去の気象データ・
// ダウンロード): a code page 932 CSV with several header rows and, per
// element, a value column followed by its quality and homogeneity columns.
//
// The header is read by its labels: the station row, the element row
// (年月日時 hourly, 年月日 daily, or 年,月,日[,時] with the split-date option),
// an optional sub-label row and the flag-label row.  Each station is a block
// of columns; each element a group of columns inside it.  A data record gives
// one WeatherRow per station: its time and the readings of the elements that
// feed the calculator, each a value in the calculator's unit or the reason it
// is missing.  resolveInputs() then fills in what the download lacks.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/state.h"
#include "formulas/errors.h"

namespace valdenta::batch::jma {

/// Elements of the download that the calculation uses.
/// The day's extremes TaMax and TaMin serve the reference evapotranspiration.
enum class Element : std::uint8_t { Ta, Rh, U, P, Sd, Sunshine, TaMax, TaMin };
inline constexpr std::size_t kElementCount = 8;

/// Hourly rows (values of the preceding hour) or daily rows.
enum class Interval : std::uint8_t { Hour, Day };

/// One accepted element label, its element, and the conversion from the
/// file's unit to the calculator's: value × multiplier / divisor.
struct ElementLabel {
    std::string_view label;
    Interval interval;
    Element element;
    double multiplier;
    double divisor;
};

/// The accepted labels: a new element of the download is one row here.
/// Solar radiation is a sum over the row's interval: MJ/m² to a mean W/m².
inline constexpr ElementLabel kElementLabels[] = {
    {"気温(℃)", Interval::Hour, Element::Ta, 1, 1},
    {"相対湿度(％)", Interval::Hour, Element::Rh, 1, 1},
    {"風速(m/s)", Interval::Hour, Element::U, 1, 1},
    {"現地気圧(hPa)", Interval::Hour, Element::P, 1, 1},
    {"日射量(MJ/㎡)", Interval::Hour, Element::Sd, 1e6, 3600},
    {"日照時間(時間)", Interval::Hour, Element::Sunshine, 1, 1},
    {"平均気温(℃)", Interval::Day, Element::Ta, 1, 1},
    {"平均湿度(％)", Interval::Day, Element::Rh, 1, 1},
    {"平均風速(m/s)", Interval::Day, Element::U, 1, 1},
    {"平均現地気圧(hPa)", Interval::Day, Element::P, 1, 1},
    {"合計全天日射量(MJ/㎡)", Interval::Day, Element::Sd, 1e6, 86400},
    {"日照時間(時間)", Interval::Day, Element::Sunshine, 1, 24},
    {"最高気温(℃)", Interval::Day, Element::TaMax, 1, 1},
    {"最低気温(℃)", Interval::Day, Element::TaMin, 1, 1},
};

/// The name of an element for messages ("Ta", ..., "日照時間", "Tmax", "Tmin").
std::string_view elementName(Element element) noexcept;

/// A header that is not the agency's download as understood here; the message
/// names the line and what was expected there.
class JmaHeaderError : public MessageError {
public:
    using MessageError::MessageError;
};

/// Where one element of one station sits.
struct ElementColumns {
    std::size_t value = 0;
    std::optional<std::size_t> quality;  ///< none in the display format (symbols in the value)
    const ElementLabel* label = nullptr;
};

struct Station {
    std::string name;
    std::array<std::optional<ElementColumns>, kElementCount> elements;
};

/// What the header says about the columns.
struct Layout {
    Interval interval = Interval::Hour;
    std::size_t dateColumns = 1;  ///< 1, or 3 (年,月,日) / 4 (年,月,日,時) when split
    std::size_t columns = 0;      ///< cells of a data record
    std::vector<Station> stations;
    std::vector<std::string> labels;  ///< the element labels of the header, each once
    std::size_t headerLines = 0;      ///< lines before the first data record

    /// Whether any station has the element.
    bool has(Element element) const noexcept;
};

/// Whether `bytes`, the start of an input, is a download: it starts with
/// ダウンロードした時刻 in code page 932, or in UTF-8 (a download saved again,
/// which readHeader() refuses with a message that says so).
bool looksLikeDownload(std::string_view bytes) noexcept;

/// Whether more bytes after `bytes` could still make it a download's start.
bool mayStartDownload(std::string_view bytes) noexcept;

/// Whether `line` (code page 932, no line end) is a data record: its first
/// cell starts with a digit.
bool isDataLine(std::string_view line) noexcept;

/// The layout of the header `lines` (code page 932 bytes, line ends removed,
/// from the file's first line up to, not including, the first data record).
/// Throws JmaHeaderError.
Layout readHeader(const std::vector<std::string>& lines);

/// Throws JmaHeaderError unless some station of `layout` has an element that
/// is an input (Ta, Rh, U, P or Sd): the message names the elements found.
void requireInputElement(const Layout& layout);

/// Local time of a row, Japan Standard Time; hour 0..23 (a file's hour 24 is
/// the next day's 0), no hour for daily rows.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0;
};

/// ISO 8601: "2024-08-01T13:00+09:00", or "2024-08-01" for a day.
void appendIsoTime(std::string& out, const LocalTime& time, Interval interval);

/// Why a reading has no value.
enum class Lack : std::uint8_t {
    None,        ///< the value is there
    NotInFile,   ///< the station has no such element
    Flag,        ///< empty cell, or quality below the minimum: see `flag`
    NotANumber,  ///< the cell holds no number
};

struct Reading {
    double value = 0.0;  ///< in the calculator's unit; sunshine as a fraction of the interval
    Lack lack = Lack::NotInFile;
    int flag = -1;  ///< quality flag, -1 when none was read
};

/// One station at one time.
struct WeatherRow {
    LocalTime time;
    std::uint32_t station = 0;  ///< index into Layout::stations
    std::array<Reading, kElementCount> readings{};
    std::string problem;  ///< a record that cannot be read at all (time, number of cells)

    const Reading& operator[](Element e) const noexcept {
        return readings[static_cast<std::size_t>(e)];
    }
};

/// Quality flags accepted: 8 normal only, 5 also quasi-normal (the default),
/// 4 also values from insufficient data.
struct ReadOptions {
    int minQuality = 5;
};

/// The cells of line `line` of the download (line end removed) into
/// `cells`.  A comma is never part of a double-byte character, so the bytes
/// are split as they are; only the cells that are read get decoded.
void splitDataLine(std::string_view line, std::vector<std::string_view>& cells);

/// Reads the cells (code page 932) of one data record into one row per
/// station, appended to `rows`.  Display-format cells (no quality column)
/// carry their quality as a symbol: "--" no phenomenon (0), ")"
/// quasi-normal, "]" insufficient, "×", "///" or "#" missing, empty not
/// observed.
void readRecord(const Layout& layout, std::span<const std::string_view> cells,
                const ReadOptions& options, std::vector<WeatherRow>& rows);

/// The reason a reading is missing, for a row's status, for example
/// "Ta missing (品質情報 1)".
std::string lackMessage(std::string_view input, const Reading& reading, int minQuality);

/// Values for what the download does not give.
struct Supply {
    CalcState given{};  ///< the ten inputs from the command line or defaults
    std::array<bool, 10>
        set{};  ///< per kInputFields: given explicitly (takes a missing reading's place)
    std::optional<double> elevation;  ///< m: P from 1013.25 hPa at sea level and the row's Ta
    bool ldFromSunshine = false;      ///< Ld from Ta, the vapour pressure and the hour's sunshine
};

/// The ten inputs of `row` into `state`: observed values where present, else
/// the supplied ones.  Returns an empty string, or why the row cannot be
/// calculated (the first input that is missing or out of its field's range).
/// Throws nothing; a floating-point fault in the pressure or long-wave
/// estimate is reported as the row's problem.
std::string resolveInputs(const WeatherRow& row, const Layout& layout, const Supply& supply,
                          int minQuality, CalcState& state);

/// Rows in a day: 24 hourly, 1 daily.
double intervalsPerDay(Interval interval) noexcept;

/// A whole download in memory, for a front end that shows it.
struct Download {
    Layout layout;
    std::vector<WeatherRow> rows;
};

/// Reads all of `bytes`.  Throws JmaHeaderError.
Download readDownload(std::string_view bytes, const ReadOptions& options);

}  // namespace valdenta::batch::jma
