#pragma once
// Charts from the command line.  valdenta-cli never loads Qt itself: to write
// a chart it runs valdenta-plot, a separate program installed beside it, on
// a CSV that it has written, so only --plot pays for Qt's start-up.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/inputs.h"
#include "calculator/state.h"

namespace valdenta::cli {

/// valdenta-plot: beside this program (the build tree), else in
/// ../libexec/valdenta/ (an installation).
std::string plotterPath();

/// Whether a chart can be written to `path`, checked before any work: a
/// kind of chart file (.png, .svg or .pdf), the chart program at hand, a
/// folder that takes the file; else a line on `err`.
bool checkPlotPath(const std::string& path, std::FILE* err);

/// Writes the chart of the sweep CSV `csv` to `plotPath`, with the inputs of
/// `inputs` other than `varied` under it.  Returns whether it was written;
/// why not goes to `err`.
bool plotSweep(std::string_view csv, const CalcState& inputs, const InputField& varied,
               const std::string& plotPath, std::FILE* err);

/// Writes the time-series chart of the CSV that batch wrote to `outputPath`;
/// `fill` gives the inputs of rows whose input had no such column.  The rows
/// of `station`; empty: of the only station (several are refused).
bool plotBatchOutput(const std::string& outputPath, const InputMemory& fill,
                     const std::string& station, const std::string& plotPath, std::FILE* err);

}  // namespace valdenta::cli
