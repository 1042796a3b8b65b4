#include "solve_inputs.h"

#include <limits>

#include "calculate.h"
#include "inputs.h"

namespace valdenta {

SolveStatus statusOf(FpFault fault) noexcept {
    switch (fault) {
        case FpFault::DivideByZero: return SolveStatus::DivideByZero;
        case FpFault::Overflow: return SolveStatus::Overflow;
        case FpFault::Invalid: break;
    }
    return SolveStatus::Invalid;
}

SolveOutcome solveInputs(const InputMemory& inputs, CalcState& state) {
    constexpr double kNoImbalance = std::numeric_limits<double>::quiet_NaN();
    copyInputs(inputs, state);
    for (const InputField& field : kInputFields) {
        if (!inRange(field.check, state.*field.value)) {
            return {SolveStatus::OutOfRange, 0, kNoImbalance};
        }
    }
    SolveStats stats;
    try {
        calculateState(state, &stats);
    } catch (const FloatingPointError& e) {
        return {statusOf(e.fault()), 0, kNoImbalance};
    } catch (const NonConvergenceError& e) {
        return {SolveStatus::NoConvergence, e.passes(), kNoImbalance};
    }
    return {SolveStatus::Ok, stats.passes, stats.imbalance};
}

}  // namespace valdenta
