#pragma once
// The batch command: a CSV of inputs in, the same rows with the derived
// values out, in constant memory whatever the length of the input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "batch/progress.h"
#include "csv/rows.h"
#include "formulas/errors.h"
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
    bool progress = false;     ///< tell the listener the rows done now and then
    bool diagnostics = false;  ///< add the search's passes and imbalance to every row
    std::size_t recordsPerBlock = kRecordsPerBlock;  ///< at most
    std::size_t blockBytes = std::size_t{256}
                             << 10;  ///< memory per block, about: cells, index, output
};

/// What a run tells its front end while it goes, as data that the front end
/// words and shows.
struct BatchListener {
    /// A line about the inputs before the rows, or about the estimates after them.
    std::function<void(const Message&)> notice;
    /// Rows done, now and then while `BatchSettings::progress`.
    ProgressShown progress;
};

/// How a run ended.
struct BatchOutcome {
    std::uint64_t rows = 0;  ///< written
    RowFailures failures;
};

/// "3 of 120 rows failed (the status column says why): 1 broken record, 2
/// calculation errors".
Message failureSummary(const BatchOutcome& outcome);

/// Runs the batch.  The input is the weather agency's download when `format`
/// says so, or, for Auto, when it starts with the download's first label;
/// plain CSV otherwise.  A reader thread parses the input into blocks of records,
/// `threads` workers compute the blocks, and this thread writes them in input
/// order (with `threads` 0, this thread does all three, block by block); a
/// fixed set of blocks circulates, so memory stays bounded.  Notices and the
/// progress go to `listener`.  A run that cannot be done throws: FileError,
/// MessageError and its kin, std::bad_alloc.
BatchOutcome runBatch(const BatchSettings& settings, const BatchListener& listener);

}  // namespace valdenta::batch
