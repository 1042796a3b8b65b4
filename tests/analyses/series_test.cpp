// The time series: rows computed as batch computes them, times, daily sums.

#include "analyses/series.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>

#include "calculator/calculator.h"
#include "calculator/display.h"
#include "calculator/input_text.h"
#include "formulas/errors.h"
#include "formulas/matherr.h"
#include "weather/jma_rows.h"

namespace valdenta::batch {
namespace {

// Reinterprets the double as its 64-bit pattern, so EXPECT_EQ compares exactly: -0 differs from
// +0, and a NaN equals only the same NaN bit pattern.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Two rows that fail: a refused humidity and a saturation vapour pressure
// that divides by zero (Ta = -237.3 makes T + 237.3 zero).
const char* const kCsv =
    "time,Ta,Rh,U,Sd,note\n"
    "2024-07-01T00:00,21.6,91.2,0.3,0,night\n"
    "2024-07-01T01:00,19.9,150,0.3,0,bad humidity\n"
    "2024-07-01T02:00,-237.3,50,1,0,\"fault, quoted\"\n"
    "2024-07-01T03:00,25.5,60,2.5,400,\n"
    "2024-07-02T00:00,26,55,3,800,\n";

// Stands for the window's inputs: every slot is marked given, over InputFill's own values, with
// Albedo 0.2 and G 12.5 set apart from them.
InputFill windowFill() {
    InputFill fill;
    fill.values.Albedo = 0.2;
    fill.values.G = 12.5;
    // Marking every slot given lets any input that a header lacks take its value from fill.values.
    fill.given.fill(true);
    return fill;
}

// Checks one SeriesRun two ways: its output must equal what the batch pipeline (readRecords,
// planBatch, processBlock) writes for the same text, and each kept row must equal a
// HeadlessCalculator run on that row's inputs.
TEST(SeriesRun, RowsAreCalculateOfTheirInputsAndTheOutputIsBatchs) {
    SeriesRun run(kCsv, windowFill());
    ASSERT_TRUE(run.hasTimeColumn());
    std::atomic<std::uint64_t> done{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(run.compute(done, cancel));
    EXPECT_EQ(run.rowCount(), 5u);
    // Data rows 2 (Rh 150) and 3 (Ta -237.3) fail, and failures()[1].row is 3, so row numbers
    // count data rows from 1.
    EXPECT_EQ(run.failedRows(), 2u);
    ASSERT_EQ(run.failures().size(), 2u);
    EXPECT_EQ(run.failures()[1].row, 3u);

    // What batch writes for the same text and fill.
    const RowBlock records = readRecords(kCsv);
    std::vector<std::string> header;
    // Record 0 of the parsed text is the header; its cells become the names that planBatch matches
    // against the inputs.
    for (std::size_t c = 0; c < records.cellCount(0); ++c) header.emplace_back(records.cell(0, c));
    const BatchPlan plan = planBatch(header, windowFill());
    RowBlock block;
    // Every data record goes into one block with the fault that readRecords found for it, as a
    // batch reader would hand it over.
    for (std::size_t r = 1; r < records.rows(); ++r) {
        for (std::size_t c = 0; c < records.cellCount(r); ++c) block.addCell(records.cell(r, c));
        block.endRow(records.rowFaults[r]);
    }
    {
        // This guard's scope is kept to processBlock alone; the reference runs below have a second
        // guard of their own.
        const QuietMathErrorsHere quiet;
        processBlock(plan, block);
    }
    // The run's whole output must be byte for byte the plan's header followed by the block's
    // computed lines.
    EXPECT_EQ(run.outputCsv(), plan.outputHeader + block.out);

    const QuietMathErrorsHere quiet;
    // Rebuilds each row's inputs on a fresh calculator: the fill values first, then every input
    // that is a column takes that row's cell.
    for (const SeriesRow& row : run.rows()) {
        HeadlessCalculator hc;
        copyInputs(windowFill().values, hc.calc.state());
        for (const InputField& field : kInputFields) {
            const std::size_t c =
                std::find(header.begin(), header.end(), field.name) - header.begin();
            // When the find misses, c equals header.size(), so the input is no column and keeps
            // the fill value.
            if (c < header.size()) {
                hc.calc.state().*field.value = *wholeNumber(records.cell(row.row, c));
            }
        }
        const CalcState inputs = hc.calc.state();
        bool failed = false;
        try {
            hc.calc.calculate();
        } catch (const CommandError&) {
            failed = true;
        }
        // Rh 150 is refused by the series before any calculation, so a row is expected to be ok
        // only if it was neither refused nor failed in calculate.
        const bool refused = inputs.Rh > 100;
        EXPECT_EQ(row.ok(), !failed && !refused) << row.row << " " << row.problem;
        // A failed row carries only its problem text; it has no computed values to compare.
        if (!row.ok()) continue;
        const CalcState& s = hc.calc.state();
        // Inputs are compared with the copy taken before calculate, because the calculator's
        // refresh rounds the inputs afterwards while the derived values stay as computed.
        EXPECT_EQ(bits(row.Ta), bits(inputs.Ta));
        EXPECT_EQ(bits(row.G), bits(inputs.G));
        EXPECT_EQ(bits(row.Ts), bits(s.Ts));
        EXPECT_EQ(bits(row.Rn), bits(s.Rn));
        EXPECT_EQ(bits(row.H), bits(s.H));
        EXPECT_EQ(bits(row.LE), bits(s.LE));
    }
    // The whole CSV is one station, so rows() holds all five rows and index 1 is data row 2. Its
    // message quotes the cell and the accepted range.
    EXPECT_EQ(run.rows()[1].problem, "Rh: \"150\" is refused (accepted: 0 <= x <= 100)");
    // This is the calculator's message for the Ta -237.3 row, ending in a period, as the sweep's
    // problem texts do.
    EXPECT_EQ(run.rows()[2].problem, "浮動小数点ｴﾗｰ: ｾﾞﾛによる除算.");
    // timeText keeps the time cell exactly as written.
    EXPECT_EQ(run.rows()[4].timeText, "2024-07-02T00:00");
}

// The dialog and the chart of batch's output read a column headed 気温(℃)
// as they read one headed Ta.
TEST(SeriesRun, JapaneseLabelsAreReadAsTheNames) {
    // The same two data lines go under two headers: the names Ta, Rh, G and their labels.
    const std::string rows = "2024-07-01T00:00,20,50,10\n2024-07-01T01:00,22,40,-5\n";
    SeriesRun named("time,Ta,Rh,G\n" + rows, windowFill());
    SeriesRun labelled("time,気温(℃),相対湿度（％）,地中伝導熱\n" + rows, windowFill());
    std::atomic<std::uint64_t> done{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(named.compute(done, cancel));
    ASSERT_TRUE(labelled.compute(done, cancel));
    ASSERT_EQ(labelled.rows().size(), 2u);
    // The labelled run's output is read back with an empty InputMemory, so every value compared
    // below comes from the file itself.
    const std::vector<SeriesRow> written = readBatchOutput(labelled.outputCsv(), InputMemory{});
    ASSERT_EQ(written.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const SeriesRow& expected = named.rows()[i];
        // Both the row kept in memory and the row read back from the output must match the run
        // whose header used the names.
        for (const SeriesRow* row : {&labelled.rows()[i], &written[i]}) {
            EXPECT_TRUE(row->ok()) << row->problem;
            // Ta and G are taken straight from the cells (20/22 and 10/-5), so exact equality
            // holds.
            EXPECT_EQ(row->Ta, i == 0 ? 20 : 22);
            EXPECT_EQ(row->G, i == 0 ? 10 : -5);
            EXPECT_EQ(bits(row->Ts), bits(expected.Ts));
            EXPECT_EQ(bits(row->LE), bits(expected.LE));
        }
    }
}

// Rows of stations A and B alternate. rows() keeps only the first station met (A) for the charts,
// while rowCount and the output CSV cover all four rows.
TEST(SeriesRun, AChartTakesTheFirstStationsRows) {
    SeriesRun run(
        "time,station,Ta\n2024-07-01T00:00,A,20\n2024-07-01T00:00,B,25\n"
        "2024-07-01T01:00,A,21\n2024-07-01T01:00,B,26\n",
        InputFill{});
    std::atomic<std::uint64_t> done{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(run.compute(done, cancel));
    EXPECT_EQ(run.stationCount(), 2u);
    EXPECT_EQ(run.rowCount(), 4u);
    const std::vector<SeriesRow>& first = run.rows();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].Ta, 20);
    EXPECT_EQ(first[1].Ta, 21);
    EXPECT_EQ(first[1].station, "A");
    // Index 3 of the full output is B's second row, so the output keeps the input order across
    // stations.
    EXPECT_EQ(readBatchOutput(run.outputCsv(), InputMemory{})[3].station, "B");
    // kCsv has no station column, which counts as one station.
    SeriesRun single(kCsv, windowFill());
    single.compute(done, cancel);
    EXPECT_EQ(single.stationCount(), 1u);
}

// The download is read and computed as batch reads it; only the inputs it
// lacks take the window's values, a missing reading fails its row.
TEST(SeriesRun, TheAgencysDownloadAsBatchComputesIt) {
    // Read in binary so that the download's line ends and bytes reach the reader unchanged.
    std::ifstream in(VALDENTA_EXAMPLES "/jma-hourly-2024-08.csv", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(text.empty());
    InputFill fill;
    // Ta 12345 is a sentinel: Ta is observed in the download, so no ok row may carry it. G is not
    // observed, so every ok row must carry 7.5.
    fill.values.Ta = 12345;
    fill.values.G = 7.5;
    fill.given.fill(true);
    SeriesRun run(text, fill);
    ASSERT_TRUE(run.isDownload());
    // filledInputs names, in this order, the inputs the download lacks, which therefore take the
    // fill's values.
    EXPECT_EQ(run.filledInputs(),
              (std::vector<std::string_view>{"Albedo", "Ch", "Beta", "Ld", "G"}));
    std::atomic<std::uint64_t> done{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(run.compute(done, cancel));
    // 31 × 24 = 744 hourly rows, one for each hour of a 31-day month, and all of them kept, since
    // every row has the same station.
    EXPECT_EQ(run.rows().size(), 31u * 24u);
    EXPECT_EQ(run.rowCount(), 31u * 24u);

    // What batch writes: the same plan and blocks of the data lines.
    JmaHeaderLines header;
    // feed consumes the header lines and returns how many bytes they took; the data lines start at
    // that offset.
    const std::size_t taken = header.feed(text);
    InputFill supplied = fill;
    // The observed inputs are marked not given, so planJma takes them from the download's columns
    // rather than from the fill.
    for (const char* observed : {"Ta", "Rh", "U", "P", "Sd"}) {
        supplied.given[slotOf(inputFieldNamed(observed)->id)] = false;
    }
    const JmaPlan plan = planJma(header.lines(), supplied, JmaOptions{});
    RowBlock block;
    std::string rest = text.substr(taken);
    // Splits the data into lines, drops a trailing CR and skips empty lines. Each whole line goes
    // into the block as one cell, to be split by processJmaBlock.
    for (std::size_t at = 0; at < rest.size();) {
        std::size_t end = rest.find('\n', at);
        end = end == std::string::npos ? rest.size() : end;
        std::string line = rest.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            block.addCell(line);
            block.endRow(RecordFault::None);
        }
        // Steps past the newline; on the last line end is rest.size(), so at passes the end and
        // the loop stops.
        at = end + 1;
    }
    processJmaBlock(plan, block);
    EXPECT_EQ(run.outputCsv(), plan.outputHeader + block.out);

    std::size_t failed = 0;
    for (const SeriesRow& row : run.rows()) {
        // Every row of the download must have a parsed time and the same station as the first row.
        ASSERT_TRUE(row.time) << row.timeText;
        EXPECT_EQ(row.station, run.rows().front().station);
        if (row.ok()) {
            EXPECT_NE(row.Ta, 12345);
            EXPECT_EQ(row.G, 7.5);
        } else {
            ++failed;
        }
    }
    // The count of rows that are not ok must equal the failures the run reports.
    EXPECT_EQ(failed, run.failedRows());
}

// 5000 rows under a Ta-only header, so there is no time column. With cancel already set, compute
// returns false before counting a single row.
TEST(SeriesRun, CancelStopsEarly) {
    std::string csv = "Ta\n";
    for (int i = 0; i < 5000; ++i) csv += "20\n";
    SeriesRun run(csv, InputFill{});
    EXPECT_FALSE(run.hasTimeColumn());
    std::atomic<std::uint64_t> done{0};
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(run.compute(done, cancel));
    EXPECT_EQ(run.rowCount(), 0u);
}

// As batch without --set: the window's inputs only stand in for the inputs
// a header lacks, never for all of them.
TEST(SeriesRun, TextsThatAreNoBatchInputAreRefused) {
    // Empty text fails with a runtime_error, and a header naming Ta twice fails with a
    // HeaderError.
    EXPECT_THROW(SeriesRun("", windowFill()), std::runtime_error);
    EXPECT_THROW(SeriesRun("Ta,Ta\n1,2\n", windowFill()), HeaderError);
    static constexpr char kProgram[] =
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\n\x03\0>\0";  // an executable's start
    // Unknown columns, a time and note header with no inputs, and the bytes of kProgram each name
    // no input. The window's fill must not stand in for all inputs, so each is refused with that
    // message.
    for (const std::string& text : {std::string("a,b\n1,2\n"), std::string("time,note\n"),
                                    std::string(kProgram, sizeof kProgram - 1)}) {
        try {
            SeriesRun run(text, windowFill());
            // Reaching this line means the constructor accepted a text it should refuse.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const HeaderError& e) {
            EXPECT_TRUE(
                std::string_view(e.what()).starts_with("no column of the header names an input"))
                << e.what();
        }
    }
}

/// Hands out `text` a few bytes at a time, counting what it gave.
struct TrickleSource {
    std::string text;
    std::size_t given = 0;

    // The lambda captures this, so the TrickleSource must outlive the SeriesRun that reads from
    // it.
    ByteSource source() {
        return [this](char* buffer, std::size_t size) {
            // Each call hands out at most 4093 bytes, so pieces end at arbitrary points inside
            // cells. Once all of text is given, n is 0, which ends the input.
            const std::size_t n = std::min({size, text.size() - given, std::size_t{4093}});
            std::copy_n(text.data() + given, n, buffer);
            given += n;
            return n;
        };
    }
};

// Wherever the first piece read ends, in the header or in any cell of the
// rows after it, the rows are those of the whole text.
TEST(SeriesRun, RecordsAcrossThePiecesAreWhole) {
    // The whole text read at once is the reference for every cut point below.
    const std::string text = kCsv;
    SeriesRun whole(text, windowFill());
    std::atomic<std::uint64_t> read{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(whole.compute(read, cancel));
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        std::size_t given = 0;
        SeriesRun run(
            [&](char* buffer, std::size_t size) {
                // While given < cut, reads stop at cut, so the first piece is exactly the first
                // cut bytes. For example, with cut 5 the first call returns "time," and the next
                // call returns everything else.
                const std::size_t end = given < cut ? cut : text.size();
                const std::size_t n = std::min(size, end - given);
                std::copy_n(text.data() + given, n, buffer);
                given += n;
                return n;
            },
            windowFill());
        ASSERT_TRUE(run.compute(read, cancel));
        // For every first-piece length from 1 byte up to size-1, the output must be identical.
        EXPECT_EQ(run.outputCsv(), whole.outputCsv()) << "first piece of " << cut << " bytes";
    }
}

// Ten years of hourly rows: the header alone is read before compute(), the
// rows then piece by piece; what is kept for the charts stays bounded, yet
// holds each value's extremes, the first and last time and the gaps, and the
// daily sums are those of every row.
TEST(SeriesRun, ReadsPieceByPieceAndKeepsOnlyWhatTheChartsNeed) {
    // The header line "time,Ta,Sd\n" is 11 bytes; the rows are appended after it below.
    TrickleSource file{"time,Ta,Sd\n"};
    const std::size_t header = file.text.size();
    // The start in seconds is 19358 days × 86400.
    const std::int64_t start = 19358 * kSecondsPerDay;  // 2023-01-01
    // 87600 hourly rows, more than ChartRows::kMaxChartRows, so the run has to thin what it keeps.
    constexpr int kRows = 24 * 3650;
    // The time cells written from the days since 1970 (the inverse of the
    // reader's calendar).
    for (int i = 0; i < kRows; ++i) {
        const std::int64_t t = start + static_cast<std::int64_t>(i) * 3600;
        const std::int64_t days = t / kSecondsPerDay;
        // Converts days since 1970 to a year, month and day. The count is shifted so that eras of
        // 400 years (146097 days) start on the first of March, and then turned back to
        // January-based months. Trace for days 0: z 719468, era 4, doe 135080, yoe 369, doy 306,
        // mp 10, d 1, m 1, y 1970.
        const std::int64_t z = days + 719468;
        const std::int64_t era = z / 146097;
        const std::int64_t doe = z - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
        // Months 1 and 2 belong to the March-based year before, hence the +1.
        const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        // Row 60001 fails: T + 237.3 is zero.
        const double ta = i == 50001   ? 45.5
                          : i == 70003 ? -30.25
                          : i == 60000 ? -237.3
                                       : 10.0 + (i % 24) * 0.5;
        char line[80];
        std::snprintf(line, sizeof line, "%04lld-%02lld-%02lldT%02d:00,%s,%s\n",
                      static_cast<long long>(y), static_cast<long long>(m),
                      static_cast<long long>(d), i % 24, formatShortest(ta).c_str(),
                      i % 24 < 6 ? "0" : "400");
        file.text += line;
    }
    // Only the header is read in the constructor; the rows are read during compute.
    SeriesRun run(file.source(), windowFill());
    const std::size_t beforeCompute = file.given;
    // Before compute, at most one piece (4093 bytes) beyond the header may have been taken.
    EXPECT_LT(beforeCompute, header + 4093);
    std::atomic<std::uint64_t> read{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(run.compute(read, cancel));
    EXPECT_EQ(file.given, file.text.size());
    // read counts only the bytes taken during compute, so it excludes what the constructor
    // consumed.
    EXPECT_EQ(read.load(), file.text.size() - beforeCompute);
    EXPECT_EQ(run.rowCount(), static_cast<std::uint64_t>(kRows));
    EXPECT_EQ(run.failedRows(), 1u);

    // The full output holds every row. Consecutive times exactly 3600 s apart show that no record
    // was split or lost where a piece ended.
    const std::vector<SeriesRow> all = readBatchOutput(run.outputCsv(), windowFill().values);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {  // no record is broken where a piece ends
        ASSERT_EQ(all[i].time, start + static_cast<std::int64_t>(i) * 3600) << i;
    }
    const std::vector<SeriesRow>& kept = run.rows();
    // The kept rows stay bounded but still number in the thousands, enough for a chart.
    EXPECT_LE(kept.size(), ChartRows::kMaxChartRows);
    EXPECT_GT(kept.size(), 4000u);
    EXPECT_EQ(kept.front().time, all.front().time);
    EXPECT_EQ(kept.back().time, all.back().time);
    // The failing row must be kept so the charts can show it.
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                            [](const SeriesRow& r) { return !r.ok() && r.row == 60001; }));
    for (double SeriesRow::*value :
         {&SeriesRow::Ta, &SeriesRow::Ts, &SeriesRow::H, &SeriesRow::LE, &SeriesRow::Rn}) {
        const auto extremes = [value](const std::vector<SeriesRow>& rows) {
            // Sentinels beyond any computed value, so that the first ok row sets both bounds.
            double low = 1e300, high = -1e300;
            for (const SeriesRow& r : rows) {
                if (!r.ok()) continue;
                low = std::min(low, r.*value);
                high = std::max(high, r.*value);
            }
            return std::pair(low, high);
        };
        // Thinning must keep each value's lowest and highest ok row, so the extremes over the kept
        // rows equal those over all rows.
        EXPECT_EQ(extremes(kept), extremes(all));
    }
    for (const SeriesRow& row : kept) {
        // row.row counts from 1, so it indexes all[] one lower.
        const SeriesRow& same = all[row.row - 1];
        EXPECT_EQ(row.time, same.time);
        EXPECT_EQ(bits(row.Ts), bits(same.Ts));
    }
    // The run builds its sums while streaming; they must match dailySums over every row in day,
    // bits and row count.
    const std::vector<DailySum> sums = dailySums(all);
    // The first row, at midnight, ends the day before.
    ASSERT_EQ(run.sums().size(), 3651u);
    ASSERT_EQ(run.sums().size(), sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        EXPECT_EQ(run.sums()[i].day, sums[i].day);
        EXPECT_EQ(bits(run.sums()[i].LE), bits(sums[i].LE));
        EXPECT_EQ(run.sums()[i].rows, sums[i].rows);
    }
}

// Reading outputCsv back with the window's values must reproduce each row's problem, time and
// computed values bit for bit.
TEST(BatchOutput, ReadsBackWhatTheRunComputedBitForBit) {
    SeriesRun run(kCsv, windowFill());
    std::atomic<std::uint64_t> done{0};
    const std::atomic<bool> cancel{false};
    run.compute(done, cancel);
    const std::vector<SeriesRow> back = readBatchOutput(run.outputCsv(), windowFill().values);
    ASSERT_EQ(back.size(), run.rows().size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        const SeriesRow& a = run.rows()[i];
        const SeriesRow& b = back[i];
        EXPECT_EQ(a.problem, b.problem);
        EXPECT_EQ(a.time, b.time);
        if (!a.ok()) continue;
        for (double SeriesRow::*m : {&SeriesRow::Ta, &SeriesRow::G, &SeriesRow::Ts, &SeriesRow::Rn,
                                     &SeriesRow::H, &SeriesRow::LE}) {
            EXPECT_EQ(bits(a.*m), bits(b.*m)) << i;
        }
    }
    // An output without the computed columns, or without the inputs they came from, cannot be read
    // back and throws.
    EXPECT_THROW(readBatchOutput("time,Ta\n", InputMemory{}), std::runtime_error);
    EXPECT_THROW(readBatchOutput("time,Ts,status\n", InputMemory{}), std::runtime_error);
}

// parseWallTime returns seconds since 1970. A "+09:00" or "Z" suffix is accepted but does not
// shift the clock time. Hour 24:00 is accepted only as the next day's midnight. Impossible dates,
// mixed separators, trailing text and a time alone give no value.
TEST(WallTime, TextsOfTheUsualForms) {
    // Day 19905 × 86400 is the midnight of the date used in the cases.
    const std::int64_t day = 19905 * kSecondsPerDay;  // 2024-07-01
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"2024-07-01T13:00", day + 13 * 3600},
        {"2024-07-01 13:00:30", day + 13 * 3600 + 30},
        {"2024/7/1 1:00", day + 3600},
        {"2024-07-01", day},
        {"2024-07-01T09:00+09:00", day + 9 * 3600},
        {"2024-07-01T09:00Z", day + 9 * 3600},
        {"2024-06-30T24:00", day},
        {"1970-01-01T00:00", 0},
        {"1969-12-31T23:00", -3600},
        {"2024-02-29", 19782 * kSecondsPerDay},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-07-01T24:30", std::nullopt},
        {"2024-07-01T13:60", std::nullopt},
        {"2024-07-01x", std::nullopt},
        {"2024-07/01", std::nullopt},
        {"", std::nullopt},
        {"13:00", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseWallTime(c.text), c.seconds) << c.text;
    }
}

// Rn, H, LE and G are 4, 1, 2 and 1 times flux, so each sum shows which column it came from. The
// clock-time text keeps a row at midnight from counting as a date alone.
SeriesRow fluxRow(std::int64_t time, double flux) {
    SeriesRow row;
    row.time = time;
    row.timeText = "hh:mm";  // a clock time, not a date alone
    row.Rn = 4 * flux;
    row.H = flux;
    row.LE = 2 * flux;
    row.G = flux;
    return row;
}

// 48 hourly rows, ending at hours 1 through 48 after day 19905 starts: 100 W on the first day and
// 50 W on the second.
TEST(DailySums, EachRowCountsForItsStepFromThePreviousAndTheDayItEnds) {
    std::vector<SeriesRow> rows;
    const std::int64_t day = 19905 * kSecondsPerDay;
    // Hours that end at 01:00 .. 24:00 of the first day and of the second.
    for (int hour = 1; hour <= 48; ++hour) {
        rows.push_back(fluxRow(day + hour * 3600, hour <= 24 ? 100.0 : 50.0));
    }
    // Index 30 ends at hour 31, on the second day.
    rows[30].problem = "failed";                       // not counted
    // Indices 40–42 (hours 41–43) go, so the second day keeps 24 − 1 − 3 = 20 counted rows.
    rows.erase(rows.begin() + 40, rows.begin() + 43);  // a gap of three hours
    // A default SeriesRow has no time.
    rows.push_back(SeriesRow{});                       // no time: not counted
    const std::vector<DailySum> sums = dailySums(rows);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].day, 19905);
    EXPECT_EQ(sums[0].rows, 24u);
    // 24 rows × 3600 s × 100 W = 8.64 MJ, which the sum reports in MJ by dividing joules by 1e6.
    EXPECT_NEAR(sums[0].H, 100.0 * 86400 / 1e6, 1e-9);
    EXPECT_NEAR(sums[0].LE, 2 * 100.0 * 86400 / 1e6, 1e-9);
    EXPECT_NEAR(sums[0].Rn, 4 * 100.0 * 86400 / 1e6, 1e-9);
    EXPECT_EQ(sums[1].day, 19906);
    EXPECT_EQ(sums[1].rows, 20u);
    // 20 rows × 3600 s × 50 W = 3.6 MJ; the row after the gap is counted for one hour, not four.
    EXPECT_NEAR(sums[1].G, 50.0 * 20 * 3600 / 1e6, 1e-9);
    // A single row gives no step between rows, so it yields no sums.
    EXPECT_TRUE(dailySums({fluxRow(day, 1.0)}).empty());  // no step to go by

    // Days before 1970: the hour that ends at midnight is the day before's.
    const std::vector<DailySum> around1970 =
        dailySums({fluxRow(-7200, 1.0), fluxRow(-3600, 1.0), fluxRow(0, 1.0), fluxRow(3600, 1.0)});
    ASSERT_EQ(around1970.size(), 2u);
    // Days are floored: the rows ending at -7200, -3600 and 0 all fall in day -1, and only the row
    // ending at 3600 falls in day 0.
    EXPECT_EQ(around1970[0].day, -1);
    EXPECT_EQ(around1970[0].rows, 3u);
    EXPECT_EQ(around1970[1].day, 0);
    EXPECT_EQ(around1970[1].rows, 1u);

    // Daily rows, a date alone each: every row is its own day.
    SeriesRow first = fluxRow(day, 1.0), second = fluxRow(day + kSecondsPerDay, 1.0);
    // With date-only texts, the row at day 19905's midnight counts for day 19905 itself, not for
    // the day before.
    first.timeText = "2024-07-01";
    second.timeText = "2024-07-02";
    const std::vector<DailySum> days = dailySums({first, second});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, 19905);
    EXPECT_EQ(days[1].day, 19906);
}

}  // namespace
}  // namespace valdenta::batch
