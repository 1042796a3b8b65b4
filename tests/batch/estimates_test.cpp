// The estimates of the download's batch: the same rows whatever the blocks
// the input is cut into, since each station carries its evening into the night.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "batch/run.h"

namespace valdenta::batch {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Written {
    std::string rows, days;
};

Written runAutomatic(const fs::path& dir, std::size_t blockRows, unsigned threads) {
    BatchSettings settings;
    settings.input = std::string(VALDENTA_JMA_FIXTURES) + "/automatic-2024-08.csv";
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
        EXPECT_EQ(cut.rows, whole.rows);
        EXPECT_EQ(cut.days, whole.days);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace valdenta::batch
