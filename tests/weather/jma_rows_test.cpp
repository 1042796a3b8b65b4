/*
 * Tests reading and processing of the weather agency's CSV downloads. splitFixture reads a fixture
 * into header lines and a RowBlock of one-cell data rows. planJma turns those headers, an
 * InputFill from fillWith and JmaOptions into a plan, and processJmaBlock applies the plan to
 * write the block's out text and count failedRows. The stream test checks that JmaHeaderLines and
 * JmaLineReader, fed the same bytes in pieces of any size, give the same header and records as
 * splitFixture.
 */
#include "weather/jma_rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calculator/calculate.h"
#include "calculator/display.h"
#include "calculator/schema.h"
#include "csv/csv_write.h"
#include "formulas/auxiliary.h"
#include "tests/text_lines.h"

namespace valdenta::batch {
namespace {

using test_support::lines;

/// A fixture's header lines and a block of its data lines, one cell each.
struct Split {
    std::vector<std::string> header;
    RowBlock block;
};

// Lines before the first one that jma::isDataLine accepts are header lines. Once one row exists,
// every later line becomes a one-cell row, data or not. A trailing CR is dropped so that CRLF
// fixtures compare equal to the reader's records.
Split splitFixture(const std::string& name) {
    std::ifstream in(std::string(VALDENTA_JMA_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    Split split;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (split.block.rows() == 0 && !jma::isDataLine(line)) {
            split.header.push_back(line);
            continue;
        }
        split.block.addCell(line);
        split.block.endRow(RecordFault::None);
    }
    return split;
}

// Writes each value through the member pointer of kInputValues[slot] and marks that slot given. A
// slot named twice keeps its last value; slots not named stay default and not given.
InputFill fillWith(std::initializer_list<std::pair<std::size_t, double>> sets) {
    InputFill fill;
    for (const auto& [slot, value] : sets) {
        fill.values.*kInputValues[slot].memory = value;
        fill.given[slot] = true;
    }
    return fill;
}

// Slots in kInputFields order.
constexpr std::size_t kTa = 0, kP = 3, kAlbedo = 4, kCh = 5, kBeta = 6, kLd = 8, kG = 9;

/// Collects the records of a JmaLineReader.
struct Records : CsvSink {
    std::vector<std::string> lines;
    std::string cells;
    void cell(std::string_view text) override { cells += std::string(text) + "|"; }
    void endRecord(RecordFault) override {
        lines.push_back(cells);
        cells.clear();
    }
};

TEST(JmaStream, HeaderAndLinesInPiecesOfAnySize) {
    std::ifstream in(std::string(VALDENTA_JMA_FIXTURES) + "/elements.csv", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const Split whole = splitFixture("elements.csv");
    // A piece of 1 byte splits every CRLF and every multibyte character across feeds, while 4096
    // hands over large spans at once.
    for (std::size_t piece : {1u, 2u, 7u, 100u, 4096u}) {
        SCOPED_TRACE(piece);
        JmaHeaderLines header;
        Records records;
        JmaLineReader reader(records);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            std::string_view part = std::string_view(bytes).substr(at, piece);
            // feed returns how many bytes of this part it took as header. The rest of the same
            // part, which may already hold data lines, goes to the reader, so no byte is lost or
            // fed twice.
            if (!header.done()) part.remove_prefix(header.feed(part));
            reader.feed(part);
        }
        reader.finish();
        EXPECT_EQ(header.lines(), whole.header);
        ASSERT_EQ(records.lines.size(), whole.block.rows());
        for (std::size_t r = 0; r < records.lines.size(); ++r) {
            // Row r spans from cellEnds[r-1] (0 for the first row) to cellEnds[r]; with cellEnds
            // {5, 12}, row 1 is cells.substr(5, 7). Records ends each cell with "|", hence the
            // suffix.
            const std::size_t begin = r == 0 ? 0 : whole.block.cellEnds[r - 1];
            EXPECT_EQ(records.lines[r],
                      whole.block.cells.substr(begin, whole.block.cellEnds[r] - begin) + "|");
        }
    }
    // LF only, blank lines, no line end at the end.
    Records records;
    JmaLineReader reader(records);
    // "\n\n\r\n" yields no records for its blank lines, and the last "5", which has no line end,
    // comes out only through finish().
    reader.feed("1,2\n\n\r\n3,4\r\n5");
    reader.finish();
    EXPECT_EQ(records.lines, (std::vector<std::string>{"1,2|", "3,4|", "5|"}));
}

TEST(JmaStream, HeaderWithoutEnd) {
    JmaHeaderLines header;
    std::string lines;
    // All 64 non-data lines are consumed as header; one more line makes feed throw.
    for (int i = 0; i < 64; ++i) lines += "x\n";
    EXPECT_EQ(header.feed(lines), lines.size());
    EXPECT_THROW(header.feed("x\n"), jma::JmaHeaderError);
}

TEST(JmaRows, OneLinePerStationAndTimeWithTheInputsAsUsed) {
    Split split = splitFixture("elements.csv");
    const InputFill fill =
        fillWith({{kAlbedo, 0.2}, {kCh, 0.005}, {kBeta, 0.3}, {kG, 0}, {kLd, 350}});
    JmaOptions options;
    options.elevation = 25;
    // elevation 25 and no P in the download make the plan derive P from the height.
    const JmaPlan plan = planJma(split.header, fill, options);
    processJmaBlock(plan, split.block);
    const auto out = lines(split.block.out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(plan.outputHeader,
              "time,station,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,"
              "Bowen,Evap,EvapAmount,status\n");

    // Noon: every input observed or supplied, P from the height.
    CalcState noon{};
    // P is expected as getPz(1013.25, 33.9, 25), and Sd as 3.02 MJ per hour times 1e6 / 3600,
    // about 838.9 W/m2.
    noon.Ta = 33.9, noon.Rh = 52, noon.U = 4.5, noon.P = getPz(1013.25, 33.9, 25);
    noon.Albedo = 0.2, noon.Ch = 0.005, noon.Beta = 0.3, noon.Sd = 3.02 * 1e6 / 3600;
    noon.Ld = 350, noon.G = 0;
    std::string expected = "2024-08-01T12:00+09:00,東京,";
    for (const InputField& field : kInputFields) {
        appendShortest(expected, noon.*field.value);
        expected += ',';
    }
    calculateState(noon);
    for (const StateValue& value : kDerivedValues) {
        appendShortest(expected, noon.*value.member);
        expected += ',';
    }
    // EvapAmount for an hourly row is Evap / 24, one hour of a per-day rate.
    appendShortest(expected, noon.Evap / 24);
    expected += ",ok";
    EXPECT_EQ(out[1], expected);

    // Night: solar 0.  Missing inputs name themselves and leave the values empty.
    EXPECT_TRUE(out[0].starts_with("2024-08-01T01:00+09:00,東京,26.3,81,2.1,")) << out[0];
    // 24 commas: one after the station and one after each of the 23 empty value cells, then the
    // status that names the missing input.
    EXPECT_EQ(out[2],
              "2024-08-01T13:00+09:00,東京" + std::string(24, ',') + "U missing (品質情報 4 < 5)");
    EXPECT_TRUE(out[3].ends_with(",Ta missing (品質情報 2)"));
    EXPECT_TRUE(out[4].ends_with(",Ta missing (品質情報 8; no value)"));
    // Rows 2, 3 and 4 each miss an input, and each counts as failed.
    EXPECT_EQ(split.block.failedRows, 3u);
}

TEST(JmaRows, SetValueTakesTheMissingPlace) {
    Split split = splitFixture("stations.csv");
    // The set Ta=20 is used only where Ta is missing: the 10:00 row keeps its observed 29.5, the
    // 11:00 row gets 20, and no row fails.
    const JmaPlan plan = planJma(split.header, fillWith({{kTa, 20}}), {});
    processJmaBlock(plan, split.block);
    const auto out = lines(split.block.out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[1].starts_with("2024-08-01T10:00+09:00,水戸,29.5,")) << out[1];
    EXPECT_TRUE(out[3].starts_with("2024-08-01T11:00+09:00,水戸,20,")) << out[3];
    EXPECT_EQ(split.block.failedRows, 0u);
}

TEST(JmaRows, DailyAmountIsTheRate) {
    Split split = splitFixture("daily.csv");
    const JmaPlan plan = planJma(split.header, {}, {});
    processJmaBlock(plan, split.block);
    for (const std::string& line : lines(split.block.out)) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(line.ends_with(",ok"));
        // Pushes only cells closed by a comma, so the final status cell is left out: 26 columns
        // give 25 cells, with Evap at 23 and EvapAmount at 24.
        const std::vector<std::string> cells = [&] {
            std::vector<std::string> v;
            std::string cell;
            for (char c : line) {
                if (c == ',') {
                    v.push_back(cell);
                    cell.clear();
                } else {
                    cell += c;
                }
            }
            return v;
        }();
        ASSERT_EQ(cells.size(), 25u);
        EXPECT_EQ(cells[23], cells[24]);  // Evap mm/day, one day: EvapAmount mm
        EXPECT_EQ(cells[0].size(), 10u);  // a date, no hour
    }
}

TEST(JmaRows, UnreadableTimeKeepsItsText) {
    Split split = splitFixture("single.csv");
    split.block.clear();
    // Hour 25 cannot be read; the output keeps the raw text as the time and still takes the
    // station name from the header.
    split.block.addCell("2024/8/1 25:00:00,26.3,8,1");
    split.block.endRow(RecordFault::None);
    const JmaPlan plan = planJma(split.header, {}, {});
    processJmaBlock(plan, split.block);
    EXPECT_EQ(split.block.out, "2024/8/1 25:00:00,つくば" + std::string(24, ',') +
                                   "time: cannot read the date and time\n");
}

TEST(JmaRows, SunshineEstimateNeedsHourlySunshine) {
    JmaOptions sunshine;
    sunshine.ldFromSunshine = true;
    // The sunshine estimate of Ld is refused for the daily and single-station headers, but not for
    // stations.csv.
    EXPECT_THROW(planJma(splitFixture("daily.csv").header, {}, sunshine), JmaPlanError);
    EXPECT_THROW(planJma(splitFixture("single.csv").header, {}, sunshine), JmaPlanError);
    EXPECT_NO_THROW(planJma(splitFixture("stations.csv").header, {}, sunshine));
    // A given Ld makes the estimate moot.
    EXPECT_NO_THROW(planJma(splitFixture("daily.csv").header, fillWith({{kLd, 300}}), sunshine));
}

TEST(JmaRows, NoticeSaysWhereEachInputComesFrom) {
    JmaOptions options;
    options.elevation = 25;
    const InputFill fill = fillWith({{kTa, 20}, {kAlbedo, 0.2}});
    const std::string notice =
        jmaNotice(planJma(splitFixture("elements.csv").header, fill, options), fill);
    EXPECT_EQ(lines(notice),
              (std::vector<std::string>{
                  "valdenta-cli: the weather agency's download, hourly rows, 1 station: 東京; "
                  "quality 5 and better",
                  "valdenta-cli: Sd from 日射量(MJ/㎡) per hour to W/m2: x 1e6 / 3600",
                  "valdenta-cli: not in the download, every row uses P from the height 25 m, "
                  "Albedo=0.2 (--set), Ch=0.001 (default), Beta=0.2 (default), Ld=300 (default), "
                  "G=50 (default)",
                  "valdenta-cli: in place of missing values: Ta=20 (--set)"}));
}

}  // namespace
}  // namespace valdenta::batch
