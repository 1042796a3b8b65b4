#include "calculator/display.h"

#include <fmt/format.h>  // fmt::detail::dragonbox::to_decimal: the shortest digits

// to_decimal is in fmt's internal namespace, which fmt does not promise to
// keep, but its public format_to("{}") and std::to_chars take 2.5 and 1.3
// times as long per number (bench_display), and the batch writes twelve a
// row; and the WebAssembly build's libc++ has no to_chars for doubles.  So the
// call is pinned to the fmt versions it was checked on: a new one must pass
// FormatShortest.MatchesToChars, which holds every text to the standard
// library's, before it is added here.
static_assert(FMT_VERSION >= 90000 && FMT_VERSION < 100000,
              "writeShortest() calls fmt::detail::dragonbox::to_decimal: check it with this fmt");

#include <algorithm>
#include <array>
#include <charconv>  // to_chars: exact decimal expansion, ties to even, no locale
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "calculator/powers_of_ten.h"

namespace valdenta {

namespace {

/// Digits before the point of the largest double (1.8e308 has 309).
constexpr int kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;

/// Text of a non-finite value, as parseNumber() reads it back (four characters).
const char* nonFiniteText(double v) noexcept {
    const bool negative = std::signbit(v);
    if (std::isinf(v)) {
        return negative ? "-INF" : "+INF";
    }
    return negative ? "-NAN" : "+NAN";
}

/// The exact decimal digits of the integer `v` (not the shortest ones), as
/// to_chars writes an integer in fixed notation.  kShortestTextRoom has room.
char* exactInteger(char* out, double v) noexcept {
#if defined(__wasm__)
    // See formatFixed().
    return out + std::snprintf(out, kShortestTextRoom - 1, "%.0f", v);
#else
    return std::to_chars(out, out + kShortestTextRoom - 1, v).ptr;
#endif
}

/// "00" to "99", to write two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

/// Writes the two digits of `pair` < 100 before `end`; returns the new end.
char* writePairBefore(char* end, std::uint32_t pair) noexcept {
    std::memcpy(end - 2, &kDigitPairs[2 * pair], 2);
    return end - 2;
}

/// The eight digits of `v` < 10^8, leading zeros included, at `out`.  The
/// four pairs come from two independent divisions, not a chain of four.
void writeEightDigits(char* out, std::uint32_t v) noexcept {
    const std::uint32_t high = v / 10000;
    const std::uint32_t low = v % 10000;
    std::memcpy(out, &kDigitPairs[2 * (high / 100)], 2);
    std::memcpy(out + 2, &kDigitPairs[2 * (high % 100)], 2);
    std::memcpy(out + 4, &kDigitPairs[2 * (low / 100)], 2);
    std::memcpy(out + 6, &kDigitPairs[2 * (low % 100)], 2);
}

/// Decimal digits of `n` > 0 into `digits` (room for 20); returns how many.
/// Eight digits at a time are split off in 64 bits, the rest in 32 bits.
int writeDigits(std::uint64_t n, char* digits) noexcept {
    // log10 from the bit width: 1233 / 4096 ≈ log10(2), low by at most one.
    const int estimate = (64 - __builtin_clzll(n)) * 1233 >> 12;
    const int count =
        estimate + 1 -
        (n < kPowersOfTen<std::uint64_t, 20>[static_cast<std::size_t>(estimate)] ? 1 : 0);
    char* end = digits + count;
    constexpr std::uint64_t kEightDigits = 100000000;
    for (; n >= kEightDigits; n /= kEightDigits) {
        end -= 8;
        writeEightDigits(end, static_cast<std::uint32_t>(n % kEightDigits));
    }
    auto rest = static_cast<std::uint32_t>(n);
    for (; rest >= 100; rest /= 100) end = writePairBefore(end, rest % 100);
    if (rest >= 10) {
        writePairBefore(end, rest);
    } else {
        end[-1] = static_cast<char>('0' + rest);
    }
    return count;
}

char* writeExponent(char* out, int exponent) noexcept {
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int magnitude = std::abs(exponent);
    if (magnitude >= 100) {
        *out++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
    }
    *out++ = static_cast<char>('0' + magnitude / 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

// Digits are moved in fixed-size pieces, which compile to a few register
// moves: a piece may carry bytes beyond the digits, which the text's end or
// the next piece leaves out.  kShortestTextRoom leaves room for that.
constexpr std::size_t kDigitPiece = 20;  // more than the 17 digits of a double

char* copyDigits(char* out, const char* digits, int count) noexcept {
    std::memcpy(out, digits, kDigitPiece);
    return out + count;
}

char* zeros(char* out, int count) noexcept {
    std::memcpy(out, "00000000", 8);  // a shortest text has at most 5 in a row
    return out + count;
}

}  // namespace

// The layout of to_chars(out, end, v): the shortest digits, in fixed
// notation unless scientific notation ("1.5e-07", at least two exponent
// digits) is shorter.  Where fixed notation would pad the digits with zeros
// beyond 2^53, to_chars writes the exact integer instead, so it is asked.
char* writeShortest(char* out, double v) noexcept {
    if (!std::isfinite(v)) {
        std::memcpy(out, nonFiniteText(v), 4);
        return out + 4;
    }
    if (std::signbit(v)) *out++ = '-';
    v = std::fabs(v);
    if (v == 0.0) {
        *out++ = '0';
        return out;
    }
    const auto decimal = fmt::detail::dragonbox::to_decimal(v);
    char digits[2 * kDigitPiece] = {};
    const int count = writeDigits(decimal.significand, digits);
    const int exponent = decimal.exponent;        // v = digits · 10^exponent
    const int scientific = exponent + count - 1;  // v = d.ddd · 10^scientific
    const int scientificLength =
        count + (count > 1 ? 1 : 0) + (std::abs(scientific) >= 100 ? 5 : 4);
    const int fixedLength = exponent >= 0     ? count + exponent
                            : scientific >= 0 ? count + 1
                                              : count + 1 - scientific;
    if (fixedLength > scientificLength) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = copyDigits(out, digits + 1, count - 1);
        }
        return writeExponent(out, scientific);
    }
    constexpr int kExactIntegerDigits = 15;  // below 2^53
    if (exponent >= 0) {
        if (count + exponent > kExactIntegerDigits) return exactInteger(out, v);
        return zeros(copyDigits(out, digits, count), exponent);
    }
    if (scientific >= 0) {
        out = copyDigits(out, digits, scientific + 1);
        *out++ = '.';
        return copyDigits(out, digits + scientific + 1, count - scientific - 1);
    }
    *out++ = '0';
    *out++ = '.';
    return copyDigits(zeros(out, -scientific - 1), digits, count);
}

std::string formatFixed(double v, int decimals) {
    if (!std::isfinite(v)) {
        return nonFiniteText(v);
    }
    decimals = std::max(decimals, 0);
    // Sign, integer digits, point and decimals of any finite double.
    std::string text(static_cast<std::size_t>(1 + kMaxIntegerDigits + 1 + decimals), '\0');
#if defined(__wasm__)
    // Emscripten's libc++ has no to_chars for doubles; its printf (musl) is
    // exact with ties to even too, and its locale is always "C".
    const int length = std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, v);
    text.resize(static_cast<std::size_t>(length));
#else
    const auto result = std::to_chars(text.data(), text.data() + text.size(), v,
                                      std::chars_format::fixed, decimals);
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
#endif
    return text;
}

std::string formatShortest(double v) {
    char buffer[kShortestTextRoom];
    return std::string(buffer, writeShortest(buffer, v));
}

}  // namespace valdenta
