/*
 * Finds where the last complete line ends within a byte window starting at from, while counting no
 * more than maxRows line ends. It scans eight bytes at a time with lineEndBits, then checks the
 * remaining tail byte by byte. Each CR and each LF counts on its own, so a CR LF uses two rows. If
 * no line end is found, the result is from. After the input has ended, a window that reaches the
 * end also takes the unterminated tail.
 */
#include "batch/line_scanner.h"

#include <algorithm>
#include <cstring>

namespace valdenta::batch {

std::size_t linesEnd(std::string_view text, std::size_t from, std::size_t maxBytes,
                     std::size_t maxRows, bool ended) noexcept {
    const std::size_t limit = std::min(text.size(), from + maxBytes);
    std::size_t end = from;
    std::size_t lineEnds = 0;
    std::size_t i = from;
    for (; i + 8 <= limit && lineEnds < maxRows; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        for (std::uint64_t bits = lineEndBits(word); bits != 0 && lineEnds < maxRows;
             bits &= bits - 1) {
            // Each set bit marks a line-end byte, and its position divided by 8 gives that byte's
            // offset in the word. A hit in byte 3 gives end = i + 4.
            end = i + static_cast<std::size_t>(std::countr_zero(bits)) / 8 + 1;
            ++lineEnds;
        }
    }
    for (; i < limit && lineEnds < maxRows; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            end = i + 1;
            ++lineEnds;
        }
    }
    if (ended && limit == text.size() && lineEnds < maxRows) end = text.size();
    return end;
}

}  // namespace valdenta::batch
