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

#include "batch/run.h"
#include "batch/series.h"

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

Written runAutomatic(const fs::path& dir, std::size_t blockRows, unsigned threads,
                     const std::string& input = kAutomatic) {
    BatchSettings settings;
    settings.input = input;
    settings.output = (dir / "out.csv").string();
    settings.daily = (dir / "days.csv").string();
    settings.threads = threads;
    settings.blockRows = blockRows;
    for (const auto& [name, value] : {std::pair{"Albedo", 0.2}, {"Ch", 0.005}, {"Beta", 0.3}}) {
        const auto slot = static_cast<std::size_t>(inputFieldNamed(name) - kInputFields.data());
        settings.fill.values.*kInputValues[slot].memory = value;
        settings.fill.given[slot] = true;
    }
    settings.jma.elevation = 22;
    settings.jma.ldFromSunshine = true;
    settings.jma.estimates.site = Site{36.245, 139.543, 22};
    settings.jma.estimates.sdFromSunshine = true;
    settings.jma.estimates.groundFraction = GroundFraction{};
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

    InputFill fill;
    for (const auto& [name, value] : {std::pair{"Albedo", 0.2}, {"Ch", 0.005}, {"Beta", 0.3}}) {
        const auto slot = static_cast<std::size_t>(inputFieldNamed(name) - kInputFields.data());
        fill.values.*kInputValues[slot].memory = value;
        fill.given[slot] = true;
    }
    JmaOptions options;
    options.elevation = 22;
    options.ldFromSunshine = true;
    options.estimates.site = Site{36.245, 139.543, 22};
    options.estimates.sdFromSunshine = true;
    options.estimates.groundFraction = GroundFraction{};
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
