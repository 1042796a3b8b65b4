/*
 * Builds the Japanese texts that the sweep dialogs show, from the faults and results in sweep.h,
 * and names inputs by their labels in the window.
 */
#include "analyses/sweep_texts.h"

#include <algorithm>

#include "calculator/refresh.h"

namespace valdenta::batch {

std::string_view inputLabel(const InputField& field) {
    // Looks for the display field whose edit equals field.edit; an input with no such field is
    // labelled with its plain name.
    const auto it = std::find_if(kDisplayFields.begin(), kDisplayFields.end(),
                                 [&](const DisplayField& d) { return d.edit == field.edit; });
    return it == kDisplayFields.end() ? field.name : it->label;
}

std::string sweepRangeMessage(SweepRangeFault fault, const InputField& field,
                              std::size_t maxPoints) {
    // The limit quoted for too many points is the caller's maxPoints, not kMaxSweepPoints. NoInput
    // falls through to the closing request to choose an input.
    switch (fault) {
        case SweepRangeFault::BoundRefused:
            return "開始と終了は " + std::string(rangeText(field.check)) +
                   " の範囲にしてください。";
        case SweepRangeFault::StepNotPositive: return "刻みは正の数にしてください。";
        case SweepRangeFault::EndBelowStart: return "終了は開始以上にしてください。";
        case SweepRangeFault::TooManyPoints:
            return "点が多すぎます (" + std::to_string(maxPoints) +
                   " 点まで)。範囲を狭めるか刻みを大きくしてください。";
        case SweepRangeFault::NoInput: break;
    }
    return "入力を選んでください。";
}

std::string tooManySweepPointsMessage(std::size_t count, std::size_t maxPoints) {
    return "点が多すぎます: " + std::to_string(count) + " 点になります (" +
           std::to_string(maxPoints) + " 点まで)。範囲を狭めるか刻みを大きくしてください。";
}

std::string sweepTitle(const InputField& field) {
    return "感度分析: " + std::string(inputLabel(field)) + " を変えたとき";
}

std::string sweepSummary(const Sweep& sweep) {
    std::string text = std::to_string(sweep.points.size()) + " 点を計算しました。";
    // After the total of failed points, lists each reason with its count in sweepFailures() order,
    // most frequent first.
    const auto failures = sweepFailures(sweep);
    if (failures.empty()) return text;
    std::size_t failed = 0;
    std::string reasons;
    for (const auto& [reason, count] : failures) {
        failed += count;
        if (!reasons.empty()) reasons += "、";
        reasons += reason + " (" + std::to_string(count) + " 点)";
    }
    return text + "うち " + std::to_string(failed) +
           " 点は計算できず、線が途切れています: " + reasons;
}

}  // namespace valdenta::batch
