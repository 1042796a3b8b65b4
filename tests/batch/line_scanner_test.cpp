/*
 * Tests of lineEndBits, which marks the CR and LF bytes of a 64-bit word, and linesEnd, which
 * finds where a block of whole lines ends. Fixed cases give the expected end directly. Random
 * cases compare linesEnd with linesEndByBytes, a plain byte-by-byte scan of the same rules.
 */
#include "batch/line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace valdenta::batch {
namespace {

// CR and LF each count as a line end, so CR LF is two ends ("CR LF is two ends" gives 4 for
// maxRows 2).
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

/// linesEnd() a byte at a time.
std::size_t linesEndByBytes(std::string_view text, std::size_t from, std::size_t maxBytes,
                            std::size_t maxRows, bool ended) {
    // The scan stops after maxBytes bytes, at the text's end, or at maxRows line ends, whichever
    // comes first. end lies just past the last line end found, and stays at from when there is
    // none.
    const std::size_t limit = std::min(text.size(), from + maxBytes);
    std::size_t end = from;
    std::size_t lineEnds = 0;
    for (std::size_t i = from; i < limit && lineEnds < maxRows; ++i) {
        if (isLineEnd(text[i])) {
            end = i + 1;
            ++lineEnds;
        }
    }
    // When the input has ended and the scan reached its end before filling the rows, the
    // unfinished last line joins the block: "abcdefghij" from 2 gives 10. When maxBytes stopped it
    // first, as with limit 5 in "a\nbcdefghijk", end stays at 2.
    if (ended && limit == text.size() && lineEnds < maxRows) end = text.size();
    return end;
}

// Every byte value in every place of the word, among bytes that differ from
// CR and LF by one bit or by the top bit, where a carry would leak.
TEST(LineScanner, MarksExactlyTheLineEndsOfAWord) {
    const char fill[] = {'\x0B', '\x0C', '\x8A', '\x8D', '\x00', '\xFF', '\x09', '\x0E'};
    for (int place = 0; place < 8; ++place) {
        for (int value = 0; value < 256; ++value) {
            unsigned char bytes[8];
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(fill[i]);
            // Only the byte at place changes, so all 256 values are tried in each of the 8 places:
            // 2048 words.
            bytes[place] = static_cast<unsigned char>(value);
            std::uint64_t word;
            std::memcpy(&word, bytes, sizeof word);
            std::uint64_t expected = 0;
            // The mark is the top bit of the byte's lane, 0x80 shifted by 8·i, and every other bit
            // is zero.
            for (int i = 0; i < 8; ++i) {
                if (isLineEnd(static_cast<char>(bytes[i])))
                    expected |= std::uint64_t{0x80} << (8 * i);
            }
            ASSERT_EQ(lineEndBits(word), expected) << "byte " << value << " at " << place;
        }
    }
}

TEST(LineScanner, EndsBlocksWhereTheBytewiseScanDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t from, maxBytes, maxRows;
        bool ended;
        std::size_t end;
    };
    // "rows before bytes" stops at its third end: in "a\nb\r\nc\nd\n" the ends sit at 1, 3 and 4,
    // giving 5. "input ended, rows full" gives 4, because the full rows keep the last "c" out of
    // the block.
    const Case cases[] = {
        {"no line end", "abcdefghijklmnop", 0, 100, 10, false, 0},
        {"no line end at the input's end", "abcdefghij", 2, 100, 10, true, 10},
        {"the last line end within the bytes", "a\nbcdefgh\nij\nk", 0, 12, 10, false, 10},
        {"rows before bytes", "a\nb\r\nc\nd\n", 0, 100, 3, false, 5},
        {"CR LF is two ends", "ab\r\ncd\r\n", 0, 100, 2, false, 4},
        {"from inside", "0123456\n89\nb\n", 3, 100, 10, false, 13},
        {"input ended past the bytes", "a\nbcdefghijk", 0, 5, 10, true, 2},
        {"input ended, rows full", "a\nb\nc", 0, 100, 2, true, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linesEnd(c.text, c.from, c.maxBytes, c.maxRows, c.ended), c.end) << c.name;
    }

    // The fixed seed makes a failing text repeat. The alphabet mixes line ends, bytes close to
    // them and ordinary characters.
    std::mt19937_64 random(21);
    const char alphabet[] = {'a', ',', '1', '\n', '\r', '\x8A', '\x0B'};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 70, ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        // An empty text starts at 0. maxBytes and maxRows are at least 1, so no case asks for an
        // empty block.
        const std::size_t from = text.empty() ? 0 : random() % text.size();
        const std::size_t maxBytes = 1 + random() % 80;
        const std::size_t maxRows = 1 + random() % 12;
        const bool ended = random() % 2 == 0;
        ASSERT_EQ(linesEnd(text, from, maxBytes, maxRows, ended),
                  linesEndByBytes(text, from, maxBytes, maxRows, ended))
            << '"' << text << "\" from " << from << " bytes " << maxBytes << " rows " << maxRows
            << (ended ? " ended" : "");
    }
}

}  // namespace
}  // namespace valdenta::batch
