#pragma once
// Floating-point fault detection for computed steps.
//
// A step is checked by clearing the IEEE flags, computing it, and testing the
// divide-by-zero, overflow and invalid flags.  GCC has no FENV_ACCESS: at -O2 it
// may sink a computation past the flag test, or hoist it (or reuse an identical
// expression) before the clear.  So a step must read its operands after the
// clear (from memory that escapes, or through materialise()) and its value is
// materialised before the test.  checkedStep() does both ends of this.
//
// WebAssembly keeps no status flags (its <cfenv> defines none): there a fault
// is recognised by the value it leaves, as materialise() notes a NaN as an
// invalid operation and an infinity as an overflow.  A fault whose NaN or
// infinity vanishes within a step (10^-inf is 0) goes unnoticed there.

#include <cfenv>
#include <type_traits>

#include "formulas/errors.h"

namespace valdenta {

#if defined(__wasm__)
inline constexpr int kFpInvalid = 0x01;
inline constexpr int kFpDivideByZero = 0x04;
inline constexpr int kFpOverflow = 0x08;
/// Whether the unit keeps sticky fault flags that a whole calculation can be tested with.
inline constexpr bool kStickyFpFlags = false;
/// Raises the flag that the non-finite value `v` stands for.
void noteFpValue(double v) noexcept;
/// Raises the division-by-zero flag, and the overflow flag.
void noteDivideByZero() noexcept;
void noteOverflow() noexcept;
/// A checked calculation starts.  An arithmetic operation on an infinity or
/// a NaN raises no flag, so where none are kept the infinities and NaNs that
/// follow from such an input are no fault; otherwise each one is.  A NaN
/// compared is always one (noteComparison()).
void startFaultWatch(bool infiniteInput, bool nanInput) noexcept;
/// `v` is compared with an ordered comparison, which raises the invalid flag
/// for a NaN on x86.
void noteComparison(double v) noexcept;
/// A power gave infinity and was reported: as the x86 overflow flag is
/// dropped then, the infinities that follow from it are no fault until the
/// invalid operation that they lead to ends the calculation.
void passReportedInfinity() noexcept;
#else
inline constexpr int kFpInvalid = FE_INVALID;
inline constexpr int kFpDivideByZero = FE_DIVBYZERO;
inline constexpr int kFpOverflow = FE_OVERFLOW;
inline constexpr bool kStickyFpFlags = true;
inline void startFaultWatch(bool, bool) noexcept {}
inline void noteComparison(double) noexcept {}
#endif

/// Clears the fault flags of the SSE and x87 units, so the next flag test sees
/// only what was computed after this call.  Underflow and inexact are never
/// tested; they are cleared along with the faults.
void clearFpFlags() noexcept;

/// The fault flags that are set (kFpDivideByZero, kFpOverflow, kFpInvalid), 0 if
/// none.  Clears nothing.
int fpFaultFlags() noexcept;

/// Throws FloatingPointError if a fault flag is set.  When one step set several
/// flags, the first fault is reported: a division by zero or an overflow ranks
/// before the invalid operation that it leads to.
void throwOnFpFault();

/// a / b.  Without status flags a division of a number other than zero by
/// zero, or one that overflows, is noted here, as its infinity may vanish
/// within the step (10^-inf is 0); with them this is the plain division.
inline double divide(double a, double b) noexcept {
    const double quotient = a / b;
#if defined(__wasm__)
    if (b == 0.0 && a != 0.0 && a == a) {
        noteDivideByZero();
    } else if (quotient - quotient != 0 && a - a == 0 && b - b == 0) {
        noteOverflow();  // finite to infinite
    }
#endif
    return quotient;
}

/// a · b · ..., left to right.  Without status flags an overflow is noted
/// at the product that makes it, as its infinity may turn into a NaN within
/// the step (∞ · 0); with them these are the plain products.
inline double multiply(double a) noexcept { return a; }

template <class... More>
inline double multiply(double a, double b, More... more) noexcept {
    const double product = a * b;
#if defined(__wasm__)
    if (product - product != 0 && a - a == 0 && b - b == 0) noteOverflow();  // finite to infinite
#endif
    return multiply(product, more...);
}

/// Forces `v` to be computed here: the compiler may neither move its computation
/// past this point nor reuse a value computed before it.
template <class T>
inline void materialise(T& v) noexcept {
    asm volatile("" : "+m"(v));
#if defined(__wasm__)
    if constexpr (std::is_floating_point_v<T>) noteFpValue(static_cast<double>(v));
#endif
}

template <class T, class... More>
inline void materialise(T& v, More&... more) noexcept {
    materialise(v);
    materialise(more...);
}

/// Computes one checked step: clear, compute, materialise, test.  `compute`
/// must read its operands after the clear (see above).  Throws on a fault, so
/// the caller stores nothing for a failing step.
template <class F>
inline auto checkedStep(F&& compute) {
    clearFpFlags();
    auto value = compute();
    materialise(value);
    throwOnFpFault();
    return value;
}

/// For its lifetime, puts the thread in the default floating-point environment:
/// round to nearest, no traps, no flush to zero, no flags.  At its end the
/// thread's previous environment, flags included, is back.  For computations
/// run for a host whose environment is not ours (an interpreter, or a thread,
/// which inherits its creator's): its modes cannot change our results, and our
/// flags do not reach it.
class DefaultFpEnvironment {
public:
    DefaultFpEnvironment() noexcept {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~DefaultFpEnvironment() { std::fesetenv(&saved_); }
    DefaultFpEnvironment(const DefaultFpEnvironment&) = delete;
    DefaultFpEnvironment& operator=(const DefaultFpEnvironment&) = delete;

private:
    std::fenv_t saved_;
};

}  // namespace valdenta
