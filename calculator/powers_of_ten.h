#pragma once
// Exact powers of ten, for reading and writing decimal numbers.

#include <array>
#include <cstddef>

namespace valdenta {

/// 10^0 to 10^(N-1) in T, each exact: in a double up to 10^22, in a 64-bit
/// integer up to 10^19.  Each is the one before times ten, which is exact
/// while the result is.
template <class T, std::size_t N>
inline constexpr std::array<T, N> kPowersOfTen = [] {
    static_assert(N <= 23, "10^23 is not a double");
    std::array<T, N> powers{};
    T power = 1;
    for (T& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

}  // namespace valdenta
