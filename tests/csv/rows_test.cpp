/*
 * Tests the batch path from CSV rows to output rows. RowBlock holds the cells of a block of
 * records, added cell by cell or split from raw lines. planBatch maps header columns to inputs by
 * name or Japanese label and builds the output header. processBlock then computes each row from
 * the plan's start values and writes the row's input cells, the twelve derived values and a
 * status. Expected rows come from running calculateState on the same inputs, and the failures are
 * counted by kind.
 */
#include "csv/rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "calculator/calculate.h"
#include "calculator/display.h"
#include "fileio/cp932.h"
#include "tests/text_lines.h"

namespace valdenta::batch {

using test_support::lines;
namespace {

/// The twelve derived values of `state` after Calculate, as the batch writes them.
std::string derivedCells(CalcState state) {
    // Runs the same calculation as the batch. Each derived value is written in shortest form and
    // followed by a comma, so the status cell comes next.
    calculateState(state);
    std::string cells;
    for (const StateValue& value : kDerivedValues) {
        cells += formatShortest(state.*value.member) + ",";
    }
    return cells;
}

RowBlock blockOf(const std::vector<std::vector<std::string>>& rows,
                 RecordFault lastFault = RecordFault::None) {
    RowBlock block;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const std::string& cell : rows[i]) {
            block.addCell(cell);
        }
        // Only the last row gets lastFault, so a test can end a block on a broken record while the
        // earlier rows stay whole.
        block.endRow(i + 1 == rows.size() ? lastFault : RecordFault::None);
    }
    return block;
}

TEST(RowBlockCells, MoreThanFourGibibytesOfCellsLoseNothing) {
    // What a chart program reads of a large batch output: cell offsets past
    // 2^32 bytes must not wrap.
    constexpr std::size_t kCell = std::size_t{64} << 20;
    constexpr std::size_t kRows = 66;  // 4.125 GiB
    // Reads MemAvailable where /proc/meminfo exists. Where it does not, the test runs without the
    // check.
    if (std::ifstream meminfo("/proc/meminfo"); meminfo) {
        std::string name;
        std::size_t kib = 0;
        while (meminfo >> name >> kib && name != "MemAvailable:") meminfo.ignore(64, '\n');
        // The cells need 66 × 64 MiB = 4224 MiB, and the check asks for half as much again, about
        // 6.2 GiB.
        if (name == "MemAvailable:" && kib < (kCell * kRows >> 10) * 3 / 2) {
            GTEST_SKIP() << "needs about 6.2 GiB of free memory, " << (kib >> 20) << " GiB free";
        }
    }
    const std::string text(kCell, 'x');
    RowBlock block;
    // Reserves room for every cell's text up front, plus two bytes a row for row numbers of at
    // most two digits, so that over 4 GiB can be added without reallocating.
    block.cells.reserve(kCell * kRows + 2 * kRows);
    for (std::size_t row = 0; row < kRows; ++row) {
        block.addCell(std::to_string(row));
        block.addCell(text);
        block.endRow(RecordFault::None);
    }
    ASSERT_EQ(block.rows(), kRows);
    // The last row starts beyond 2^32 bytes, so an offset that wrapped at 32 bits would give the
    // wrong text or size here.
    EXPECT_EQ(block.cell(kRows - 1, 0), std::to_string(kRows - 1));
    EXPECT_EQ(block.cell(kRows - 1, 1).size(), kCell);
}

TEST(DerivedValues, TheTwelveNotInputsInFileOrder) {
    std::vector<StateValue> expected;
    for (const StateValue& value : kStateValues) {
        // Derived values are exactly those whose name is not an input field. The test rebuilds
        // that list and requires the same names and members, in the same order.
        if (inputFieldNamed(value.name) == nullptr) {
            expected.push_back(value);
        }
    }
    ASSERT_EQ(expected.size(), kDerivedValues.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kDerivedValues[i].name, expected[i].name);
        EXPECT_EQ(kDerivedValues[i].member, expected[i].member) << expected[i].name;
    }
}

TEST(PlanBatch, InputColumnsByNameOthersPassedThrough) {
    InputFill fill;
    fill.values.G = 0.0;
    // given[9] marks G as set and given[0] marks Ta. G has no column, so its --set value of 0
    // applies. Ta's value goes unused because the header has a Ta column.
    fill.given[9] = true;  // G from --set
    fill.given[0] = true;  // Ta from --set, but there is a column
    // Header cells are matched with their blanks trimmed, so "\tRh " finds Rh, but they are echoed
    // unchanged. The cell containing a comma is quoted again in the output header.
    const BatchPlan plan = planBatch({"time", "Ta", "\tRh ", "note, with comma", "ta"}, fill);
    EXPECT_EQ(plan.columns, 5u);
    EXPECT_EQ(plan.fieldOfColumn[0], nullptr);
    EXPECT_EQ(plan.fieldOfColumn[1], inputFieldNamed("Ta"));
    EXPECT_EQ(plan.fieldOfColumn[2], inputFieldNamed("Rh"));
    EXPECT_EQ(plan.fieldOfColumn[4], nullptr);  // names are case-sensitive
    EXPECT_EQ(plan.start.G, 0.0);
    // P was neither given a column nor set, so it starts from its default of 1013.2.
    EXPECT_EQ(plan.start.P, 1013.2);
    EXPECT_EQ(plan.outputHeader,
              "time,Ta,\tRh ,\"note, with comma\",ta,"
              "Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status\n");
    const std::vector<Message> notice = fillNotice(plan, fill);
    ASSERT_EQ(notice.size(), 2u);
    // The notice lists, in schema order, each input without a column, with its value and its
    // source. Ta and Rh have columns, so they are absent.
    EXPECT_EQ(notice[0].english(),
              "no column for these inputs, every row uses U=2 (default), "
              "P=1013.2 (default), Albedo=0.1 (default), Ch=0.001 (default), Beta=0.2 (default), "
              "Sd=300 (default), Ld=300 (default), G=0 (--set)");
    EXPECT_EQ(notice[1].english(), "--set not used for Ta: the input has a column");
}

// A Japanese user's spreadsheet heads its columns with the window's labels.
TEST(InputFieldOfHeader, NamesAndJapaneseLabels) {
    const std::pair<std::string, const char*> cases[] = {
        {"Ta", "Ta"},
        {" Rh\t", "Rh"},
        {"\vU\r\n", "U"},  // the blanks around a number
        {"ta", nullptr},
        {"気温", "Ta"},
        {"気温(℃)", "Ta"},
        {"気温（℃）", "Ta"},
        {"気温（℃)", "Ta"},  // as the window writes it
        {"気温(°C)", "Ta"},
        {"相対湿度(%)", "Rh"},
        {"相対湿度（％）", "Rh"},
        {"風速(m/s)", "U"},
        {"大気圧", "P"},
        {"アルベド", "Albedo"},
        {"顕熱バルク係数", "Ch"},
        {"蒸発効率β", "Beta"},
        {"全天日射量(W/m2)", "Sd"},
        {"全天日射(W/m²)", "Sd"},  // the window's label
        {"大気放射量", "Ld"},
        {"大気放射(W/m2)", "Ld"},
        {"地中伝導熱(W/m2)", "G"},
        {"最高気温(℃)", nullptr},
        {"水蒸気圧(hPa)", nullptr},  // derived, not an input
        {"気温 ( ℃ )", "Ta"},
        {toCp932("気温(℃)"), "Ta"},
        {toCp932("蒸発効率β"), "Beta"},
        {"\x81", nullptr},  // neither UTF-8 nor code page 932
    };
    // A header cell may be a name or a label, with full- or half-width brackets and an optional
    // matching unit, in UTF-8 or code page 932. Names are case-sensitive. A derived value's label
    // or undecodable bytes give nullptr.
    for (const auto& [cell, name] : cases) {
        EXPECT_EQ(inputFieldOfHeader(cell), name ? inputFieldNamed(name) : nullptr) << cell;
    }
}

TEST(InputFieldOfHeader, RefusesALabelWithAnotherUnit) {
    // A known label with a different or empty unit throws HeaderError rather than being matched or
    // ignored.
    for (const char* cell : {"気温(K)", "アルベド(%)", "全天日射量(MJ/m2)", "風速()"}) {
        EXPECT_THROW(inputFieldOfHeader(cell), HeaderError) << cell;
    }
}

TEST(PlanBatch, JapaneseLabelsAreTheInputsColumns) {
    const BatchPlan plan = planBatch({"time", "気温(℃)", "相対湿度", "地中伝導熱(W/m2)"}, {});
    EXPECT_EQ(plan.fieldOfColumn[1], inputFieldNamed("Ta"));
    EXPECT_EQ(plan.fieldOfColumn[2], inputFieldNamed("Rh"));
    EXPECT_EQ(plan.fieldOfColumn[3], inputFieldNamed("G"));
    // The name Ta and the label 気温 both map to the same input, so the plan is refused.
    EXPECT_THROW(planBatch({"Ta", "気温"}, {}), HeaderError);
}

TEST(PlanBatch, NothingToSayWhenEveryInputHasAColumn) {
    const BatchPlan plan =
        planBatch({"G", "Ld", "Sd", "Beta", "Ch", "Albedo", "P", "U", "Rh", "Ta"}, InputFill{});
    EXPECT_TRUE(fillNotice(plan, InputFill{}).empty());
}

TEST(PlanBatch, RefusesAnInputNamedTwice) {
    // Duplicates are found after trimming, so " Ta" clashes with "Ta".
    EXPECT_THROW(planBatch({"Ta", "Rh", " Ta"}, InputFill{}), HeaderError);
}

TEST(ProcessBlock, EveryRowOnItsOwnInOrder) {
    const BatchPlan plan = planBatch({"station", "Ta", "Rh"}, InputFill{});
    RowBlock block = blockOf(
        {
            {"A", "20", "50"},
            {"B", "20", "150"},
            {"C", "12abc", "50"},
            {"D", "-237.3", "50"},
            {"E", "20"},
            {"F", "20", "50", "extra"},
            {"\"G\"", " 15 ", "60"},
            {"H", "", "50"},
            {"I"},
        },
        RecordFault::StrayQuote);
    // processBlock writes one output line per row into block.out and counts the failures. A
    // failing row does not stop the rows after it.
    processBlock(plan, block);

    CalcState a;
    copyInputs(defaultInputs(), a);
    a.Ta = 20;
    a.Rh = 50;
    CalcState g;
    copyInputs(defaultInputs(), g);
    // A failed row leaves all twelve derived cells empty and gives its reason as the status.
    const std::string none = ",,,,,,,,,,,,";
    const std::vector<std::string> expected = {
        "A,20,50," + derivedCells(a) + "ok",
        "B,20,150," + none + "\"Rh: \"\"150\"\" is refused (accepted: 0 <= x <= 100)\"",
        "C,12abc,50," + none + "\"Ta: \"\"12abc\"\" is not a number (accepted: any number)\"",
        "D,-237.3,50," + none + "浮動小数点ｴﾗｰ: ｾﾞﾛによる除算.",
        "E,20,," + none + "\"2 cells, the header has 3\"",
        "F,20,50," + none + "\"4 cells, the header has 3\"",
        "\"\"\"G\"\"\", 15 ,60," + derivedCells(g) + "ok",
        "H,,50," + none + "\"Ta: \"\"\"\" is not a number (accepted: any number)\"",
        "I,,," + none +
            "broken quoting (a quote inside an unquoted cell or text after a closing "
            "quote)",
    };
    EXPECT_EQ(lines(block.out), expected);
    // By why: E, F and I are broken records, B, C and H refused inputs, D a calculation.
    EXPECT_EQ(block.failures.record, 3u);
    EXPECT_EQ(block.failures.input, 3u);
    EXPECT_EQ(block.failures.calculation, 1u);
}

// Rows split from lines are written from the line's own text: the same
// output as rows read cell by cell, short, long and empty ones included.
TEST(ProcessBlock, SplitLinesGiveTheSameRows) {
    const BatchPlan plan = planBatch({"station", "Ta", "Rh"}, InputFill{});
    // The lines cover a short row, a long one, an all-empty row ending in CR LF, a one-cell row,
    // blanks around cells and a row of two empty cells.
    const std::string text = "A,20,50\nE,20\nF,20,50,extra,more\n,,\r\nI\n , 15 ,60 \n,\n";
    RowBlock read = readRecords(text);
    RowBlock split;
    split.cells = text;
    split.unsplit = true;
    split.splitLines();
    ASSERT_EQ(split.rows(), 7u);
    processBlock(plan, read);
    processBlock(plan, split);
    EXPECT_EQ(split.out, read.out);
    // A long row echoes only the header's three columns, and a short row is padded with empty
    // cells, just as in the cell-by-cell path.
    EXPECT_EQ(lines(split.out)[2].rfind("F,20,50,", 0), 0u);
    EXPECT_EQ(lines(split.out)[4].rfind("I,,,", 0), 0u);
}

TEST(ProcessBlock, RowsStartFromTheFilledInputs) {
    InputFill fill;
    fill.values.Beta = 0.0;  // no evaporation: LE 0, Bowen -999
    const BatchPlan plan = planBatch({"Ta"}, fill);
    RowBlock block = blockOf({{"15"}});
    processBlock(plan, block);
    CalcState expected;
    copyInputs(fill.values, expected);
    // The row starts from fill.values rather than the defaults, so Beta 0 carries into the
    // calculation. The last two derived cells, Bowen and Evap, come out as -999 and 0.
    EXPECT_EQ(block.out, "15," + derivedCells(expected) + "ok\n");
    EXPECT_NE(block.out.find(",-999,0,ok"), std::string::npos);
}

TEST(ProcessBlock, DiagnosticsAddTheSearchFigures) {
    // The third argument adds passes and imbalance columns just before the status.
    const BatchPlan plan = planBatch({"Ta"}, InputFill{}, true);
    EXPECT_EQ(plan.outputHeader,
              "Ta,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,passes,imbalance,status\n");
    RowBlock block = blockOf({{"15"}, {"-237.3"}});
    processBlock(plan, block);
    CalcState state;
    copyInputs(defaultInputs(), state);
    SolveStats solve;
    calculateState(state, &solve);
    // The default inputs take 26 passes, and the batch must report that same count and the same
    // imbalance.
    EXPECT_EQ(solve.passes, 26);
    EXPECT_EQ(lines(block.out),
              (std::vector<std::string>{
                  "15," + derivedCells(state) + "26," + formatShortest(solve.imbalance) + ",ok",
                  "-237.3,,,,,,,,,,,,,,,浮動小数点ｴﾗｰ: ｾﾞﾛによる除算."}));
}

}  // namespace
}  // namespace valdenta::batch
