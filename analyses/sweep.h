#pragma once
// A sweep of one input: the calculation repeated over a range of one input
// while the other nine stay as they are.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculator/inputs.h"
#include "calculator/state.h"

namespace valdenta::batch {

/// The values one input takes: from, from + step, ... up to `to` (the last
/// value is `to` itself when the steps reach it within rounding).
struct SweepRange {
    const InputField* field = nullptr;
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
};

/// Most points of one sweep.
inline constexpr std::size_t kMaxSweepPoints = 100000;

/// A range worth sweeping for each input, for example wind 0 to 10 m/s by 0.25.
SweepRange defaultSweepRange(const InputField& field) noexcept;

/// Why a range cannot be swept.
enum class SweepRangeFault {
    NoInput,
    BoundRefused,     ///< `from` or `to` is not finite or refused by the input's field
    StepNotPositive,  ///< includes a step that is not finite
    EndBelowStart,
    TooManyPoints,  ///< more than kMaxSweepPoints
};

/// The fault of `range`, or nullopt when it can be swept.
std::optional<SweepRangeFault> sweepRangeFault(const SweepRange& range);

/// The fault of `range` in words for the command line, or nullopt.
std::optional<std::string> sweepRangeProblem(const SweepRange& range);

/// How many values the range gives.  `range` must have no problem.
std::size_t sweepPointCount(const SweepRange& range);

/// The values of the swept input.  `range` must have no problem.
std::vector<double> sweepValues(const SweepRange& range);

/// One point: the state computed from the inputs with the swept one set to
/// `x`, or the reason it failed (then the derived values are not valid).
struct SweepPoint {
    double x = 0.0;
    CalcState state{};
    std::string problem;

    bool ok() const noexcept { return problem.empty(); }
};

struct Sweep {
    const InputField* field = nullptr;
    std::vector<SweepPoint> points;
};

/// Calculates every point from the inputs of `base` with calculateState(), as
/// Calculate does, counting them in `done` if given.  When `cancel` is set it
/// stops and returns the points calculated so far.  The math library's own
/// report is not issued on this thread while it runs: a failing point
/// carries the error instead.
Sweep runSweep(const CalcState& base, const SweepRange& range,
               std::atomic<std::size_t>* done = nullptr, const std::atomic<bool>* cancel = nullptr);

/// How many points failed for each reason, most frequent first.
std::vector<std::pair<std::string, std::size_t>> sweepFailures(const Sweep& sweep);

/// Names of the columns that a sweep reports for each point after the input.
inline constexpr std::string_view kSweepColumns[] = {"Ts", "H", "LE", "Rn", "Bowen", "Evap"};

/// The points as CSV: a header (the input's name, Ts, H, LE, Rn, Bowen, Evap,
/// status) and one line per point with the shortest texts that read back to
/// the same doubles; a failed point has empty values and its reason as status.
std::string sweepCsv(const Sweep& sweep);

/// Reads what sweepCsv() wrote.  Throws std::runtime_error naming the line.
Sweep readSweepCsv(std::string_view text);

}  // namespace valdenta::batch
