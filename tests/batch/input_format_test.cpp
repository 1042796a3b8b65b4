/*
 * Tests of how the start of an input is read and judged. readStart pulls pieces from a reader only
 * until the first label is decided either way, and isDownload judges that start, or follows the
 * format that was chosen. OpenPipe plays a pipe that may never close, so a read that readStart did
 * not need fails the test.
 */
#include "batch/input_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/cp932.h"

namespace valdenta::batch {
namespace {

/// Pieces of an input on a pipe that stays open: a read past the last piece
/// would wait for ever, so it fails the test.
struct OpenPipe {
    std::vector<std::string> pieces;
    // Counts every call, including those past the last piece, so each case can check how many
    // reads readStart made.
    std::size_t reads = 0;
    bool ends = false;  ///< the writer closed the pipe after the last piece

    std::string_view operator()() {
        // Pieces go out in order. After the last one an empty view stands for the end of input,
        // which only a closed pipe can give without blocking.
        if (reads < pieces.size()) return pieces[reads++];
        if (!ends) ADD_FAILURE() << "read waits on an open pipe after " << reads << " pieces";
        ++reads;
        return {};
    }
};

// One-byte pieces make readStart decide from reads that stop anywhere inside the label.
std::vector<std::string> bytesOf(const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text) pieces.emplace_back(1, c);
    return pieces;
}

TEST(InputFormat, ReadsNoFurtherThanTheFirstLabelDecides) {
    const std::string label = toCp932("ダウンロードした時刻");
    struct Case {
        const char* name;
        OpenPipe pipe;
        std::string start;
        std::size_t reads;
    };
    // "CSV a byte at a time" stops after 'T', which already rules the label out. The label fed
    // bytewise takes exactly label.size() reads, so the text after it is never asked for. A cut
    // label on a closed pipe takes 2 reads: its 4 bytes, then the empty end.
    Case cases[] = {
        {"CSV in one piece", {{"Ta,Rh\n20,50\n"}}, "Ta,Rh\n20,50\n", 1},
        {"CSV a byte at a time", {bytesOf("Ta,Rh\n")}, "T", 1},
        {"the label a byte at a time", {bytesOf(label + toCp932("：2024"))}, label, label.size()},
        {"the label in UTF-8 after a BOM",
         {{"\xEF\xBB\xBF", "ダウンロードした時刻：2024/08/01\n"}},
         "\xEF\xBB\xBFダウンロードした時刻：2024/08/01\n",
         2},
        {"a start of the label, then the end",
         {.pieces = {label.substr(0, 4)}, .ends = true},
         label.substr(0, 4),
         2},
        {"empty input", {.pieces = {}, .ends = true}, "", 1},
    };
    for (Case& c : cases) {
        // std::ref hands readStart this pipe itself, so the reads counted here are the ones it
        // made.
        const std::string start = readStart(std::ref(c.pipe));
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(c.pipe.reads, c.reads) << c.name;
    }
}

// Auto judges by the start alone, so a cut label is not a download. Jma and Csv answer the same
// whatever the text.
TEST(InputFormat, AutoGoesByTheStartAndTheOthersAreAsked) {
    const std::string download = toCp932("ダウンロードした時刻：2024/08/01\n");
    EXPECT_TRUE(isDownload(InputFormat::Auto, download));
    EXPECT_FALSE(isDownload(InputFormat::Auto, "Ta,Rh\n"));
    EXPECT_FALSE(isDownload(InputFormat::Auto, download.substr(0, 4)));
    EXPECT_TRUE(isDownload(InputFormat::Jma, "Ta,Rh\n"));
    EXPECT_FALSE(isDownload(InputFormat::Csv, download));
}

}  // namespace
}  // namespace valdenta::batch
