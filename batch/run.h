#pragma once
// The batch command: a CSV of inputs in, the same rows with the derived
// values out, in constant memory whatever the length of the input.

#include <cstddef>
#include <cstdio>
#include <string>

#include "csv/rows.h"
#include "weather/jma_rows.h"

namespace valdenta::batch {

/// How to read the input: by its first line, or as one of the two formats.
enum class InputFormat { Auto, Csv, Jma };

struct BatchSettings {
    std::string input = "-";   ///< a file, or "-" for standard input
    std::string output = "-";  ///< a file, or "-" for standard output
    std::string daily;         ///< a file for the daily table of an hourly download, or empty
    unsigned threads = 1;      ///< threads that compute rows; 0: all in the calling thread
    InputFill fill;
    InputFormat format = InputFormat::Auto;
    JmaOptions jma;            ///< for the weather agency's download
    bool jmaOnly = false;      ///< options that only the download takes were given
    bool progress = false;     ///< show rows done, rows/s and time left on `err`
    bool diagnostics = false;  ///< add the search's passes and imbalance to every row
    std::size_t recordsPerBlock = kRecordsPerBlock;  ///< at most
    std::size_t blockBytes = std::size_t{256}
                             << 10;  ///< memory per block, about: cells, index, output
};

/// Exit statuses of the batch command.
inline constexpr int kBatchAllRowsOk = 0;
inline constexpr int kBatchUsageOrFileError = 2;
inline constexpr int kBatchSomeRowsFailed = 3;

/// Runs the batch.  The input is the weather agency's download when `format`
/// says so, or, for Auto, when it starts with the download's first label;
/// plain CSV otherwise.  A reader thread parses the input into blocks of records,
/// `threads` workers compute the blocks, and this thread writes them in input
/// order (with `threads` 0, this thread does all three, block by block); a
/// fixed set of blocks circulates, so memory stays bounded.  Notices
/// and errors go to `err`.  Returns one of the exit statuses above.
int runBatch(const BatchSettings& settings, std::FILE* err);

}  // namespace valdenta::batch
