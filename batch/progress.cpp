#include "batch/progress.h"

#include <algorithm>

namespace valdenta::batch {

void Progress::update(std::uint64_t rows, std::uint64_t bytesRead, bool last) {
    if (!enabled_) {
        return;
    }
    const auto now = Clock::now();
    if (!last && now - shown_ < std::chrono::milliseconds(250)) {
        return;
    }
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0.0;
    ProgressFacts facts{rows, static_cast<std::uint64_t>(rate), std::nullopt, last};
    if (inputSize_ && bytesRead > 0 && !last) {
        const double left = seconds *
                            static_cast<double>(*inputSize_ - std::min(bytesRead, *inputSize_)) /
                            static_cast<double>(bytesRead);
        facts.secondsLeft = static_cast<std::uint64_t>(left);
    }
    show_(facts);
}

}  // namespace valdenta::batch
