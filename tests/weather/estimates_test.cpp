// The estimates of the download's batch: the same rows whatever the blocks
// the input is cut into, since each station carries its evening into the night.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analyses/series.h"
#include "batch/run.h"
#include "calculator/schema.h"

namespace valdenta::batch {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Empty when the texts are equal, else the first line where they differ
/// (gtest's diff of two texts of megabytes would take the machine's memory).
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return {};
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const auto lineOf = [](const std::string& text, std::string::const_iterator at) {
        const std::size_t i = static_cast<std::size_t>(at - text.begin());
        const std::size_t start = text.rfind('\n', i == 0 ? 0 : i - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        return text.substr(from, text.find('\n', i) - from);
    };
    return lineOf(a, ia) + "\n  vs\n" + lineOf(b, ib);
}

struct Written {
    std::string rows, days;
};

const std::string kAutomatic = std::string(VALDENTA_JMA_FIXTURES) + "/automatic-2024-08.csv";

/// The automatic station's estimates, into `dir`/out.csv.
BatchSettings automaticSettings(const fs::path& dir, std::size_t blockRows, unsigned threads,
                                const std::string& input) {
    BatchSettings settings;
    settings.input = input;
    settings.output = (dir / "out.csv").string();
    settings.threads = threads;
    settings.recordsPerBlock = blockRows;
    for (const auto& [name, value] : {std::pair{"Albedo", 0.2}, {"Ch", 0.005}, {"Beta", 0.3}}) {
        const InputField& field = *inputFieldNamed(name);
        settings.fill.values.*field.memory = value;
        settings.fill.given[slotOf(field.id)] = true;
    }
    settings.jma.elevation = 22;
    settings.jma.ldFromSunshine = true;
    settings.jma.estimates.site = Site{36.245, 139.543, 22};
    settings.jma.estimates.sdFromSunshine = true;
    settings.jma.estimates.groundFraction = GroundFraction{};
    return settings;
}

Written runAutomatic(const fs::path& dir, std::size_t blockRows, unsigned threads,
                     const std::string& input = kAutomatic) {
    BatchSettings settings = automaticSettings(dir, blockRows, threads, input);
    settings.daily = (dir / "days.csv").string();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(runBatch(settings, err), kBatchAllRowsOk);
    std::fclose(err);
    return {readFile(dir / "out.csv"), readFile(dir / "days.csv")};
}

TEST(JmaEstimates, SameRowsWhateverTheBlocks) {
    std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-est.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const Written whole = runAutomatic(dir, 100000, 1);
    ASSERT_NE(whole.rows.find(",P;Sd;Ld;G,ok\n"), std::string::npos);
    // Blocks that end in the evening or the night: the next block's night
    // hours need the evening's Rs/Rso for ET0.
    for (const std::size_t blockRows : {7u, 30u, 40u}) {
        SCOPED_TRACE(blockRows);
        const Written cut = runAutomatic(dir, blockRows, 2);
        EXPECT_EQ(firstDifference(cut.rows, whole.rows), "");
        EXPECT_EQ(firstDifference(cut.days, whole.days), "");
    }
    fs::remove_all(dir);
}

/// The cells of each line of `csv`, split at commas (the outputs quote nothing).
std::vector<std::vector<std::string>> cellsOf(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string>& row = rows.emplace_back();
        const std::string line = csv.substr(start, end - start);
        for (std::size_t from = 0;;) {
            const std::size_t comma = line.find(',', from);
            row.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return rows;
}

TEST(JmaEstimates, PlainCsvOfTheDownloadsRowsGivesItsValues) {
    std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-est.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const auto download = cellsOf(runAutomatic(dir, 100000, 1).rows);
    // The download's first two days: time, Ta, Rh, U and the hour's sunshine.
    const std::string plain = std::string(VALDENTA_JMA_FIXTURES) + "/automatic-plain.csv";
    for (const auto& [blockRows, threads] : {std::pair{100000u, 1u}, {7u, 2u}, {30u, 0u}}) {
        SCOPED_TRACE(blockRows);
        const BatchSettings settings = automaticSettings(dir, blockRows, threads, plain);
        std::FILE* err = std::tmpfile();
        ASSERT_EQ(runBatch(settings, err), kBatchAllRowsOk);
        std::fclose(err);
        const auto rows = cellsOf(readFile(dir / "out.csv"));
        ASSERT_EQ(rows.size(), 49u);
        ASSERT_GT(download.size(), rows.size());
        std::size_t compared = 0;
        for (std::size_t column = 0; column < rows[0].size(); ++column) {
            const auto at = std::find(download[0].begin(), download[0].end(), rows[0][column]);
            if (at == download[0].end()) continue;
            const auto other = static_cast<std::size_t>(at - download[0].begin());
            for (std::size_t row = 1; row < rows.size(); ++row) {
                ASSERT_EQ(rows[row][column], download[row][other])
                    << rows[0][column] << " at " << rows[row][0];
            }
            ++compared;
        }
        // time, Ta, Rh, U, the twelve derived values, P, Sd, Ld, G, ET0, estimated, status
        EXPECT_EQ(compared, 23u);
        EXPECT_EQ(rows[1][rows[0].size() - 2], "P;Sd;Ld;G");
    }
    fs::remove_all(dir);
}

/// The estimate options of runAutomatic() for the time-series run.
std::pair<InputFill, JmaOptions> automaticOptions() {
    InputFill fill;
    for (const auto& [name, value] : {std::pair{"Albedo", 0.2}, {"Ch", 0.005}, {"Beta", 0.3}}) {
        const InputField& field = *inputFieldNamed(name);
        fill.values.*field.memory = value;
        fill.given[slotOf(field.id)] = true;
    }
    JmaOptions options;
    options.elevation = 22;
    options.ldFromSunshine = true;
    options.estimates.site = Site{36.245, 139.543, 22};
    options.estimates.sdFromSunshine = true;
    options.estimates.groundFraction = GroundFraction{};
    return {fill, options};
}

TEST(JmaEstimates, ChartDaysAreTheDailyTablesDays) {
    std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-est.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const auto table = cellsOf(runAutomatic(dir, 100000, 1).days);
    const auto [fill, options] = automaticOptions();
    SeriesRun run(readFile(kAutomatic), fill, options);
    std::atomic<std::uint64_t> bytes{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(run.compute(bytes, cancel));
    // August's 31 days; the hour that ends at 24:00 of the 31st is no day of September.
    const std::vector<DailySum>& sums = run.sums();
    ASSERT_EQ(table.size(), 32u);
    ASSERT_EQ(sums.size(), table.size() - 1);
    const std::int64_t august1 = 19936;  // days since 1970-01-01
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const std::vector<std::string>& day = table[i + 1];
        SCOPED_TRACE(day[0]);
        EXPECT_EQ(sums[i].day, august1 + static_cast<std::int64_t>(i));
        EXPECT_EQ(std::to_string(sums[i].rows), day[12]);  // hours_used
        EXPECT_NEAR(sums[i].LE, std::stod(day[8]), 1e-9);
        ASSERT_TRUE(sums[i].et0);
        EXPECT_NEAR(*sums[i].et0, std::stod(day[11]), 1e-9);
    }
    fs::remove_all(dir);
}

TEST(JmaEstimates, TimeSeriesRunWritesWhatBatchWrites) {
    std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-est.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // The month from its first 19:00 on, over and over: beyond the first
    // piece that the run reads, its blocks of 2048 lines end at any hour,
    // the night's included.
    const std::string month = readFile(kAutomatic);
    const auto afterLines = [&](int lines) {
        std::size_t end = 0;
        for (int line = 0; line < lines; ++line) end = month.find('\n', end) + 1;
        return end;
    };
    const std::string data = month.substr(afterLines(6 + 18));
    std::string text = month.substr(0, afterLines(6));
    while (text.size() < (std::size_t{3} << 20)) text += data;
    std::ofstream(dir / "long.csv", std::ios::binary) << text;
    const Written batch = runAutomatic(dir, 100000, 1, (dir / "long.csv").string());

    const auto [fill, options] = automaticOptions();
    SeriesRun run(text, fill, options);
    std::atomic<std::uint64_t> bytes{0};
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(run.compute(bytes, cancel));
    EXPECT_GT(run.rowCount(), 40000u);
    EXPECT_EQ(firstDifference(run.outputCsv(), batch.rows), "");
    EXPECT_EQ(run.estimates().Sd, run.rowCount());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace valdenta::batch
