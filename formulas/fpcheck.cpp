#include "formulas/fpcheck.h"

#include <cmath>

namespace valdenta {

namespace {

constexpr int kFaultFlags = kFpDivideByZero | kFpOverflow | kFpInvalid;

[[noreturn, gnu::cold, gnu::noinline]] void throwFault(int flags) {
    if (flags & kFpDivideByZero) throw FloatingPointError(FpFault::DivideByZero);
    if (flags & kFpOverflow) throw FloatingPointError(FpFault::Overflow);
    throw FloatingPointError(FpFault::Invalid);
}

}  // namespace

#if defined(__x86_64__) && defined(__SSE2_MATH__)

// The <cfenv> calls are too slow for a check on every solver pass:
// feclearexcept() rewrites the whole x87 environment (about 100 ns here).
// Doubles live in SSE registers, but library code may use the x87 unit, so
// both status registers are read, and each is written only when it holds a
// flag.  Their flag bits have the values of the FE_ macros.
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08 &&
              FE_UNDERFLOW == 0x10 && FE_INEXACT == 0x20);

namespace {

constexpr unsigned kAllFlags = FE_ALL_EXCEPT;

unsigned x87Status() {
    unsigned short status;
    asm volatile("fnstsw %0" : "=m"(status));
    return status;
}

}  // namespace

void clearFpFlags() noexcept {
    const unsigned csr = __builtin_ia32_stmxcsr();
    if (csr & kAllFlags) __builtin_ia32_ldmxcsr(csr & ~kAllFlags);
    if (x87Status() & kAllFlags) asm volatile("fnclex");
}

int fpFaultFlags() noexcept {
    return static_cast<int>(__builtin_ia32_stmxcsr() | x87Status()) & kFaultFlags;
}

#elif defined(__wasm__)

namespace {

thread_local int noted = 0;
thread_local bool passInfinity = false;
thread_local bool passNaN = false;

}  // namespace

void noteFpValue(double v) noexcept {
    if (std::isnan(v) && !passNaN) noted |= kFpInvalid;
    if (std::isinf(v) && !passInfinity) noted |= kFpOverflow;
}

void noteDivideByZero() noexcept { noted |= kFpDivideByZero; }

void noteOverflow() noexcept { noted |= kFpOverflow; }

void startFaultWatch(bool infiniteInput, bool nanInput) noexcept {
    passInfinity = infiniteInput;
    passNaN = nanInput;
}

void noteComparison(double v) noexcept {
    if (std::isnan(v)) noted |= kFpInvalid;
}

void passReportedInfinity() noexcept { passInfinity = true; }

void clearFpFlags() noexcept { noted = 0; }

int fpFaultFlags() noexcept { return noted & kFaultFlags; }

#else

void clearFpFlags() noexcept { std::feclearexcept(FE_ALL_EXCEPT); }

int fpFaultFlags() noexcept { return std::fetestexcept(kFaultFlags); }

#endif

void throwOnFpFault() {
    const int flags = fpFaultFlags();
    if (flags == 0) return;
#if defined(__wasm__)
    passInfinity = false;  // the calculation ends here
    passNaN = false;
#endif
    throwFault(flags);
}

}  // namespace valdenta
