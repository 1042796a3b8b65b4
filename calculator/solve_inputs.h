#pragma once
// Calculate on ten given inputs, for programs that compute many cases: the
// inputs are checked with the input fields' rules, then calculateState()
// derives the twelve values, and the way it ended is a status, not an exception.

#include <cstdint>
#include <span>

#include "calculator/state.h"
#include "formulas/errors.h"

namespace valdenta {

/// How one set of inputs ended.  The values are part of the interface of the
/// programs that report them (0 is success); they never change.
enum class SolveStatus : std::uint8_t {
    Ok = 0,
    DivideByZero = 1,   ///< a division by zero in a step
    Overflow = 2,       ///< an overflow in a step
    Invalid = 3,        ///< an invalid operation in a step
    NoConvergence = 4,  ///< the surface temperature search ran out of passes
    OutOfRange = 5,     ///< an input outside its field's range (a NaN in a bounded one too)
};

/// The status of a floating-point fault.
SolveStatus statusOf(FpFault fault) noexcept;

/// How solveInputs() ended, with the solver's pass count and final imbalance
/// (W/m²).  A search that ran out of passes reports kMaxSolverPasses; when
/// the solver did not end its search, passes is 0 and the imbalance a NaN.
struct SolveOutcome {
    SolveStatus status = SolveStatus::Ok;
    long passes = 0;
    double imbalance = 0.0;
};

/// Copies `inputs` into `state`; if each lies in the range of its input field
/// (inRange()), runs calculateState() on it.  On Ok the twelve derived values
/// of `state` are those that Calculate gives for these inputs; otherwise they
/// are not meaningful.
SolveOutcome solveInputs(const InputMemory& inputs, CalcState& state);

/// solveInputs() for every case, `inputs[i]` into `states[i]` and
/// `outcomes[i]` (spans of the same length), with the same states and
/// outcomes, computed as calculateBlock() does: faster than one by one.
void solveInputsMany(std::span<const InputMemory> inputs, std::span<CalcState> states,
                     std::span<SolveOutcome> outcomes);

}  // namespace valdenta
