#pragma once
// 10^x with the same bits on every machine: exactly what glibc's pow(10.0, x)
// returns in its fused multiply-add variant (the one x86-64 CPUs with FMA
// run), on any CPU and in WebAssembly.  The math library's pow differs by CPU
// and by library in the last bits, and the saturation vapour pressure of
// every search pass is a power of ten.

#include <cstddef>
#include <span>

namespace valdenta {

/// The implementations of power10(): the portable one, and the vector ones
/// that compute several powers side by side with the CPU's fused
/// multiply-add.  All give the same bits.
enum class PowerPath { Baseline, Avx2, Avx512 };

/// 10^x, bit for bit glibc's pow(10.0, x) in its FMA variant, for every
/// double x, NaN and infinities included.  It raises the overflow, underflow
/// and invalid flags as that pow does (inf with overflow above about 308.25,
/// 0 or a subnormal with underflow below about −307.65) and sets errno to
/// ERANGE where it does.
double power10(double x) noexcept;

/// power10() of every x, into `out` (of the same size), on the path in use:
/// side by side where the CPU allows.
void power10Many(std::span<const double> x, std::span<double> out) noexcept;

/// The path in use: the best one the CPU supports, unless VALDENTA_CPU in the
/// environment names a lower one ("baseline" or "avx2") when first used.
PowerPath powerPath() noexcept;

/// "baseline", "avx2" or "avx512".
const char* powerPathName(PowerPath path) noexcept;

/// Whether this CPU can run `path`.
bool powerPathSupported(PowerPath path) noexcept;

/// power10Many() on a given supported path, whatever the path in use: to
/// compare the paths.  The scalar work of the vector paths (the arguments
/// outside their range) is done with the CPU's fused multiply-add.
void power10ManyOn(PowerPath path, std::span<const double> x, std::span<double> out) noexcept;

}  // namespace valdenta
