/*
 * Builds the values one input is swept over, recalculates a copy of a base state at each value,
 * and turns the result into CSV and back. sweepRangeFault() must pass before sweepPointCount() or
 * sweepValues() are used, and runSweep() throws on any fault. sweepCsv() and readSweepCsv() share
 * kSweepColumns as their column order, so a sweep read back has the swept input and the six
 * reported values of each ok point, but none of the other inputs.
 */
#include "analyses/sweep.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "calculator/calculate.h"
#include "calculator/display.h"
#include "calculator/input_text.h"
#include "csv/csv_write.h"
#include "csv/rows.h"
#include "formulas/errors.h"
#include "formulas/matherr.h"

namespace valdenta::batch {

namespace {

/// Steps that a range may fall short of a whole number by and still count it:
/// 0.3 / 0.1 is 2.9999999999999996.
constexpr double kStepSlack = 1e-9;

// Reads the CalcState member that a named state value points to; sweepCsv() uses it to write each
// reported column.
double valueOf(const StateValue& column, const CalcState& state) { return state.*column.member; }

}  // namespace

SweepRange defaultSweepRange(const InputField& field) noexcept {
    const SweepDefault range = schemaOf(field.id).sweep;
    return {&field, range.from, range.to, range.step};
}

// Checks run in a fixed order and the first fault found is returned: a missing input, then each
// bound, then the step, then the order of the bounds, then the size. Because of this order, the
// division below only sees finite bounds and a finite positive step.
std::optional<SweepRangeFault> sweepRangeFault(const SweepRange& range) {
    if (range.field == nullptr) {
        return SweepRangeFault::NoInput;
    }
    for (const double bound : {range.from, range.to}) {
        if (!std::isfinite(bound) || !inRange(range.field->check, bound)) {
            return SweepRangeFault::BoundRefused;
        }
    }
    if (!(std::isfinite(range.step) && range.step > 0)) {
        return SweepRangeFault::StepNotPositive;
    }
    if (range.to < range.from) {
        return SweepRangeFault::EndBelowStart;
    }
    const double steps = (range.to - range.from) / range.step;
    // For example, 0 to 10 by 0.25 gives 40 steps, so 41 points. A very small step can make the
    // quotient overflow to infinity; isless() is then false, and the range counts as too many
    // points.
    if (!std::isless(steps, static_cast<double>(kMaxSweepPoints))) {
        return SweepRangeFault::TooManyPoints;
    }
    return std::nullopt;
}

std::optional<std::string> sweepRangeProblem(const SweepRange& range) {
    const std::optional<SweepRangeFault> fault = sweepRangeFault(range);
    if (!fault) {
        return std::nullopt;
    }
    switch (*fault) {
        case SweepRangeFault::NoInput: return "no input chosen";
        case SweepRangeFault::BoundRefused: {
            // Names `to` only when `from` passes the same test that sweepRangeFault() applied, so
            // when both bounds are refused the start is reported.
            const double bound =
                std::isfinite(range.from) && inRange(range.field->check, range.from) ? range.to
                                                                                     : range.from;
            return std::string(range.field->name) + " " + formatShortest(bound) +
                   " is outside the accepted range (" + std::string(rangeText(range.field->check)) +
                   ")";
        }
        case SweepRangeFault::StepNotPositive: return "the step must be a positive number";
        case SweepRangeFault::EndBelowStart:
            return "the end " + formatShortest(range.to) + " lies below the start " +
                   formatShortest(range.from);
        // Breaks to the return below, which only this fault reaches.
        case SweepRangeFault::TooManyPoints: break;
    }
    return "more than " + std::to_string(kMaxSweepPoints) + " points";
}

std::size_t sweepPointCount(const SweepRange& range) {
    const double steps = (range.to - range.from) / range.step;
    // kStepSlack is added before flooring so that a quotient left just under a whole number still
    // counts its last step. For 0 to 0.3 by 0.1 the quotient is 2.9999999999999996, which floors
    // to 3, giving 4 points; without the slack it would give 3 points and drop 0.3.
    return static_cast<std::size_t>(std::floor(steps + kStepSlack)) + 1;
}

std::vector<double> sweepValues(const SweepRange& range) {
    const std::size_t count = sweepPointCount(range);
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each value is computed as from + i × step rather than as a running sum, so rounding does
        // not build up over many points.
        double x = range.from + static_cast<double>(i) * range.step;
        // The last value snaps to `to` when it lies within kStepSlack steps of it, so
        // 0.30000000000000004 becomes 0.3; std::min keeps every value at or below `to`.
        if (i + 1 == count && std::fabs(range.to - x) <= kStepSlack * range.step) {
            x = range.to;
        }
        values[i] = std::min(x, range.to);
    }
    return values;
}

Sweep runSweep(const CalcState& base, const SweepRange& range, std::atomic<std::size_t>* done,
               const std::atomic<bool>* cancel) {
    if (const auto problem = sweepRangeProblem(range)) {
        throw std::invalid_argument(*problem);
    }
    // Held for the whole loop, so math errors stay quiet on this thread until the sweep returns.
    const QuietMathErrorsHere quiet;
    Sweep sweep;
    sweep.field = range.field;
    const std::vector<double> values = sweepValues(range);
    // Sized up front; on cancel it is cut back to the points that were filled.
    sweep.points.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Checked only before each point, so a point already started is always finished.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            sweep.points.resize(i);
            break;
        }
        SweepPoint& point = sweep.points[i];
        point.x = values[i];
        // Each point starts from a full copy of base and changes only the swept input, through its
        // member pointer.
        point.state = base;
        point.state.*range.field->value = point.x;
        try {
            calculateState(point.state);
        } catch (const CommandError& e) {
            point.problem = std::string(e.what()) + ".";
        }
        if (done != nullptr) {
            // Stores the number of points finished so far.
            done->store(i + 1, std::memory_order_relaxed);
        }
    }
    return sweep;
}

std::vector<std::pair<std::string, std::size_t>> sweepFailures(const Sweep& sweep) {
    // Problems are counted in a map keyed by their text, so after the stable sort by count, equal
    // counts keep alphabetical order.
    std::map<std::string, std::size_t> counts;
    for (const SweepPoint& point : sweep.points) {
        if (!point.ok()) {
            ++counts[point.problem];
        }
    }
    std::vector<std::pair<std::string, std::size_t>> failures(counts.begin(), counts.end());
    std::stable_sort(failures.begin(), failures.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return failures;
}

std::string sweepCsv(const Sweep& sweep) {
    std::string out(sweep.field->name);
    for (const std::string_view column : kSweepColumns) {
        out += ',';
        out += column;
    }
    out += ",status\n";
    for (const SweepPoint& point : sweep.points) {
        // A failed point keeps its x but leaves its six value cells empty.
        appendShortest(out, point.x);
        for (const std::string_view column : kSweepColumns) {
            out += ',';
            if (point.ok()) {
                appendShortest(out, valueOf(*stateValueNamed(column), point.state));
            }
        }
        out += ',';
        appendCsvCell(out, point.ok() ? std::string_view("ok") : point.problem);
        out += '\n';
    }
    return out;
}

Sweep readSweepCsv(std::string_view text) {
    const RowBlock records = readRecords(text);
    // Counts the input's name, the six kSweepColumns and the status column: eight cells in all.
    constexpr std::size_t kColumns = std::size(kSweepColumns) + 2;
    // Throws. Records count from 0 with the header as 0, so the message numbers them from 1.
    const auto fail = [](std::size_t record, const std::string& what) {
        throw std::runtime_error("sweep CSV, record " + std::to_string(record + 1) + ": " + what);
    };
    if (records.rows() == 0) {
        fail(0, "no header");
    }
    Sweep sweep;
    sweep.field = inputFieldNamed(records.cell(0, 0));
    bool headerOk = sweep.field != nullptr && records.cellCount(0) == kColumns &&
                    records.cell(0, kColumns - 1) == "status";
    for (std::size_t c = 0; headerOk && c < std::size(kSweepColumns); ++c) {
        headerOk = records.cell(0, c + 1) == kSweepColumns[c];
    }
    if (!headerOk) {
        fail(0, "expected an input's name, Ts, H, LE, Rn, Bowen, Evap, status");
    }
    const auto number = [&](std::size_t row, std::size_t column) {
        const std::optional<double> value = wholeNumber(records.cell(row, column));
        if (!value) {
            fail(row, "not a number in column " + std::to_string(column + 1));
        }
        return *value;
    };
    for (std::size_t row = 1; row < records.rows(); ++row) {
        // A record with the wrong number of cells or any reading fault ends the whole read rather
        // than being skipped.
        if (records.cellCount(row) != kColumns || records.rowFaults[row] != RecordFault::None) {
            fail(row, "expected " + std::to_string(kColumns) + " cells");
        }
        // Only the swept input and, for an ok point, the six reported values are set; the rest of
        // the state stays at its default.
        SweepPoint point;
        point.x = number(row, 0);
        point.state.*sweep.field->value = point.x;
        const std::string_view status = records.cell(row, kColumns - 1);
        if (status == "ok") {
            for (std::size_t c = 0; c < std::size(kSweepColumns); ++c) {
                point.state.*stateValueNamed(kSweepColumns[c])->member = number(row, c + 1);
            }
        } else {
            // An empty status becomes "failed" so the point still reads as not ok; any other text
            // except "ok" is kept as the reason.
            point.problem = std::string(status.empty() ? "failed" : status);
        }
        sweep.points.push_back(std::move(point));
    }
    return sweep;
}

}  // namespace valdenta::batch
