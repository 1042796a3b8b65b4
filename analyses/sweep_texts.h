#pragma once
// What the sweep dialogs of the window and of the web page tell the user, in
// their language (Japanese, UTF-8): one wording for both.

#include <cstddef>
#include <string>
#include <string_view>

#include "analyses/sweep.h"
#include "calculator/inputs.h"

namespace valdenta::batch {

/// Shown when the start, end or step is not a number.
inline constexpr std::string_view kSweepNeedsNumbers = "開始・終了・刻みには数を入れてください。";

/// The label of `field` in the window, unit included: the x axis of a sweep.
std::string_view inputLabel(const InputField& field);

/// Why a range of `field` is refused, as a sentence; `maxPoints` is the
/// dialog's bound on the number of points.
std::string sweepRangeMessage(SweepRangeFault fault, const InputField& field,
                              std::size_t maxPoints);

/// A range of `count` points, more than the dialog's `maxPoints`.
std::string tooManySweepPointsMessage(std::size_t count, std::size_t maxPoints);

/// The chart's title: which input the sweep varies.
std::string sweepTitle(const InputField& field);

/// How many points were calculated and, where some failed, how many and why.
std::string sweepSummary(const Sweep& sweep);

}  // namespace valdenta::batch
