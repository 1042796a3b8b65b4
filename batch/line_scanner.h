#pragma once
// Finds where a block of whole lines ends, eight bytes at a time: the reader
// of plain CSV hands whole lines to the workers and looks at every byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace valdenta::batch {

/// The top bit of each byte of `word` (in memory order) that is a CR or LF.
constexpr std::uint64_t lineEndBits(std::uint64_t word) noexcept {
    static_assert(std::endian::native == std::endian::little, "the first byte is the low one");
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    // A byte of v is zero exactly when neither its top bit nor the carry
    // of its low seven bits plus 0x7F sets the top bit.
    const auto zeroBytes = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & ~kLow7; };
    return zeroBytes(word ^ (kOnes * '\n')) | zeroBytes(word ^ (kOnes * '\r'));
}

/// Where a block of lines starting at `from` ends: after the last line end
/// within `maxBytes` bytes and `maxRows` line ends, or at the end of `text`
/// when the input `ended` there; `from` when there is no line end.
std::size_t linesEnd(std::string_view text, std::size_t from, std::size_t maxBytes,
                     std::size_t maxRows, bool ended) noexcept;

}  // namespace valdenta::batch
