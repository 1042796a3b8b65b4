/*
 * Tests the reader of the agency's CSV downloads: raw fixture bytes, or UTF-8 text passed through
 * toCp932, go to readDownload, and the tests check the resulting layout (stations, interval,
 * elements), each row's readings with their lack and flag, each row's problem, and the
 * JmaHeaderError messages. lackMessage turns a missing reading into text and takes the same
 * minimum quality that was used when reading, so the two must agree. The Resolve fixture then
 * passes a read row through resolveInputs, with a Supply of defaults, set values, elevation and
 * the sunshine option, into a CalcState. The checks show which source wins for each input.
 */
#include "weather/jma_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "calculator/state.h"
#include "fileio/cp932.h"
#include "formulas/air.h"
#include "formulas/auxiliary.h"

namespace valdenta::batch::jma {
namespace {

// Binary mode passes the code page 932 bytes through unchanged. A missing file is reported by name
// but does not stop the test, which then goes on with an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VALDENTA_JMA_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

/// A download written here in UTF-8, as the agency's bytes.
Download read(const std::string& utf8, int minQuality = 5) {
    // Lets the tests write Japanese labels as UTF-8 in the source while the reader still gets the
    // bytes it expects.
    return readDownload(toCp932(utf8), ReadOptions{minQuality});
}

// The expected text is a date only for Interval::Day and a time with the +09:00 offset for
// Interval::Hour.
std::string isoTime(const WeatherRow& row, Interval interval) {
    std::string out;
    appendIsoTime(out, row.time, interval);
    return out;
}

// at() throws on a row past the end instead of reading beyond it. Pass the minQuality that the
// download was read with, or the "< n" part of the message will not match.
std::string missing(const Download& d, std::size_t row, Element e, int minQuality = 5) {
    return lackMessage(elementName(e), d.rows.at(row)[e], minQuality);
}

// looksLikeDownload keys on the first label, even in UTF-8 and behind a byte-order mark, so such a
// file reaches the UTF-8 refusal instead of being read as a plain CSV.
TEST(JmaDownload, SignatureIsTheFirstLabel) {
    EXPECT_TRUE(looksLikeDownload(fixture("single.csv")));
    EXPECT_TRUE(looksLikeDownload(toCp932("ダウンロードした時刻")));
    EXPECT_FALSE(looksLikeDownload("Ta,Rh\n"));
    // Saved again as UTF-8: taken as a download, to be refused as one.
    EXPECT_TRUE(looksLikeDownload("ダウンロードした時刻：2024"));
    EXPECT_TRUE(looksLikeDownload("\xEF\xBB\xBFダウンロードした時刻：2024"));
    // mayStartDownload is true only for text that is still too short to decide: empty text or part
    // of the label. It is false for the whole label and for text that cannot begin it.
    EXPECT_TRUE(mayStartDownload(""));
    EXPECT_TRUE(mayStartDownload(toCp932("ダウンロード")));
    EXPECT_TRUE(mayStartDownload("\xEF\xBB\xBFダウン"));
    EXPECT_FALSE(mayStartDownload(toCp932("ダウンロードした時刻")));
    EXPECT_FALSE(mayStartDownload("Ta"));
}

TEST(JmaDownload, HeaderMessagesSayWhatTheFileIs) {
    const std::string lines =
        "ダウンロードした時刻：2024/08/02 10:11:12\n\n,つくば,つくば,つくば\n"
        "年月日時,気温(℃),気温(℃),気温(℃)\n,,品質情報,均質番号\n"
        "2024/8/1 1:00:00,26.3,8,1\n";
    std::string crAlone = toCp932(lines);
    for (char& c : crAlone) c = c == '\n' ? '\r' : c;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"CR line ends", crAlone,
         "line 1: expected lines that end in CR LF or LF; the lines of this download end in CR "
         "alone"},
        {"UTF-8", lines,
         "line 1: expected code page 932 text, the download as saved by the agency; this download "
         "was saved again as UTF-8"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + lines,
         "line 1: expected code page 932 text, the download as saved by the agency; this download "
         "was saved again as UTF-8"},
    };
    // Each case must throw. Reaching ADD_FAILURE means the bytes were accepted, and any other
    // exception type fails the test.
    for (const Case& c : cases) {
        try {
            readDownload(c.bytes, {});
            ADD_FAILURE() << c.what << ": read";
        } catch (const JmaHeaderError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

// The header itself reads without error, and the refusal comes only from requireInputElement. The
// message has a fixed start, then names what was found (or "no element"), then lists the inputs
// expected for the interval.
TEST(JmaDownload, AHeaderWithoutAnInputElementIsRefused) {
    struct Case {
        const char* what;
        std::string header;
        const char* found;
    };
    const std::string start = "ダウンロードした時刻：2024/08/02 10:11:12\n\n";
    const char* const hourly =
        "expected one or more of 気温(℃), 相対湿度(％), 風速(m/s), 現地気圧(hPa), 日射量(MJ/㎡)";
    const Case cases[] = {
        {"precipitation",
         start + ",つくば,つくば,つくば\n年月日時,降水量(mm),降水量(mm),降水量(mm)\n"
                 ",,品質情報,均質番号\n",
         "found \"降水量(mm)\"; "},
        {"sunshine",
         start + ",つくば,つくば,つくば\n年月日時,日照時間(時間),日照時間(時間),日照時間(時間)\n"
                 ",,品質情報,均質番号\n",
         "found \"日照時間(時間)\"; "},
        {"dates only", start + "つくば\n年月日時\n", "found no element; "},
        {"daily maxima",
         start + ",つくば,つくば,つくば\n年月日,最高気温(℃),最高気温(℃),最高気温(℃)\n"
                 ",,品質情報,均質番号\n",
         "found \"最高気温(℃)\"; expected one or more of 平均気温(℃), 平均湿度(％), 平均風速(m/s), "
         "平均現地気圧(hPa), 合計全天日射量(MJ/㎡)"},
    };
    for (const Case& c : cases) {
        const Layout layout = read(c.header + "2024/8/1 1:00:00,1,8,1\n").layout;
        try {
            requireInputElement(layout);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const JmaHeaderError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(
                message.starts_with("no element of the download is an input, so every row "
                                    "would be the defaults; "))
                << message;
            EXPECT_NE(message.find(c.found), std::string::npos) << c.what << ": " << message;
            // The daily case uses a 年月日 date, so its expected list names the daily averages rather
            // than the hourly elements.
            if (std::string(c.what) != "daily maxima") {
                EXPECT_TRUE(message.ends_with(hourly)) << message;
            }
        }
    }
    // single.csv carries Ta, which is an input, so nothing is thrown.
    EXPECT_NO_THROW(requireInputElement(readDownload(fixture("single.csv"), {}).layout));
}

TEST(JmaDownload, SingleElementHourly) {
    const Download d = readDownload(fixture("single.csv"), {});
    ASSERT_EQ(d.layout.stations.size(), 1u);
    EXPECT_EQ(d.layout.stations[0].name, "つくば");
    EXPECT_EQ(d.layout.interval, Interval::Hour);
    EXPECT_TRUE(d.layout.has(Element::Ta));
    EXPECT_FALSE(d.layout.has(Element::Sd));
    // Rh has no column, so every row reports NotInFile rather than a flag.
    ASSERT_EQ(d.rows.size(), 4u);
    const std::vector<std::string> times = {"2024-08-01T01:00+09:00", "2024-08-01T13:00+09:00",
                                            "2024-08-01T23:00+09:00", "2024-08-02T00:00+09:00"};
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(isoTime(d.rows[i], d.layout.interval), times[i]);
        EXPECT_EQ(d.rows[i].problem, "");
        EXPECT_EQ(d.rows[i][Element::Rh].lack, Lack::NotInFile);
    }
    EXPECT_EQ(d.rows[0][Element::Ta].value, 26.3);
    EXPECT_EQ(missing(d, 1, Element::Ta), "Ta missing (品質情報 1)");
    EXPECT_EQ(d.rows[3][Element::Ta].value, 27.0);
}

// Each case reads the file again at its own minQuality, because that threshold is applied while
// reading. Flags 0, 1 and 2 give a message without a comparison, at any threshold, while a flag
// below the threshold is shown as "flag < minimum".
TEST(JmaDownload, EveryQualityFlagAndTheNightRule) {
    struct Case {
        std::size_t row;
        Element element;
        int minQuality;
        std::optional<double> value;  ///< nullopt: missing with `message`
        std::string message;
    };
    const std::vector<Case> cases = {
        // Night: solar and sunshine empty with flag 8 are 0.
        {0, Element::Sd, 5, 0.0, ""},
        {0, Element::Sunshine, 5, 0.0, ""},
        // Wind: the speed column, not the direction under the 風向 sub-label.
        {0, Element::U, 5, 2.1, ""},
        // MJ/m² per hour to W/m²: 3.02 × 10⁶ / 3600.
        {1, Element::Sd, 5, 3.02 * 1e6 / 3600, ""},
        // Sunshine: the value column, not the no-phenomenon column after it.
        {1, Element::Sunshine, 5, 0.6, ""},
        {2, Element::Rh, 5, 50.0, ""},
        {2, Element::Rh, 8, std::nullopt, "Rh missing (品質情報 5 < 8)"},
        {2, Element::U, 5, std::nullopt, "U missing (品質情報 4 < 5)"},
        {2, Element::U, 4, 4.8, ""},
        {3, Element::Ta, 5, std::nullopt, "Ta missing (品質情報 2)"},
        {3, Element::Rh, 4, std::nullopt, "Rh missing (品質情報 1)"},
        {3, Element::U, 4, std::nullopt, "U missing (品質情報 0)"},
        {4, Element::Ta, 5, std::nullopt, "Ta missing (品質情報 8; no value)"},
        // Only quality 8 makes an empty solar cell night.
        {3, Element::Sd, 5, std::nullopt, "Sd missing (品質情報 5; no value)"},
        {4, Element::Sd, 5, 1.56 * 1e6 / 3600, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::string(elementName(c.element)) +
                     " at quality " + std::to_string(c.minQuality));
        const Download d = readDownload(fixture("elements.csv"), {c.minQuality});
        ASSERT_EQ(d.rows.size(), 5u);
        const Reading& r = d.rows[c.row][c.element];
        if (c.value) {
            EXPECT_EQ(r.lack, Lack::None);
            EXPECT_EQ(r.value, *c.value);
        } else {
            EXPECT_EQ(lackMessage(elementName(c.element), r, c.minQuality), c.message);
        }
    }
    // Checks the worked number for row 4: 1.56 MJ/m² in an hour × 10⁶ / 3600 s ≈ 433.3 W/m².
    EXPECT_NEAR(1.56 * 1e6 / 3600, 433.3, 0.05);
    const Download d = readDownload(fixture("elements.csv"), {});
    // Columns of elements that the reader does not know are skipped; they are neither read nor
    // refused.
    EXPECT_FALSE(d.layout.has(Element::P));  // 降水量 and others are ignored
}

// Rows come out time by time, with one row per station within each time: station ids 0, 1, 0, 1.
// That makes row 3 the second station at 11:00.
TEST(JmaDownload, PrefectureRowAndTwoStationsOfDifferentWidth) {
    const Download d = readDownload(fixture("stations.csv"), {});  // LF line ends
    ASSERT_EQ(d.layout.stations.size(), 2u);
    EXPECT_EQ(d.layout.stations[0].name, "つくば");
    EXPECT_EQ(d.layout.stations[1].name, "水戸");
    ASSERT_EQ(d.rows.size(), 4u);  // one row per station and time
    const std::vector<std::pair<std::uint32_t, double>> sunshine = {
        {0, 0.8}, {1, 0.5}, {0, 1.0}, {1, 1.0}};
    for (std::size_t i = 0; i < sunshine.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.rows[i].station, sunshine[i].first);
        EXPECT_EQ(d.rows[i][Element::Sunshine].value, sunshine[i].second);
    }
    EXPECT_EQ(d.rows[1][Element::Ta].value, 29.5);
    EXPECT_EQ(isoTime(d.rows[3], Interval::Hour), "2024-08-01T11:00+09:00");
    EXPECT_EQ(missing(d, 3, Element::Ta), "Ta missing (品質情報 1)");
}

TEST(JmaDownload, DailyWithSplitDate) {
    const Download d = readDownload(fixture("daily.csv"), {});
    EXPECT_EQ(d.layout.interval, Interval::Day);
    // Year, month and day sit in three separate columns.
    EXPECT_EQ(d.layout.dateColumns, 3u);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(isoTime(d.rows[0], Interval::Day), "2024-08-31");
    EXPECT_EQ(isoTime(d.rows[1], Interval::Day), "2024-09-01");
    // MJ/m² per day to W/m²: 17.28 × 10⁶ / 86400 = 200.
    EXPECT_EQ(d.rows[0][Element::Sd].value, 17.28 * 1e6 / 86400);
    // The exact EXPECT_EQ above depends on evaluating the same expression; this line checks the
    // worked value, 200 W/m², within double tolerance.
    EXPECT_DOUBLE_EQ(d.rows[0][Element::Sd].value, 200);
    EXPECT_EQ(d.rows[1][Element::Ta].value, 26.1);  // quasi-normal is accepted by default
    EXPECT_EQ(d.rows[1][Element::U].value, 2.0);
    EXPECT_EQ(d.rows[0][Element::P].value, 1008.4);  // station pressure, not the default
}

// Hour 24 rolls over to 00:00 of the next day, across a year end, a leap day (2024) against a
// common year (2023), and the ends of 30-day months.
TEST(JmaDownload, HourTwentyFourIsTheNextDay) {
    const std::string header =
        "ダウンロードした時刻：2025/01/01 00:00:00\n\n,,,,札幌\n年,月,日,時,気温(℃)\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024,12,31,24,1.0", "2025-01-01T00:00+09:00"},
        {"2024,2,28,24,1.0", "2024-02-29T00:00+09:00"},
        {"2023,2,28,24,1.0", "2023-03-01T00:00+09:00"},
        {"2024,6,30,24,1.0", "2024-07-01T00:00+09:00"},
        {"2024,11,30,24,1.0", "2024-12-01T00:00+09:00"},  // a new month, not a new year
        {"2024,6,30,7,1.0", "2024-06-30T07:00+09:00"},
    };
    for (const auto& [line, time] : cases) {
        SCOPED_TRACE(line);
        const Download d = read(header + line + "\n");
        ASSERT_EQ(d.rows.size(), 1u);
        EXPECT_EQ(d.rows[0].problem, "");
        EXPECT_EQ(isoTime(d.rows[0], Interval::Hour), time);
    }
    // The joined date-time column form rolls over hour 24 the same way.
    const Download joined =
        read("ダウンロードした時刻：x\n\n,札幌\n年月日時,気温(℃)\n2024/8/31 24:00:00,1\n");
    EXPECT_EQ(isoTime(joined.rows.at(0), Interval::Hour), "2024-09-01T00:00+09:00");
}

// A bad record keeps its row and its problem text, so one bad line does not stop the rest. An hour
// of 25, 30 February, a minute of 30 and a date with no time all give the same time problem.
TEST(JmaDownload, UnreadableRecordsFailAlone) {
    const Download d = read(
        "ダウンロードした時刻：x\n\n,札幌,札幌\n年月日時,気温(℃),気温(℃)\n,,品質情報\n"
        "2024/8/31 25:00:00,1,8\n2024/2/30 1:00:00,1,8\n2024/8/1 1:30:00,1,8\n2024/8/1,1,8\n"
        "2024/8/1 1:00:00,1\n2024/8/1 2:00:00,abc,8\n2024/8/1 3:00:00,4,8\n");
    ASSERT_EQ(d.rows.size(), 7u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.rows[i].problem, "time: cannot read the date and time") << i;
    }
    EXPECT_EQ(d.rows[4].problem, "2 cells, the header has 3");
    // A value that is not a number is a missing reading, not a row problem, so the record's other
    // cells still count.
    EXPECT_EQ(missing(d, 5, Element::Ta), "Ta missing (not a number)");
    EXPECT_EQ(d.rows[6][Element::Ta].value, 4);
}

// From these cases: a bare value and ")" are accepted, "]" is quality 4 (below 5), × and /// are
// 1, # is 2, an empty cell is 0, and "--" means no phenomenon, which reads as 0.
TEST(JmaDownload, DisplayFormatSymbols) {
    // No flag columns: the quality is written into the value cell.
    const Download d = read(
        "ダウンロードした時刻：x\n\n,札幌\n年月日時,気温(℃)\n"
        "2024/8/1 1:00:00,26.3\n2024/8/1 2:00:00,26.1)\n2024/8/1 3:00:00,25.9]\n"
        "2024/8/1 4:00:00,×\n2024/8/1 5:00:00,///\n2024/8/1 6:00:00,#\n2024/8/1 7:00:00,\n"
        "2024/8/1 8:00:00,--\n");
    ASSERT_EQ(d.rows.size(), 8u);
    EXPECT_EQ(d.rows[0][Element::Ta].value, 26.3);
    EXPECT_EQ(d.rows[1][Element::Ta].value, 26.1);
    EXPECT_EQ(missing(d, 2, Element::Ta), "Ta missing (品質情報 4 < 5)");
    EXPECT_EQ(missing(d, 3, Element::Ta), "Ta missing (品質情報 1)");
    EXPECT_EQ(missing(d, 4, Element::Ta), "Ta missing (品質情報 1)");
    EXPECT_EQ(missing(d, 5, Element::Ta), "Ta missing (品質情報 2)");
    EXPECT_EQ(missing(d, 6, Element::Ta), "Ta missing (品質情報 0)");
    EXPECT_EQ(d.rows[7][Element::Ta].value, 0);  // no phenomenon
}

// Lines and columns are counted from 1, and only the message's prefix is compared, because the
// reader may add detail after it.
TEST(JmaDownload, HeaderErrorsNameTheLine) {
    const std::string top = "ダウンロードした時刻：x\n\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ta,Rh\n1,2\n", "line 1: expected ダウンロードした時刻"},
        {"", "line 1: expected ダウンロードした時刻"},
        {top + ",札幌\n年月,気温(℃)\n2024/8,1\n", "line 4: expected hourly"},
        {top + ",札幌\n2024/8/1 1:00:00,1\n", "line 4: expected the element row"},
        {top + "年月日時,気温(℃)\n2024/8/1 1:00:00,1\n", "line 3: expected a station row"},
        {top + ",札幌\n年,月,気温(℃)\n2024,8,1\n", "line 4, column 2: expected the split date"},
        {top + ",札幌,札幌,札幌\n年月日時,気温(℃),気温(℃),気温(℃)\n,,品質,均質番号\n",
         "line 5, column 3: expected 品質情報"},
        {top + ",札幌,札幌\n年月日時,気温(℃),気温(℃)\n,品質情報,品質情報\n",
         "line 4, column 2: expected a value column in the group 気温(℃)"},
        {top + ",札幌,,札幌\n年月日時,気温(℃),気温(℃),気温(℃)\n",
         "line 3, column 3: expected a station"},
        {top + ",札幌,札幌,札幌\n年月日時,気温(℃),風速(m/s),気温(℃)\n",
         "line 4, column 4: expected each element once per station"},
        {top + ",札幌\n年月日時,気温(℃)\n,品質情報\nx\n,\n", "line 6: expected a data row"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            read(text);
            ADD_FAILURE() << "no error";
        } catch (const JmaHeaderError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message) << e.what();
        }
    }
    // A header byte that code page 932 lacks.
    EXPECT_THROW(readDownload(toCp932("ダウンロードした時刻：x\n\n,札幌\n") + "\x81\x20\n", {}),
                 JmaHeaderError);
}

/// Inputs the calculation receives from a row and the command line.
class Resolve : public testing::Test {
protected:
    // Row 0 has every flag at 8. Row 1 has Ta, pressure and sunshine flagged 1 and Rh at 160.
    // There is no wind column, so U must come from the defaults.
    Download d = read(
        "ダウンロードした時刻：x\n\n,札幌,札幌,札幌,札幌,札幌,札幌,札幌,札幌,札幌,札幌\n"
        "年月日時,気温(℃),気温(℃),相対湿度(％),相対湿度(％),日射量(MJ/㎡),日射量(MJ/㎡),"
        "現地気圧(hPa),現地気圧(hPa),日照時間(時間),日照時間(時間)\n"
        ",,品質情報,,品質情報,,品質情報,,品質情報,,品質情報\n"
        "2024/8/1 12:00:00,30,8,60,8,1.8,8,1005.5,8,0.5,8\n"
        "2024/8/1 13:00:00,,1,160,8,1.8,8,,1,,1\n");
    Supply supply;
    CalcState state{};

    // Fills every input with its default first; resolveInputs falls back to these for elements the
    // file lacks.
    void SetUp() override { copyInputs(defaultInputs(), supply.given); }

    std::string resolve(std::size_t row) {
        // Uses minimum quality 5. It returns "" when the row resolves and writes the values into
        // state; otherwise it returns the first problem.
        return resolveInputs(d.rows.at(row), d.layout, supply, 5, state);
    }
};

TEST_F(Resolve, ObservedValuesAndDefaultsForTheRest) {
    EXPECT_EQ(resolve(0), "");
    EXPECT_EQ(state.Ta, 30);
    EXPECT_EQ(state.Rh, 60);
    EXPECT_EQ(state.P, 1005.5);
    // 1.8 MJ/m² in an hour × 10⁶ / 3600 = 500 W/m².
    EXPECT_DOUBLE_EQ(state.Sd, 500);
    EXPECT_EQ(state.U, defaultInputs().U);  // no wind in the file
    EXPECT_EQ(state.Albedo, defaultInputs().Albedo);
}

TEST_F(Resolve, MissingInputNamedUnlessSet) {
    EXPECT_EQ(resolve(1), "Ta missing (品質情報 1)");
    // Setting slot 0 together with given.Ta lets 21 replace the missing Ta, so resolution moves on
    // and stops at Rh's 160.
    supply.given.Ta = 21;
    supply.set[0] = true;
    EXPECT_EQ(resolve(1), "Rh: 160 is out of range (accepted: 0 <= x <= 100)");
}

TEST_F(Resolve, PressureFromElevationAndLongWaveFromSunshine) {
    supply.elevation = 250;
    supply.ldFromSunshine = true;
    EXPECT_EQ(resolve(0), "");
    EXPECT_EQ(state.P, 1005.5);  // observed pressure wins
    // Ld is estimated from Ta, from the vapour pressure at Rh as a fraction (0.6), and from the
    // hour's sunshine of 0.5.
    EXPECT_EQ(state.Ld, getLdown(30, getEfromRh(0.6, 30), 0.5));

    // Marking the reading as Lack::Flag makes the observed pressure unusable, so P falls back to
    // the estimate from 1013.25 hPa, Ta and the 250 m elevation.
    d.rows[0].readings[static_cast<std::size_t>(Element::P)].lack = Lack::Flag;
    EXPECT_EQ(resolve(0), "");
    EXPECT_EQ(state.P, getPz(1013.25, 30, 250));

    d.rows[0].readings[static_cast<std::size_t>(Element::Sunshine)].lack = Lack::Flag;
    d.rows[0].readings[static_cast<std::size_t>(Element::Sunshine)].flag = 1;
    // Once sunshine is missing, the Ld estimate cannot be made, and the message names the sunshine
    // column as the cause.
    EXPECT_EQ(resolve(0), "日照時間 for Ld missing (品質情報 1)");
    // A set Ld skips the estimate, so the missing sunshine no longer matters.
    supply.set[8] = true;  // --set Ld wins over the estimate
    supply.given.Ld = 333;
    EXPECT_EQ(resolve(0), "");
    EXPECT_EQ(state.Ld, 333);
}

}  // namespace
}  // namespace valdenta::batch::jma
