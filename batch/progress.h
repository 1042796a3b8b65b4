#pragma once
// The terminal progress line of a batch run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace valdenta::batch {

/// What a progress line shows.
struct ProgressFacts {
    std::uint64_t rows = 0;  ///< done
    std::uint64_t rowsPerSecond = 0;
    std::optional<std::uint64_t> secondsLeft;  ///< while the input's size is known
    bool last = false;                         ///< the run has ended
};

/// Shows a progress line; each front end has its own.
using ProgressShown = std::function<void(const ProgressFacts&)>;

/// Rows done, rows per second and the time left, told to `show`.
class Progress {
public:
    /// Tells nothing unless `enabled`; the time left needs `inputSize`.
    Progress(ProgressShown show, bool enabled, std::optional<std::uint64_t> inputSize)
        : show_(std::move(show)), enabled_(enabled && show_), inputSize_(inputSize) {}

    /// At most four times a second, and always for the `last` one.
    void update(std::uint64_t rows, std::uint64_t bytesRead, bool last = false);

private:
    using Clock = std::chrono::steady_clock;

    ProgressShown show_;
    bool enabled_;
    std::optional<std::uint64_t> inputSize_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_{};
};

}  // namespace valdenta::batch
