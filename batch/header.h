#pragma once
// Reading the header of a batch input before any data record, so that the
// plan of the rows exists when the first block is filled.

#include <string>
#include <string_view>

#include "batch/input_format.h"
#include "batch/record_sink.h"
#include "csv/csv_read.h"
#include "weather/jma_rows.h"

namespace valdenta::batch {

/// What follows the header: the rest of the piece that held its end, or the
/// end of the input.
struct AfterHeader {
    std::string rest;
    bool inputEnded = false;
};

/// Feeds `start`, then the input, to `reader` one byte at a time until
/// `sink`, the reader's, has the header record.
AfterHeader readCsvHeader(const NextPiece& next, std::string_view start, CsvReader& reader,
                          const RecordSink& sink);

/// Feeds `start`, then the input, to `header` until it has the download's header lines.
AfterHeader readDownloadHeader(const NextPiece& next, std::string_view start,
                               JmaHeaderLines& header);

}  // namespace valdenta::batch
