// 10^x ported from glibc 2.36's pow (sysdeps/ieee754/dbl-64/e_pow.c) and
// its exponential table (e_exp_data.c), with the fused multiply-adds that GCC
// placed in its FMA variant (__ieee754_pow_fma) as written below:
//   Copyright (C) 2018-2022 Free Software Foundation, Inc.
//   This file is part of the GNU C Library, which is free software; you can
//   redistribute it and/or modify it under the terms of the GNU Lesser General
//   Public License as published by the Free Software Foundation; either
//   version 2.1 of the License, or (at your option) any later version.
// This adaptation is distributed under the GNU General Public License,
// version 3 or later, as the rest of Valdenta.

#include "formulas/power10.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only for GCC-compatible compilers on x86-64; without it, implementation() has nothing but
// the portable pair to return and powerPathSupported() accepts only Baseline.
#define VALDENTA_POWER_X86 1
#endif

namespace valdenta {

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// The builtin: the libc++ of emscripten has no std::bit_cast.
double asDouble(u64 bits) { return __builtin_bit_cast(double, bits); }
// Paired with asDouble(): the bit pattern is read directly for the exponent field tests in
// specialExponent() and power10With(), and for the integer k that reduce() leaves in the low bits
// of the shifted product.
u64 asBits(double x) { return __builtin_bit_cast(u64, x); }

// ln 10 in double-double as glibc's log_inline() computes it for x = 10:
// 10 = 2^3 · 1.25, entry 107 of its table (invc = 0x1.9ap-1,
// logc = 0x1.c6ffbc6f01000p-3, logctail = -0x1.1ec72c5962bd2p-48), so
// r = 1.25 · invc − 1 = 2^-10 exactly; kLn10Hi is the double nearest ln 10 and
// kLn10Lo the tail of its sum, with about 15 bits more than a double.
constexpr double kLn10Hi = 0x1.26bb1bbb55516p+1;
// ehi + elo in power10With() is x · ln 10 formed as x · kLn10Hi, its exact rounding error, and x ·
// kLn10Lo, so the exponential sees the product with more bits than one double holds.
constexpr double kLn10Lo = -0x1.f48ad482p-53;

// The exponential of e_exp_data.c: N = 2^7 table entries, polynomial of order 5.
constexpr int kTableBits = 7;
// N = 128; k mod N picks a table entry, and k / N, rounded down, goes straight into the exponent
// field of the scale.
constexpr u64 kTableSize = 1u << kTableBits;
// Worked case: for an argument of 1 to the exponential, 1 · N / ln 2 ≈ 184.67 rounds to k = 185 =
// 1 · 128 + 57, so the scale is 2^1 times entry 57, about 2 · 1.3616 ≈ 2.7232.
constexpr double kInvLn2N = 0x1.71547652b82fep0 * kTableSize;  // N / ln 2
// Having 36 bits, its product with any integer kd below 2^17 fits in 53 bits and is exact;
// EmulatedFma::minusMultipleOfLn2hi() depends on this.
constexpr double kNegLn2hiN = -0x1.62e42fefa0000p-8;           // −ln 2 / N, 36 bits
constexpr double kNegLn2loN = -0x1.cf79abc9e3b3ap-47;          // its remainder
// For |v| < 2^51, v + kShift lies where doubles are spaced by 1, so the sum is v rounded to an
// integer k. Its mantissa then holds 2^51 + k, so the low bits of the bit pattern are k in two's
// complement.
constexpr double kShift = 0x1.8p52;                            // adding it rounds to an integer
// In reduce() these give the small exponential as r + kC2·r² + kC3·r³ + kC4·r⁴ + kC5·r⁵, grouped
// as two short Horner steps, one on r² and one on r⁴.
constexpr double kC2 = 0x1.ffffffffffdbdp-2;
constexpr double kC3 = 0x1.555555555543cp-3;
constexpr double kC4 = 0x1.55555cf172b91p-5;
constexpr double kC5 = 0x1.1111167a4d017p-7;

// 2^(k/N) ≈ H[k] · (1 + T[k]) for k in [0, N): kExpTable[2k] holds the bits of
// T[k], kExpTable[2k + 1] the bits of H[k] minus (k << 52) / N.
alignas(64) constexpr u64 kExpTable[2 * kTableSize] = {0x0ULL,
                                                       0x3ff0000000000000ULL,
                                                       0x3c9b3b4f1a88bf6eULL,
                                                       0x3feff63da9fb3335ULL,
                                                       0xbc7160139cd8dc5dULL,
                                                       0x3fefec9a3e778061ULL,
                                                       0xbc905e7a108766d1ULL,
                                                       0x3fefe315e86e7f85ULL,
                                                       0x3c8cd2523567f613ULL,
                                                       0x3fefd9b0d3158574ULL,
                                                       0xbc8bce8023f98efaULL,
                                                       0x3fefd06b29ddf6deULL,
                                                       0x3c60f74e61e6c861ULL,
                                                       0x3fefc74518759bc8ULL,
                                                       0x3c90a3e45b33d399ULL,
                                                       0x3fefbe3ecac6f383ULL,
                                                       0x3c979aa65d837b6dULL,
                                                       0x3fefb5586cf9890fULL,
                                                       0x3c8eb51a92fdeffcULL,
                                                       0x3fefac922b7247f7ULL,
                                                       0x3c3ebe3d702f9cd1ULL,
                                                       0x3fefa3ec32d3d1a2ULL,
                                                       0xbc6a033489906e0bULL,
                                                       0x3fef9b66affed31bULL,
                                                       0xbc9556522a2fbd0eULL,
                                                       0x3fef9301d0125b51ULL,
                                                       0xbc5080ef8c4eea55ULL,
                                                       0x3fef8abdc06c31ccULL,
                                                       0xbc91c923b9d5f416ULL,
                                                       0x3fef829aaea92de0ULL,
                                                       0x3c80d3e3e95c55afULL,
                                                       0x3fef7a98c8a58e51ULL,
                                                       0xbc801b15eaa59348ULL,
                                                       0x3fef72b83c7d517bULL,
                                                       0xbc8f1ff055de323dULL,
                                                       0x3fef6af9388c8deaULL,
                                                       0x3c8b898c3f1353bfULL,
                                                       0x3fef635beb6fcb75ULL,
                                                       0xbc96d99c7611eb26ULL,
                                                       0x3fef5be084045cd4ULL,
                                                       0x3c9aecf73e3a2f60ULL,
                                                       0x3fef54873168b9aaULL,
                                                       0xbc8fe782cb86389dULL,
                                                       0x3fef4d5022fcd91dULL,
                                                       0x3c8a6f4144a6c38dULL,
                                                       0x3fef463b88628cd6ULL,
                                                       0x3c807a05b0e4047dULL,
                                                       0x3fef3f49917ddc96ULL,
                                                       0x3c968efde3a8a894ULL,
                                                       0x3fef387a6e756238ULL,
                                                       0x3c875e18f274487dULL,
                                                       0x3fef31ce4fb2a63fULL,
                                                       0x3c80472b981fe7f2ULL,
                                                       0x3fef2b4565e27cddULL,
                                                       0xbc96b87b3f71085eULL,
                                                       0x3fef24dfe1f56381ULL,
                                                       0x3c82f7e16d09ab31ULL,
                                                       0x3fef1e9df51fdee1ULL,
                                                       0xbc3d219b1a6fbffaULL,
                                                       0x3fef187fd0dad990ULL,
                                                       0x3c8b3782720c0ab4ULL,
                                                       0x3fef1285a6e4030bULL,
                                                       0x3c6e149289cecb8fULL,
                                                       0x3fef0cafa93e2f56ULL,
                                                       0x3c834d754db0abb6ULL,
                                                       0x3fef06fe0a31b715ULL,
                                                       0x3c864201e2ac744cULL,
                                                       0x3fef0170fc4cd831ULL,
                                                       0x3c8fdd395dd3f84aULL,
                                                       0x3feefc08b26416ffULL,
                                                       0xbc86a3803b8e5b04ULL,
                                                       0x3feef6c55f929ff1ULL,
                                                       0xbc924aedcc4b5068ULL,
                                                       0x3feef1a7373aa9cbULL,
                                                       0xbc9907f81b512d8eULL,
                                                       0x3feeecae6d05d866ULL,
                                                       0xbc71d1e83e9436d2ULL,
                                                       0x3feee7db34e59ff7ULL,
                                                       0xbc991919b3ce1b15ULL,
                                                       0x3feee32dc313a8e5ULL,
                                                       0x3c859f48a72a4c6dULL,
                                                       0x3feedea64c123422ULL,
                                                       0xbc9312607a28698aULL,
                                                       0x3feeda4504ac801cULL,
                                                       0xbc58a78f4817895bULL,
                                                       0x3feed60a21f72e2aULL,
                                                       0xbc7c2c9b67499a1bULL,
                                                       0x3feed1f5d950a897ULL,
                                                       0x3c4363ed60c2ac11ULL,
                                                       0x3feece086061892dULL,
                                                       0x3c9666093b0664efULL,
                                                       0x3feeca41ed1d0057ULL,
                                                       0x3c6ecce1daa10379ULL,
                                                       0x3feec6a2b5c13cd0ULL,
                                                       0x3c93ff8e3f0f1230ULL,
                                                       0x3feec32af0d7d3deULL,
                                                       0x3c7690cebb7aafb0ULL,
                                                       0x3feebfdad5362a27ULL,
                                                       0x3c931dbdeb54e077ULL,
                                                       0x3feebcb299fddd0dULL,
                                                       0xbc8f94340071a38eULL,
                                                       0x3feeb9b2769d2ca7ULL,
                                                       0xbc87deccdc93a349ULL,
                                                       0x3feeb6daa2cf6642ULL,
                                                       0xbc78dec6bd0f385fULL,
                                                       0x3feeb42b569d4f82ULL,
                                                       0xbc861246ec7b5cf6ULL,
                                                       0x3feeb1a4ca5d920fULL,
                                                       0x3c93350518fdd78eULL,
                                                       0x3feeaf4736b527daULL,
                                                       0x3c7b98b72f8a9b05ULL,
                                                       0x3feead12d497c7fdULL,
                                                       0x3c9063e1e21c5409ULL,
                                                       0x3feeab07dd485429ULL,
                                                       0x3c34c7855019c6eaULL,
                                                       0x3feea9268a5946b7ULL,
                                                       0x3c9432e62b64c035ULL,
                                                       0x3feea76f15ad2148ULL,
                                                       0xbc8ce44a6199769fULL,
                                                       0x3feea5e1b976dc09ULL,
                                                       0xbc8c33c53bef4da8ULL,
                                                       0x3feea47eb03a5585ULL,
                                                       0xbc845378892be9aeULL,
                                                       0x3feea34634ccc320ULL,
                                                       0xbc93cedd78565858ULL,
                                                       0x3feea23882552225ULL,
                                                       0x3c5710aa807e1964ULL,
                                                       0x3feea155d44ca973ULL,
                                                       0xbc93b3efbf5e2228ULL,
                                                       0x3feea09e667f3bcdULL,
                                                       0xbc6a12ad8734b982ULL,
                                                       0x3feea012750bdabfULL,
                                                       0xbc6367efb86da9eeULL,
                                                       0x3fee9fb23c651a2fULL,
                                                       0xbc80dc3d54e08851ULL,
                                                       0x3fee9f7df9519484ULL,
                                                       0xbc781f647e5a3ecfULL,
                                                       0x3fee9f75e8ec5f74ULL,
                                                       0xbc86ee4ac08b7db0ULL,
                                                       0x3fee9f9a48a58174ULL,
                                                       0xbc8619321e55e68aULL,
                                                       0x3fee9feb564267c9ULL,
                                                       0x3c909ccb5e09d4d3ULL,
                                                       0x3feea0694fde5d3fULL,
                                                       0xbc7b32dcb94da51dULL,
                                                       0x3feea11473eb0187ULL,
                                                       0x3c94ecfd5467c06bULL,
                                                       0x3feea1ed0130c132ULL,
                                                       0x3c65ebe1abd66c55ULL,
                                                       0x3feea2f336cf4e62ULL,
                                                       0xbc88a1c52fb3cf42ULL,
                                                       0x3feea427543e1a12ULL,
                                                       0xbc9369b6f13b3734ULL,
                                                       0x3feea589994cce13ULL,
                                                       0xbc805e843a19ff1eULL,
                                                       0x3feea71a4623c7adULL,
                                                       0xbc94d450d872576eULL,
                                                       0x3feea8d99b4492edULL,
                                                       0x3c90ad675b0e8a00ULL,
                                                       0x3feeaac7d98a6699ULL,
                                                       0x3c8db72fc1f0eab4ULL,
                                                       0x3feeace5422aa0dbULL,
                                                       0xbc65b6609cc5e7ffULL,
                                                       0x3feeaf3216b5448cULL,
                                                       0x3c7bf68359f35f44ULL,
                                                       0x3feeb1ae99157736ULL,
                                                       0xbc93091fa71e3d83ULL,
                                                       0x3feeb45b0b91ffc6ULL,
                                                       0xbc5da9b88b6c1e29ULL,
                                                       0x3feeb737b0cdc5e5ULL,
                                                       0xbc6c23f97c90b959ULL,
                                                       0x3feeba44cbc8520fULL,
                                                       0xbc92434322f4f9aaULL,
                                                       0x3feebd829fde4e50ULL,
                                                       0xbc85ca6cd7668e4bULL,
                                                       0x3feec0f170ca07baULL,
                                                       0x3c71affc2b91ce27ULL,
                                                       0x3feec49182a3f090ULL,
                                                       0x3c6dd235e10a73bbULL,
                                                       0x3feec86319e32323ULL,
                                                       0xbc87c50422622263ULL,
                                                       0x3feecc667b5de565ULL,
                                                       0x3c8b1c86e3e231d5ULL,
                                                       0x3feed09bec4a2d33ULL,
                                                       0xbc91bbd1d3bcbb15ULL,
                                                       0x3feed503b23e255dULL,
                                                       0x3c90cc319cee31d2ULL,
                                                       0x3feed99e1330b358ULL,
                                                       0x3c8469846e735ab3ULL,
                                                       0x3feede6b5579fdbfULL,
                                                       0xbc82dfcd978e9db4ULL,
                                                       0x3feee36bbfd3f37aULL,
                                                       0x3c8c1a7792cb3387ULL,
                                                       0x3feee89f995ad3adULL,
                                                       0xbc907b8f4ad1d9faULL,
                                                       0x3feeee07298db666ULL,
                                                       0xbc55c3d956dcaebaULL,
                                                       0x3feef3a2b84f15fbULL,
                                                       0xbc90a40e3da6f640ULL,
                                                       0x3feef9728de5593aULL,
                                                       0xbc68d6f438ad9334ULL,
                                                       0x3feeff76f2fb5e47ULL,
                                                       0xbc91eee26b588a35ULL,
                                                       0x3fef05b030a1064aULL,
                                                       0x3c74ffd70a5fddcdULL,
                                                       0x3fef0c1e904bc1d2ULL,
                                                       0xbc91bdfbfa9298acULL,
                                                       0x3fef12c25bd71e09ULL,
                                                       0x3c736eae30af0cb3ULL,
                                                       0x3fef199bdd85529cULL,
                                                       0x3c8ee3325c9ffd94ULL,
                                                       0x3fef20ab5fffd07aULL,
                                                       0x3c84e08fd10959acULL,
                                                       0x3fef27f12e57d14bULL,
                                                       0x3c63cdaf384e1a67ULL,
                                                       0x3fef2f6d9406e7b5ULL,
                                                       0x3c676b2c6c921968ULL,
                                                       0x3fef3720dcef9069ULL,
                                                       0xbc808a1883ccb5d2ULL,
                                                       0x3fef3f0b555dc3faULL,
                                                       0xbc8fad5d3ffffa6fULL,
                                                       0x3fef472d4a07897cULL,
                                                       0xbc900dae3875a949ULL,
                                                       0x3fef4f87080d89f2ULL,
                                                       0x3c74a385a63d07a7ULL,
                                                       0x3fef5818dcfba487ULL,
                                                       0xbc82919e2040220fULL,
                                                       0x3fef60e316c98398ULL,
                                                       0x3c8e5a50d5c192acULL,
                                                       0x3fef69e603db3285ULL,
                                                       0x3c843a59ac016b4bULL,
                                                       0x3fef7321f301b460ULL,
                                                       0xbc82d52107b43e1fULL,
                                                       0x3fef7c97337b9b5fULL,
                                                       0xbc892ab93b470dc9ULL,
                                                       0x3fef864614f5a129ULL,
                                                       0x3c74b604603a88d3ULL,
                                                       0x3fef902ee78b3ff6ULL,
                                                       0x3c83c5ec519d7271ULL,
                                                       0x3fef9a51fbc74c83ULL,
                                                       0xbc8ff7128fd391f0ULL,
                                                       0x3fefa4afa2a490daULL,
                                                       0xbc8dae98e223747dULL,
                                                       0x3fefaf482d8e67f1ULL,
                                                       0x3c8ec3bc41aa2008ULL,
                                                       0x3fefba1bee615a27ULL,
                                                       0x3c842b94c3a9eb32ULL,
                                                       0x3fefc52b376bba97ULL,
                                                       0x3c8a64a931d185eeULL,
                                                       0x3fefd0765b6e4540ULL,
                                                       0xbc8e37bae43be3edULL,
                                                       0x3fefdbfdad9cbe14ULL,
                                                       0x3c77893b4d91cd9dULL,
                                                       0x3fefe7c1819e90d8ULL,
                                                       0x3c5305c14160cc89ULL,
                                                       0x3feff3c22b8f71f1ULL};

// The results outside the range of a double, computed so that they raise
// glibc's flags: overflow or underflow, and inexact.
[[gnu::cold, gnu::noinline]] double overflow() noexcept {
    // volatile keeps the compiler from folding the square, so it runs and raises the flags.
    // (2^769)² = 2^1538 lies beyond the largest double and rounds to +infinity.
    volatile double big = 0x1p769;
    const double y = big * big;
    // errno gets the same value that the C library's pow sets for a range error.
    errno = ERANGE;
    return y;
}

[[gnu::cold, gnu::noinline]] double underflow() noexcept {
    // (2^-767)² = 2^-1534 lies far below the smallest subnormal, 2^-1074, so the product rounds to
    // +0 and raises underflow and inexact.
    volatile double tiny = 0x1p-767;
    const double y = tiny * tiny;
    errno = ERANGE;
    return y;
}

// The exponents that pow() takes apart before its computation: zero, NaN,
// the infinities and |x| < 2^-65 or ≥ 2^63.
[[gnu::cold, gnu::noinline]] double specialExponent(double x) noexcept {
    // Reached for every exponent with a biased field below 0x3be or at least 0x43e, which includes
    // zero, the subnormals, the infinities and NaN.
    const u64 ix = asBits(x);
    // Used only through doubled bit patterns below, which drop the sign bit so that both signs
    // share one test.
    const u64 inf = asBits(__builtin_inf());
    // One unsigned test for zero, the infinities and NaN: for ±0, 2·ix − 1 wraps to the largest
    // u64, and every infinity or NaN has 2·ix ≥ 2·inf. Finite nonzero x falls below.
    if (2 * ix - 1 >= 2 * inf - 1) {
        if (2 * ix == 0) return 1.0;
        if (2 * ix > 2 * inf) return 10.0 + x;  // NaN, made quiet: invalid if signalling
        // 10^−∞ is +0; for +∞, x · x gives +∞ without raising any flag.
        return (ix >> 63) != 0 ? 0.0 : x * x;
    }
    // Field below 0x3be means |x| < 2^-65, so x · ln 10 is far below half the spacing of doubles
    // around 1. Adding x still rounds to 1.0 but raises inexact when x is nonzero, subnormals
    // included.
    if ((ix >> 52 & 0x7ff) < 0x3be) return 1.0 + x;
    // What is left is |x| ≥ 2^63, where 10^x is out of range for any double: a negative x
    // underflows to +0, a positive one overflows to +∞.
    return (ix >> 63) != 0 ? underflow() : overflow();
}

// The argument of pow()'s exponential reduced to exp(r) · 2^(k/N): what is
// left once scale (from sbits) is known, 10^x ≈ scale + scale · tmp.
struct Reduced {
    // The result is scale · (1 + tmp). tmp carries exp(r) − 1 plus the table's relative correction
    // T[k], and stays small because |r| is at most about ln 2 / (2N).
    double tmp;
    // Bit pattern of the scale, H[k mod N] with k / N added to its exponent field. Near the end of
    // the range that field can overflow or wrap, which nearRangeEnd() undoes.
    u64 sbits;
    // Bit pattern of the shifted product; only its low bits, which hold k, are used.
    u64 ki;
};

// exp(x + xtail) of e_pow.c's exp_inline(), reduced.
template <class Fma>
[[gnu::always_inline]] inline Reduced reduce(double x, double xtail) noexcept {
    // kd + kShift, rounded once as a real fused multiply-add would round it. In the worked case,
    // 184.67 + 1.5·2^52 gives the double 1.5·2^52 + 185.
    const double kdShifted = Fma::roundedWithShift(x * kInvLn2N, x, kInvLn2N, kShift);
    const u64 ki = asBits(kdShifted);
    // Exact: kd is the integer k as a double, such as 185.0.
    const double kd = kdShifted - kShift;
    // The high product comes first because it cancels most of x. With the low product and xtail
    // added, r = x + xtail − k · ln 2 / N; in the worked case r ≈ 1 − 1.00181 ≈ −0.00181.
    const double r = Fma::fma(kd, kNegLn2loN, Fma::minusMultipleOfLn2hi(kd, x)) + xtail;
    // Each entry takes two u64 values. ki % 128 equals k mod 128 even for a negative k, because
    // the mantissa holds 2^51 + k and 2^51 is a multiple of 128.
    const u64 idx = 2 * (ki % kTableSize);
    const double tail = asDouble(kExpTable[idx]);
    // ki << 45 drops the exponent and the 2^51 bit of the shifted value, leaving k · 2^45 modulo
    // 2^64. That adds k / N to the exponent field and (k mod N) << 45, which the table entry had
    // subtracted. For k = 185: H[57] with 1 more in its exponent, about 2.7232.
    const u64 sbits = kExpTable[idx + 1] + (ki << (52 - kTableBits));
    const double r2 = r * r;
    // Low-order part first: tail + r collects the table correction and the linear term, then the
    // r² term is fused onto it.
    const double low = Fma::fma(Fma::fma(r, kC3, kC2), r2, tail + r);
    // The r⁴ group is fused on last. In the worked case, 2.7232 · (1 + tmp) with tmp ≈ e^−0.00181
    // − 1 gives about 2.7183, e to double precision.
    return {Fma::fma(Fma::fma(r, kC5, kC4), r2 * r2, low), sbits, ki};
}

// specialcase() of e_pow.c: for 512 ≤ |x · ln 10| < 1024, where the scale's
// exponent may lie outside the range of a double.
template <class Fma>
[[gnu::always_inline]] inline double nearRangeEnd(const Reduced& e) noexcept {
    // |k| stays below about 190000, well under 2^31, so bit 31 of the mantissa 2^51 + k is clear
    // exactly when k is not negative.
    if ((e.ki & 0x80000000) == 0) {
        // The exponent field is lowered by 1009 so the scale stays finite, and the product is
        // brought back by 2^1009 afterwards. Overflow can then happen only in that last
        // multiplication, which raises the flag.
        const double scale = asDouble(e.sbits - (1009ULL << 52));
        const double y = Fma::fma(e.tmp, scale, scale) * 0x1p1009;
        // pow reports a range error by setting errno to ERANGE.
        if (y == __builtin_inf()) errno = ERANGE;
        return y;
    }
    // For negative k the exponent field is raised by 1022 so the scale is a normal number; the
    // product is brought back down by 2^-1022 further on.
    const double scale = asDouble(e.sbits + (1022ULL << 52));
    const double scaled = scale * e.tmp;
    // The scale and its correction are kept as separate terms here so that their rounding error
    // can be recovered below.
    double y = scale + scaled;
    // y < 1 means the final result, y · 2^-1022, is subnormal and would be rounded a second time
    // by that scaling.
    if (y < 1.0) {
        // Rounded to double precision before the scaling into the subnormal
        // range, against a double rounding; the result is positive.
        double lo = scale - y + scaled;
        // Adding 1.0 gives the sum a spacing of 2^-52. After scaling by 2^-1022 that becomes
        // 2^-1074, the spacing of subnormals, so the single rounding happens here.
        const double hi = 1.0 + y;
        // Adds in the rounding error of 1.0 + y, so that hi + lo again holds the unrounded sum.
        lo = 1.0 - hi + y + lo;
        // Rounds once at subnormal precision; subtracting 1.0 is exact, and so is the later
        // scaling.
        y = (hi + lo) - 1.0;
        volatile double tiny = 0x1p-1022;
        // 2^-1022 squared is 2^-2044, which rounds to zero and so raises underflow.
        tiny = tiny * tiny;  // the underflow flag, which the exact scaling may not raise
    }
    // Multiplying by a power of two; exact unless y is below 1, and then exact because y was
    // already rounded above.
    y = 0x1p-1022 * y;
    // A result that underflowed all the way to zero is a range error for pow.
    if (y == 0.0) errno = ERANGE;
    return y;
}

// pow(10, x) of e_pow.c, whose logarithm of 10 is the constant pair above.
template <class Fma>
[[gnu::always_inline]] inline double power10With(double x) noexcept {
    // One unsigned compare on the exponent field: fields below 0x3be wrap to large values, and
    // 0x43e − 0x3be = 128. Only |x| in [2^-65, 2^63) goes on; everything else, including zero, NaN
    // and the infinities, goes to specialExponent().
    if (((asBits(x) >> 52 & 0x7ff) - 0x3be) >= 0x43e - 0x3be) [[unlikely]]
        return specialExponent(x);
    // ehi ≈ x · ln 10; for x = 2 it is about 4.605, and 10² = e^4.605.
    const double ehi = x * kLn10Hi;
    // The exact error of ehi plus x times the low part of ln 10, so that elo carries what ehi
    // lost.
    const double elo = Fma::fma(x, kLn10Lo, Fma::productError(x, kLn10Hi, ehi));
    // The biased exponent of |ehi|, with the sign masked off.
    const u32 abstop = static_cast<u32>(asBits(ehi) >> 52) & 0x7ff;
    // top12(0x1p-54) = 0x3c9, top12(512) = 0x408, top12(1024) = 0x409.
    const bool nearEnd = abstop - 0x3c9u >= 0x408u - 0x3c9u;
    if (nearEnd) [[unlikely]] {
        // e^ehi for |ehi| < 2^-54 rounds to 1.0 or its neighbour, which 1.0 + ehi gives with the
        // inexact flag.
        if (abstop < 0x3c9) return 1.0 + ehi;
        // |ehi| ≥ 1024 is beyond both ends: e^1024 exceeds the largest double, and e^-1024 is
        // below the smallest subnormal.
        if (abstop >= 0x409) return (asBits(ehi) >> 63) != 0 ? underflow() : overflow();
    }
    // The reduction is the same for every remaining case; only the final scaling differs near the
    // ends.
    const Reduced e = reduce<Fma>(ehi, elo);
    // For 512 ≤ |ehi| < 1024 the exponent field added in reduce() may not fit a double, so the
    // result is built in two scalings.
    if (nearEnd) [[unlikely]]
        return nearRangeEnd<Fma>(e);
    const double scale = asDouble(e.sbits);
    // scale + scale · tmp, rounded once.
    return Fma::fma(e.tmp, scale, scale);
}

// ---- The fused multiply-add without the instruction ------------------------
//
// a · b + c rounded once, from exact parts (Boldo and Melquiond, "Emulation of
// FMA and correctly rounded sums: proved algorithms using rounding to odd",
// 2008): the product as an exact sum (Dekker), c added exactly (Knuth), and
// the two low parts added with rounding to odd, which keeps the final
// rounding of the sum from being a double rounding.  Exact as long as nothing
// overflows or becomes subnormal, which the operands of power10() ensure.

struct Pair {
    // Holds an unevaluated sum: the value is hi + lo, with |lo| no larger than half the spacing of
    // doubles at hi.
    double hi, lo;
};

// Veltkamp: a = hi + lo with hi of 26 bits.
[[gnu::always_inline]] inline Pair split(double a) noexcept {
    // t − (t − a) keeps the upper 26 bits of a's 53 and drops the rest, which a − hi then recovers
    // exactly.
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

// Dekker: the rounding error of p = a · b.
[[gnu::always_inline]] inline double productError(double a, double b, double p) noexcept {
    // Both factors are split so that each partial product of halves fits in 53 bits and is exact.
    const Pair x = split(a);
    const Pair y = split(b);
    // The partial products are subtracted from p from largest to smallest. Each step is exact, so
    // the result equals a · b − p exactly when no step overflows or goes subnormal.
    return ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
}

// Knuth's two-sum: s + lo equals a + b exactly, with no need to know which operand is larger.
[[gnu::always_inline]] inline Pair exactSum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b rounded to odd: when inexact, the neighbour of the nearest with an
// odd last bit.
[[gnu::always_inline]] inline double sumRoundedToOdd(double a, double b) noexcept {
    const Pair s = exactSum(a, b);
    u64 bits = asBits(s.hi);
    // Without a branch: the last bit is as good as random.
    const u64 inexactEven = static_cast<u64>(s.lo != 0) & ~bits & 1;
    // A lo of the same sign as hi means the exact sum lies farther from zero than hi. Because
    // doubles store sign and magnitude, adding 1 to the bits moves away from zero and subtracting
    // 1 moves toward it.
    const u64 away = static_cast<u64>((s.lo > 0) == (s.hi > 0));
    // 2·away − 1 is +1 or, by unsigned wrap, −1. Example: hi = 1.0 with a small positive lo
    // becomes 1 + 2^-52, whose last bit is odd.
    bits += inexactEven * (2 * away - 1);
    return asDouble(bits);
}

// The constant operands are split at compile time, once inlined.
struct EmulatedFma {
    [[gnu::always_inline]] static double fma(double a, double b, double c) noexcept {
        // a · b + c = t.hi + t.lo + (a · b − p) exactly. The two small terms are joined with
        // rounding to odd, so the last addition rounds once to nearest, as one fused operation
        // does.
        const double p = a * b;
        const Pair t = exactSum(c, p);
        return t.hi + sumRoundedToOdd(t.lo, valdenta::productError(a, b, p));
    }

    // fma(a, b, −p) for p = a · b: exact.
    [[gnu::always_inline]] static double productError(double a, double b, double p) noexcept {
        // a · b − p with no rounding, under the same limits on overflow and subnormals as the
        // emulated fma.
        return valdenta::productError(a, b, p);
    }

    // fma(x, c, shift) for p = x · c, a shift that rounds to an integer and
    // |p| < 2^51.  p + shift rounds as x · c + shift unless p is halfway
    // between two integers: no other halfway point can lie between x · c and
    // its nearest double p.
    [[gnu::always_inline]] static double roundedWithShift(double p, double x, double c,
                                                          double shift) noexcept {
        // Adding the shift rounds p to an integer.
        const double shifted = p + shift;
        // The rounded amount is exactly 0.5 only when p was halfway between integers; the tie then
        // went to even, which may differ from the rounding of the exact x · c. Example: p = 2.5
        // from x · c slightly above 2.5 rounds to 2, while the exact fma gives 3.
        if (std::fabs((shifted - shift) - p) == 0.5) [[unlikely]]
            return fma(x, c, shift);
        return shifted;
    }

    // fma(kd, −ln 2 / N high part, x) for the integer kd nearest x · N / ln 2:
    // below 2^17 the product is exact (the high part has 36 bits) and so is
    // the sum, which is at most half of N / ln 2 in size and a multiple of
    // the smaller unit in the last place of x and of the product.
    [[gnu::always_inline]] static double minusMultipleOfLn2hi(double kd, double x) noexcept {
        // 2^17 · N / ln 2 exceeds the arguments that power10With() sends here, |ehi| < 1024, so
        // the exact sum is the case actually taken.
        if (std::fabs(kd) < 0x1p17) [[likely]]
            return x + kd * kNegLn2hiN;
        return fma(kd, kNegLn2hiN, x);
    }
};

// Every fused step here goes through EmulatedFma, so only plain double arithmetic is needed.
double power10Portable(double x) noexcept { return power10With<EmulatedFma>(x); }

void manyPortable(const double* x, double* out, std::size_t n) noexcept {
    // One scalar call per element, so the results equal power10() on the same path element by
    // element.
    for (std::size_t i = 0; i < n; ++i) out[i] = power10Portable(x[i]);
}

#if VALDENTA_POWER_X86

// __builtin_fma is the instruction inside the functions compiled for FMA below.
struct HardwareFma {
    // Each member is one fused multiply-add; only inside a function compiled with the fma target
    // can the compiler emit it as one instruction.
    [[gnu::always_inline]] static double fma(double a, double b, double c) noexcept {
        return __builtin_fma(a, b, c);
    }
    [[gnu::always_inline]] static double productError(double a, double b, double p) noexcept {
        return __builtin_fma(a, b, -p);
    }
    [[gnu::always_inline]] static double roundedWithShift(double, double x, double c,
                                                          double shift) noexcept {
        return __builtin_fma(x, c, shift);
    }
    [[gnu::always_inline]] static double minusMultipleOfLn2hi(double kd, double x) noexcept {
        return __builtin_fma(kd, kNegLn2hiN, x);
    }
};

// The fma target lets every HardwareFma call inline as the instruction. The vector paths also use
// it for their out-of-range lanes.
[[gnu::target("fma")]] double power10Fused(double x) noexcept {
    return power10With<HardwareFma>(x);
}

// The vector paths compute the main case of power10With() for the exponents
// in [2^-55, 222], whose x · ln 10 lies in [2^-54, 512); the other lanes are
// given an exponent of 1 and computed again by power10Fused().
constexpr double kVectorLow = 0x1p-55;
constexpr double kVectorHigh = 222.0;

// The table entries of four lanes: T[k] and H[k] are neighbours, so one
// load each, sorted into the two vectors, which is quicker than two gathers.
struct Entries {
    // Lane l of tail holds the bits of T[k_l], and lane l of scale holds the bits of H[k_l] less
    // k_l << 45, exactly as in the scalar table.
    __m256i tail, scale;
};

[[gnu::target("avx2")]] Entries entries(__m256i ki) noexcept {
    // The lane indices go through memory, since the table pairs are read with scalar addresses.
    alignas(32) u64 k[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), ki);
    const auto pair = [](u64 bits) {
        // Aligned 16-byte load of one (T, H) pair: the table is 64-byte aligned and pair k starts
        // at byte 16k.
        return _mm_load_si128(
            reinterpret_cast<const __m128i*>(kExpTable + 2 * (bits % kTableSize)));
    };
    // even = [T0, H0 | T2, H2] and odd = [T1, H1 | T3, H3], the low halves holding lanes 0 and 1.
    const __m256i even = _mm256_set_m128i(pair(k[2]), pair(k[0]));
    const __m256i odd = _mm256_set_m128i(pair(k[3]), pair(k[1]));
    // The unpacks work within each 128-bit half, giving [T0, T1, T2, T3] and [H0, H1, H2, H3] in
    // lane order.
    return {_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd)};
}

[[gnu::target("avx2,fma")]] void fourPowers(const double* x, double* out) noexcept {
    const __m256d given = _mm256_loadu_pd(x);
    // Clearing the sign bit gives |x|.
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), given);
    // Ordered compares are false for NaN, so NaN lanes take the scalar path, as lanes outside
    // [2^-55, 222] do.
    const __m256d inRange =
        _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kVectorLow), _CMP_GE_OQ),
                      _mm256_cmp_pd(magnitude, _mm256_set1_pd(kVectorHigh), _CMP_LE_OQ));
    // Lanes outside the range compute 10^1, a harmless value that is overwritten below.
    const __m256d y = _mm256_blendv_pd(_mm256_set1_pd(1.0), given, inRange);
    const __m256d ehi = _mm256_mul_pd(y, _mm256_set1_pd(kLn10Hi));
    // Same as the scalar elo: fmsub gives the exact rounding error of y · kLn10Hi.
    const __m256d elo = _mm256_fmadd_pd(y, _mm256_set1_pd(kLn10Lo),
                                        _mm256_fmsub_pd(y, _mm256_set1_pd(kLn10Hi), ehi));
    // Same as reduce() with HardwareFma: one rounding to the integer k, left in the low bits.
    const __m256d kdShifted =
        _mm256_fmadd_pd(ehi, _mm256_set1_pd(kInvLn2N), _mm256_set1_pd(kShift));
    const __m256i ki = _mm256_castpd_si256(kdShifted);
    const __m256d kd = _mm256_sub_pd(kdShifted, _mm256_set1_pd(kShift));
    // Same reduction as the scalar one, fused the same way, so in-range lanes give the results of
    // power10Fused().
    const __m256d r =
        _mm256_add_pd(_mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2loN),
                                      _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2hiN), ehi)),
                      elo);
    const Entries e = entries(ki);
    const __m256d tail = _mm256_castsi256_pd(e.tail);
    // The 64-bit shift drops the high bits of each lane as in the scalar code, adding k / N to the
    // exponent and k mod N back into the mantissa.
    const __m256i sbits = _mm256_add_epi64(e.scale, _mm256_slli_epi64(ki, 52 - kTableBits));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d low = _mm256_fmadd_pd(
        _mm256_fmadd_pd(r, _mm256_set1_pd(kC3), _mm256_set1_pd(kC2)), r2, _mm256_add_pd(tail, r));
    const __m256d tmp = _mm256_fmadd_pd(
        _mm256_fmadd_pd(r, _mm256_set1_pd(kC5), _mm256_set1_pd(kC4)), _mm256_mul_pd(r2, r2), low);
    const __m256d scale = _mm256_castsi256_pd(sbits);
    // All four lanes are stored, then any lane that was not in range is replaced.
    _mm256_storeu_pd(out, _mm256_fmadd_pd(tmp, scale, scale));
    // Bit l is set for each lane l that is in range; 0xf means all four are.
    const int vector = _mm256_movemask_pd(inRange);
    if (vector != 0xf) [[unlikely]] {
        for (int l = 0; l < 4; ++l) {
            // The scalar function handles whatever the vector code left out: specials, tiny
            // exponents and the ranges near the end.
            if ((vector >> l & 1) == 0) out[l] = power10Fused(x[l]);
        }
    }
}

[[gnu::target("avx2,fma")]] void manyAvx2(const double* x, double* out, std::size_t n) noexcept {
    std::size_t i = 0;
    // Groups of four, then the rest one at a time. For n = 7: lanes 0 to 3 together, then 4, 5 and
    // 6.
    for (; i + 4 <= n; i += 4) fourPowers(x + i, out + i);
    for (; i < n; ++i) out[i] = power10Fused(x[i]);
}

// GCC 12's AVX-512 intrinsics start some results from an undefined vector,
// which its flow analysis takes for an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

[[gnu::target("avx512f")]] void eightPowers(const double* x, double* out) noexcept {
    const __m512d given = _mm512_loadu_pd(x);
    const __m512d magnitude = _mm512_abs_pd(given);
    // The mask holds bit l for each lane l in range; NaN fails both ordered compares.
    const __mmask8 inRange = _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kVectorLow), _CMP_GE_OQ) &
                             _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kVectorHigh), _CMP_LE_OQ);
    // Out-of-range lanes compute 10^1 and are overwritten afterwards.
    const __m512d y = _mm512_mask_blend_pd(inRange, _mm512_set1_pd(1.0), given);
    const __m512d ehi = _mm512_mul_pd(y, _mm512_set1_pd(kLn10Hi));
    // Same rounding-error term as the scalar elo.
    const __m512d elo = _mm512_fmadd_pd(y, _mm512_set1_pd(kLn10Lo),
                                        _mm512_fmsub_pd(y, _mm512_set1_pd(kLn10Hi), ehi));
    // Same as the scalar reduce(): k rounded once and left in the low bits.
    const __m512d kdShifted =
        _mm512_fmadd_pd(ehi, _mm512_set1_pd(kInvLn2N), _mm512_set1_pd(kShift));
    const __m512i ki = _mm512_castpd_si512(kdShifted);
    const __m512d kd = _mm512_sub_pd(kdShifted, _mm512_set1_pd(kShift));
    const __m512d r =
        _mm512_add_pd(_mm512_fmadd_pd(kd, _mm512_set1_pd(kNegLn2loN),
                                      _mm512_fmadd_pd(kd, _mm512_set1_pd(kNegLn2hiN), ehi)),
                      elo);
    // The eight indices are split into two halves of four so that entries() can serve both.
    const Entries low4 = entries(_mm512_extracti64x4_epi64(ki, 0));
    const Entries high4 = entries(_mm512_extracti64x4_epi64(ki, 1));
    // The halves are joined again with lanes 0 to 3 low, matching the order of ki.
    const __m512i tails = _mm512_inserti64x4(_mm512_castsi256_si512(low4.tail), high4.tail, 1);
    const __m512i scales = _mm512_inserti64x4(_mm512_castsi256_si512(low4.scale), high4.scale, 1);
    const __m512d tail = _mm512_castsi512_pd(tails);
    // Same exponent and mantissa adjustment as the scalar sbits.
    const __m512i sbits = _mm512_add_epi64(scales, _mm512_slli_epi64(ki, 52 - kTableBits));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d low = _mm512_fmadd_pd(
        _mm512_fmadd_pd(r, _mm512_set1_pd(kC3), _mm512_set1_pd(kC2)), r2, _mm512_add_pd(tail, r));
    const __m512d tmp = _mm512_fmadd_pd(
        _mm512_fmadd_pd(r, _mm512_set1_pd(kC5), _mm512_set1_pd(kC4)), _mm512_mul_pd(r2, r2), low);
    const __m512d scale = _mm512_castsi512_pd(sbits);
    // All eight lanes are stored first; any lane not in the mask is then replaced.
    _mm512_storeu_pd(out, _mm512_fmadd_pd(tmp, scale, scale));
    if (inRange != 0xff) [[unlikely]] {
        for (int l = 0; l < 8; ++l) {
            // Lanes outside the range or NaN are recomputed one by one with the scalar fused
            // version.
            if ((inRange >> l & 1) == 0) out[l] = power10Fused(x[l]);
        }
    }
}

#pragma GCC diagnostic pop

[[gnu::target("avx512f")]] void manyAvx512(const double* x, double* out, std::size_t n) noexcept {
    std::size_t i = 0;
    // Groups of eight, then at most one group of four, then the rest one at a time. For n = 15:
    // lanes 0 to 7, then 8 to 11, then 12, 13 and 14.
    for (; i + 8 <= n; i += 8) eightPowers(x + i, out + i);
    if (i + 4 <= n) {
        fourPowers(x + i, out + i);
        i += 4;
    }
    for (; i < n; ++i) out[i] = power10Fused(x[i]);
}

#endif

using Scalar = double (*)(double) noexcept;
using Many = void (*)(const double*, double*, std::size_t) noexcept;

// Groups the path reported by powerPath() with the matching single-value and array functions.
struct Implementation {
    PowerPath path;
    Scalar scalar;
    Many many;
};

// This does not check processor support itself. Avx512 and Avx2 get the fused and vector
// functions, and every other case, including those paths where the x86 code is not compiled, gets
// the portable pair with the path reported as Baseline.
Implementation implementation([[maybe_unused]] PowerPath path) noexcept {
#if VALDENTA_POWER_X86
    if (path == PowerPath::Avx512) return {path, &power10Fused, &manyAvx512};
    if (path == PowerPath::Avx2) return {path, &power10Fused, &manyAvx2};
#endif
    return {PowerPath::Baseline, &power10Portable, &manyPortable};
}

PowerPath bestPath() noexcept {
    // The widest path the processor reports comes first.
    if (powerPathSupported(PowerPath::Avx512)) return PowerPath::Avx512;
    if (powerPathSupported(PowerPath::Avx2)) return PowerPath::Avx2;
    return PowerPath::Baseline;
}

// VALDENTA_CPU lowers the path, for tests and for comparing machines.
PowerPath pathInUse() noexcept {
    // The variable can lower the path but never raise it above bestPath().
    const PowerPath best = bestPath();
    const char* wanted = std::getenv("VALDENTA_CPU");
    if (wanted == nullptr) return best;
    // "baseline" forces the portable functions on any processor.
    if (std::strcmp(wanted, "baseline") == 0) return PowerPath::Baseline;
    // "avx2" takes effect only when AVX-512 would otherwise be chosen; other values, and "avx2" on
    // a processor without AVX-512, leave the best path.
    if (std::strcmp(wanted, "avx2") == 0 && best == PowerPath::Avx512) return PowerPath::Avx2;
    return best;
}

const Implementation& inUse() noexcept {
    // A function-local static is initialised once, on first use, and thread-safely, so
    // VALDENTA_CPU is read only at that time and later changes to it have no effect.
    static const Implementation chosen = implementation(pathInUse());
    return chosen;
}

}  // namespace

// Goes through the path chosen once per process.
double power10(double x) noexcept { return inUse().scalar(x); }

void power10Many(std::span<const double> x, std::span<double> out) noexcept {
    // x.size() elements are written through out.data(); out's own size is not checked here.
    inUse().many(x.data(), out.data(), x.size());
}

// After implementation(), this is Baseline on builds without the x86 paths.
PowerPath powerPath() noexcept { return inUse().path; }

const char* powerPathName(PowerPath path) noexcept {
    switch (path) {
        case PowerPath::Avx512: return "avx512";
        case PowerPath::Avx2: return "avx2";
        case PowerPath::Baseline: break;
    }
    // Baseline and any value outside the enumeration both end here.
    return "baseline";
}

bool powerPathSupported(PowerPath path) noexcept {
#if VALDENTA_POWER_X86
    // Uses the compiler's processor check for the AVX-512 foundation instructions.
    if (path == PowerPath::Avx512) return __builtin_cpu_supports("avx512f");
    if (path == PowerPath::Avx2)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    // Without the x86 code, only Baseline counts as supported.
    return path == PowerPath::Baseline;
}

void power10ManyOn(PowerPath path, std::span<const double> x, std::span<double> out) noexcept {
    // Skips the once-chosen path and the environment variable. Asking for Avx2 or Avx512 on a
    // build without x86 code runs the portable functions instead.
    implementation(path).many(x.data(), out.data(), x.size());
}

}  // namespace valdenta
