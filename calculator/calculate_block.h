#pragma once
// Calculating many independent states at once, for the batch and for any
// front end that computes a series of rows.

#include <cstddef>
#include <span>
#include <string>

#include "calculate.h"

namespace valdenta {

/// How the calculation of one state ended.
struct RowResult {
    SolveStats solve;   ///< the search's passes and final imbalance, when calculated
    std::string error;  ///< empty when calculated, else the error's message (what())
};

/// Calculates every state of `rows` as calculateState() does, with the same
/// values, errors and messages, and fills `results` (the same length).  A row
/// that fails keeps what calculateState() leaves: earlier steps' new values.
///
/// Each row is first computed in the unchecked form; the fault flags are
/// tested once for the whole row, and a row that raised one (or whose search
/// gave up after kUncheckedPassLimit passes) is computed again from its
/// inputs by calculateState(), which finds the failing step and its message.
/// Returns the number of rows computed again.
std::size_t calculateBlock(std::span<CalcState> rows, std::span<RowResult> results);

}  // namespace valdenta
