/*
 * Consumes the header of a batch input before data blocks are filled, and returns whatever of the
 * last piece follows it. CSV goes to the reader one byte at a time, and the download's lines go to
 * JmaHeaderLines, which reports how many bytes it took.
 */
#include "batch/header.h"

namespace valdenta::batch {

AfterHeader readCsvHeader(const NextPiece& next, std::string_view start, CsvReader& reader,
                          const RecordSink& sink) {
    for (std::string_view piece = start;;) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            // Feeding single bytes lets the reader stop right after the header record, so the data
            // records that follow are not parsed here.
            reader.feed(piece.substr(i, 1));
            if (sink.headerRead()) {
                return {std::string(piece.substr(i + 1)), false};
            }
        }
        piece = next();
        if (piece.empty()) {
            // The input ended inside the header: finish() completes a header record with no line
            // end.
            reader.finish();
            return {{}, true};
        }
    }
}

AfterHeader readDownloadHeader(const NextPiece& next, std::string_view start,
                               JmaHeaderLines& header) {
    for (std::string_view piece = start;;) {
        const std::size_t taken = header.feed(piece);
        if (header.done()) {
            return {std::string(piece.substr(taken)), false};
        }
        piece = next();
        if (piece.empty()) {
            return {{}, true};
        }
    }
}

}  // namespace valdenta::batch
