#include "calculate_block.h"

#include "formulas/errors.h"
#include "formulas/fpcheck.h"

namespace valdenta {

std::size_t calculateBlock(std::span<CalcState> rows, std::span<RowResult> results) {
    std::size_t redone = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowResult& result = results[i];
        result.error.clear();
        CalcState work = rows[i];
        clearFpFlags();
        materialise(work);  // read after the clear
        const bool closed = calculateStateUnchecked(work, result.solve);
        materialise(work, result.solve);  // computed before the test
        if (closed && fpFaultFlags() == 0) {
            rows[i] = work;
            continue;
        }
        ++redone;
        result.solve = {};
        try {
            calculateState(rows[i], &result.solve);
        } catch (const CommandError& e) {
            result.error = e.what();
        }
    }
    return redone;
}

}  // namespace valdenta
