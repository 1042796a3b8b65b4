#pragma once
// The sweep command: one input stepped over a range, the other nine fixed.

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/calc_command.h"

namespace valdenta::cli {

struct SweepSettings {
    std::string vary;  ///< NAME, or NAME=FROM:TO:STEP
    /// Texts of the other inputs given as options, per kInputFields.
    std::array<std::optional<std::string>, 10> inputTexts;
    ReportFormat format = ReportFormat::Text;
    std::optional<std::string> plotPath;  ///< chart file to write
};

/// Exit statuses of the sweep command.
inline constexpr int kSweepAllPointsOk = 0;
inline constexpr int kSweepUsageOrFileError = 2;
inline constexpr int kSweepSomePointsFailed = 3;

/// Starts from the built-in defaults with the given inputs, computes every
/// point of the range, prints them on `out` and, if asked, writes the chart.
/// On a bad option `out` gets nothing and `err` one line.
int runSweepCommand(const SweepSettings& settings, std::FILE* out, std::FILE* err);

}  // namespace valdenta::cli
