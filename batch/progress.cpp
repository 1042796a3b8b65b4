/*
 * Writes the progress line to the error stream, using a carriage return so each line overwrites
 * the one before. update shows at most one line per 250 ms, except the last, which ends with a
 * newline. The time left scales the elapsed time by the unread share of the known input size.
 */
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
    std::string line = "\r" + std::to_string(rows) + " rows, " +
                       std::to_string(static_cast<std::uint64_t>(rate)) + " rows/s";
    if (inputSize_ && bytesRead > 0 && !last) {
        // Example: 10 s elapsed with 25 of 100 bytes read gives 10 * 75 / 25 = 30 s left; the min
        // keeps the subtraction from wrapping if more bytes were read than the size says.
        const double left = seconds *
                            static_cast<double>(*inputSize_ - std::min(bytesRead, *inputSize_)) /
                            static_cast<double>(bytesRead);
        line += ", " + clockText(static_cast<std::uint64_t>(left)) + " left";
    }
    // The spaces blank out the tail of an earlier, longer line.
    line += "   ";
    if (last) {
        line += '\n';
    }
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
}

std::string clockText(std::uint64_t seconds) {
    const auto twoDigits = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const std::uint64_t hours = seconds / 3600;
    const std::string minutesAndSeconds =
        twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
    // Example: 3725 gives "1:02:05", while 125 gives "2:05" with unpadded minutes.
    if (hours > 0) {
        return std::to_string(hours) + ":" + minutesAndSeconds;
    }
    return std::to_string(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

}  // namespace valdenta::batch
