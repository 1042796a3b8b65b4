#pragma once
// The terminal progress line of a batch run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace valdenta::batch {

/// Rows done, rows per second and the time left, rewritten in place on a terminal.
class Progress {
public:
    /// Shows nothing unless `enabled`; the time left needs `inputSize`.
    Progress(std::FILE* err, bool enabled, std::optional<std::uint64_t> inputSize)
        : err_(err), enabled_(enabled), inputSize_(inputSize) {}

    /// At most four times a second, and always for the `last` one, which ends the line.
    void update(std::uint64_t rows, std::uint64_t bytesRead, bool last = false);

private:
    using Clock = std::chrono::steady_clock;

    std::FILE* err_;
    bool enabled_;
    std::optional<std::uint64_t> inputSize_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_{};
};

/// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(std::uint64_t seconds);

}  // namespace valdenta::batch
