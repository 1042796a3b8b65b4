#pragma once
// The batch command: the batch run with its messages, progress line and
// exit status in the user's language.

#include <cstdint>
#include <cstdio>
#include <string>

#include "batch/run.h"

namespace valdenta::cli {

/// Exit statuses of the batch command.
inline constexpr int kBatchAllRowsOk = 0;
inline constexpr int kBatchUsageOrFileError = 2;
inline constexpr int kBatchSomeRowsFailed = 3;

/// Runs the batch with its notices, progress line and errors on `err`; when
/// rows failed, says how many and why.  Returns one of the statuses above.
int runBatchCommand(const batch::BatchSettings& settings, std::FILE* err);

/// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(std::uint64_t seconds);

}  // namespace valdenta::cli
