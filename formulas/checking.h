#pragma once
// Checking policies.  The arithmetic of a calculation (the air formulas, the
// solver's search and the Calculate steps) is written once, as templates on a
// policy, and instantiated in two forms:
//
//   Checked    every step clears the IEEE flags, computes, and throws
//              FloatingPointError on a fault, so the error names the step
//              that failed; the math library's own report of a pow overflow
//              is issued; the search throws NonConvergenceError after
//              kMaxSolverPasses passes.  Every command uses this form.
//   Unchecked  no flag is cleared or tested, nothing is reported, and the
//              search gives up after kUncheckedPassLimit passes.  Faults stay
//              in the sticky IEEE flags, which the caller tests once for the
//              whole calculation of a row; a row that raised one, or whose
//              search gave up, is computed again in the checked form.
//
// Both forms perform the same operations in the same order, so a calculation
// that raises no fault flag has the same values, bit for bit, in both.

#include "formulas/fpcheck.h"
#include "formulas/matherr.h"

namespace valdenta {

struct Checked {
    static void clear() noexcept { clearFpFlags(); }
    template <class... T>
    static void fence(T&... values) noexcept {
        materialise(values...);
    }
    static void test() { throwOnFpFault(); }
    template <class F>
    static auto step(F&& compute) {
        return checkedStep(static_cast<F&&>(compute));
    }
    static void powOverflow() { reportPowOverflow(); }
};

struct Unchecked {
    static void clear() noexcept {}
    template <class... T>
    static void fence(T&...) noexcept {}
    static void test() noexcept {}
    template <class F>
    static auto step(F&& compute) noexcept {
        return compute();
    }
    // The overflow flag of pow stays set: the row is computed again, checked,
    // and that computation issues the report once.
    static void powOverflow() noexcept {}
};

}  // namespace valdenta
