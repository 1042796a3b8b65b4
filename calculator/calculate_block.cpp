#include "calculator/calculate_block.h"

#include <algorithm>
#include <array>

#include "formulas/errors.h"
#include "formulas/fpcheck.h"

namespace valdenta {

namespace {

void calculateChecked(CalcState& row, RowResult& result) {
    result.solve = {};
    try {
        calculateState(row, &result.solve);
    } catch (const FloatingPointError& e) {
        result.error = e.what();
        result.status = statusOf(e.fault());
    } catch (const NonConvergenceError& e) {
        result.error = e.what();
        result.status = SolveStatus::NoConvergence;
    }
}

// One row after the other, each tested on its own: for a group in which some
// row raised a fault, so that only the rows that raised one are computed again.
std::size_t calculateOneByOne(std::span<CalcState> rows, std::span<RowResult> results) {
    std::size_t redone = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        CalcState work = rows[i];
        clearFpFlags();
        materialise(work);  // read after the clear
        const bool closed = calculateStateUnchecked(work, results[i].solve);
        materialise(work, results[i].solve);  // computed before the test
        if (closed && fpFaultFlags() == 0) {
            rows[i] = work;
            continue;
        }
        ++redone;
        calculateChecked(rows[i], results[i]);
    }
    return redone;
}

std::size_t calculateGroup(std::span<CalcState> rows, std::span<RowResult> results) {
    if constexpr (!kStickyFpFlags) {
        // No flag would tell which unchecked rows raised a fault: all are checked.
        for (std::size_t i = 0; i < rows.size(); ++i) calculateChecked(rows[i], results[i]);
        return rows.size();
    }
    std::array<CalcState, kRowsComputedTogether> work;
    std::array<SolveStats, kRowsComputedTogether> stats;
    std::array<bool, kRowsComputedTogether> closed{};
    const std::size_t n = rows.size();
    std::copy(rows.begin(), rows.end(), work.begin());
    clearFpFlags();
    materialise(work);  // read after the clear
    calculateStatesUnchecked(std::span(work.data(), n), std::span(stats.data(), n),
                             std::span(closed.data(), n));
    materialise(work, stats, closed);  // computed before the test
    if (fpFaultFlags() != 0) return calculateOneByOne(rows, results);
    std::size_t redone = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (closed[i]) {
            rows[i] = work[i];
            results[i].solve = stats[i];
        } else {
            ++redone;
            calculateChecked(rows[i], results[i]);
        }
    }
    return redone;
}

}  // namespace

std::size_t calculateBlock(std::span<CalcState> rows, std::span<RowResult> results) {
    for (RowResult& result : results) {
        result.error.clear();
        result.status = SolveStatus::Ok;
    }
    std::size_t redone = 0;
    for (std::size_t first = 0; first < rows.size(); first += kRowsComputedTogether) {
        const std::size_t count = std::min(kRowsComputedTogether, rows.size() - first);
        redone += calculateGroup(rows.subspan(first, count), results.subspan(first, count));
    }
    return redone;
}

}  // namespace valdenta
