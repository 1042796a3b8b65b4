#pragma once
// Calculating many independent states at once, for the batch and for any
// front end that computes a series of rows.

#include <cstddef>
#include <span>
#include <string>

#include "calculator/calculate.h"
#include "calculator/solve_inputs.h"

namespace valdenta {

/// How the calculation of one state ended.
struct RowResult {
    SolveStats solve;   ///< the search's passes and final imbalance, when calculated
    std::string error;  ///< empty when calculated, else the error's message (what())
    SolveStatus status = SolveStatus::Ok;  ///< the kind of error (never OutOfRange)
};

/// Calculates every state of `rows` as calculateState() does, with the same
/// values, errors and messages, and fills `results` (the same length).  A row
/// that fails keeps what calculateState() leaves: earlier steps' new values.
///
/// The rows are first computed in the unchecked form, in groups whose
/// searches run together (calculateStatesUnchecked()); the fault flags are
/// tested once per group.  In a group that raised one, each row is computed
/// unchecked again on its own and tested alone.  A row that raised a fault, or
/// whose search gave up after kUncheckedPassLimit passes, is computed again
/// from its inputs by calculateState(), which finds the failing step and its
/// message.
/// Returns the number of rows computed again.
std::size_t calculateBlock(std::span<CalcState> rows, std::span<RowResult> results);

}  // namespace valdenta
