#pragma once
// The calculation: the twelve derived values from the ten inputs.

#include <cstddef>
#include <span>

#include "calculator/state.h"
#include "formulas/solver.h"

namespace valdenta {

/// Derives Ea, Qa, Su, Ts (with Lu, H, LE), EsTs, QsTs, Rn, Bowen and Evap from
/// the inputs of `s`, in this order, storing each value the moment it is
/// computed.  A fault ends the calculation at its step with FloatingPointError
/// (or NonConvergenceError from the solver): values of earlier steps keep their
/// new values, the failing and later ones their old values.  `stats`, if
/// given, receives the solver's pass count and final imbalance.
void calculateState(CalcState& s, SolveStats* stats = nullptr);

/// calculateState() with the ground heat flux a fraction of the net
/// radiation inside the balance (solveTsGroundFraction()): the input G is
/// replaced by fraction · Rn, so that the stored Rn, H, LE and G close to the
/// search's final imbalance.  The steps, their order and their faults are
/// those of calculateState(); G is stored with Ts, Lu, H and LE.
void calculateStateGroundFraction(CalcState& s, double fraction, SolveStats* stats = nullptr);

/// calculateState() for every row of `rows` in the unchecked form
/// (formulas/checking.h), for calculateBlock(): no flag is cleared or tested,
/// so a fault of any row shows only in the sticky IEEE flags, and a search
/// gives up after kUncheckedPassLimit passes.  The searches of several rows
/// run together (solveTsUncheckedMany()), which is faster than one row after
/// the other.  `closed[i]` tells whether row i's search closed; if so and no
/// fault flag was raised, row i and `stats[i]` hold exactly what
/// calculateState() gives, else its derived values are not meaningful.
void calculateStatesUnchecked(std::span<CalcState> rows, std::span<SolveStats> stats,
                              std::span<bool> closed) noexcept;

/// calculateStatesUnchecked() for one row; returns whether its search closed.
bool calculateStateUnchecked(CalcState& s, SolveStats& stats) noexcept;

/// Rows whose calculations run together (calculateStatesUnchecked(),
/// calculateBlock()): enough to keep the searches in a tight loop, few enough
/// to stay in the cache.  Callers hand rows over in groups of this size.
inline constexpr std::size_t kRowsComputedTogether = 64;

/// The Bowen ratio stored when the latent heat flux is exactly zero.
inline constexpr double kBowenMarker = -999.0;

}  // namespace valdenta
