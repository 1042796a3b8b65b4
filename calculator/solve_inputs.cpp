/*
 * Checks and solves sets of inputs block by block. Each case's inputs are copied into its state
 * and checked against the input fields' ranges. Only the cases that pass are packed into a
 * fixed-size work block for calculateBlock(). The solved states and results are then written back
 * to the cases' own indices, each result turned into a SolveOutcome. solveInputs() takes the same
 * path with a single case.
 */
#include "calculator/solve_inputs.h"

#include <algorithm>
#include <array>
#include <limits>

#include "calculator/calculate.h"
#include "calculator/calculate_block.h"
#include "calculator/inputs.h"

namespace valdenta {

SolveStatus statusOf(FpFault fault) noexcept {
    switch (fault) {
        case FpFault::DivideByZero: return SolveStatus::DivideByZero;
        case FpFault::Overflow: return SolveStatus::Overflow;
        case FpFault::Invalid: break;
    }
    // FpFault::Invalid, and any value outside the listed cases, ends here as Invalid.
    return SolveStatus::Invalid;
}

namespace {

// A NaN imbalance marks outcomes in which the solver never finished a search.
constexpr double kNoImbalance = std::numeric_limits<double>::quiet_NaN();

bool inputsInRange(const CalcState& state) noexcept {
    for (const InputField& field : kInputFields) {
        if (!inRange(field.check, state.*field.value)) return false;
    }
    return true;
}

SolveOutcome outcomeOf(const RowResult& result) noexcept {
    switch (result.status) {
        case SolveStatus::Ok: return {SolveStatus::Ok, result.solve.passes, result.solve.imbalance};
        case SolveStatus::NoConvergence:
            // The pass count reported is kMaxSolverPasses, not the count held in result.solve.
            return {SolveStatus::NoConvergence, kMaxSolverPasses, kNoImbalance};
        default: return {result.status, 0, kNoImbalance};
    }
}

}  // namespace

SolveOutcome solveInputs(const InputMemory& inputs, CalcState& state) {
    SolveOutcome outcome;
    solveInputsMany(std::span(&inputs, 1), std::span(&state, 1), std::span(&outcome, 1));
    return outcome;
}

void solveInputsMany(std::span<const InputMemory> inputs, std::span<CalcState> states,
                     std::span<SolveOutcome> outcomes) {
    std::array<CalcState, kRowsComputedTogether> work;
    std::array<RowResult, kRowsComputedTogether> results;
    // Maps each packed work row back to its case; with cases 0 to 3 and case 1 out of range, rows
    // 0, 1 and 2 map to cases 0, 2 and 3.
    std::array<std::size_t, kRowsComputedTogether> caseOf{};  // of each row of `work`
    for (std::size_t first = 0; first < inputs.size(); first += kRowsComputedTogether) {
        // The last block may be short; for example, 10 cases in blocks of 4 give counts of 4, 4
        // and 2.
        const std::size_t count = std::min(kRowsComputedTogether, inputs.size() - first);
        std::size_t rows = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            // Out-of-range cases still have their inputs copied into their state before they are
            // skipped.
            copyInputs(inputs[i], states[i]);
            if (!inputsInRange(states[i])) {
                outcomes[i] = {SolveStatus::OutOfRange, 0, kNoImbalance};
                continue;
            }
            work[rows] = states[i];
            caseOf[rows++] = i;
        }
        // When every case in the block is out of range, rows is 0 and empty spans are passed.
        calculateBlock(std::span(work.data(), rows), std::span(results.data(), rows));
        for (std::size_t row = 0; row < rows; ++row) {
            states[caseOf[row]] = work[row];
            outcomes[caseOf[row]] = outcomeOf(results[row]);
        }
    }
}

}  // namespace valdenta
