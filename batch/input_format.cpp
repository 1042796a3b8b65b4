/*
 * Collects the input's opening bytes while they could still begin a download, then picks the
 * reader from the format option and those bytes.
 */
#include "batch/input_format.h"

#include "weather/jma_read.h"

namespace valdenta::batch {

std::string readStart(const NextPiece& next) {
    std::string start;
    while (jma::mayStartDownload(start)) {
        const std::string_view piece = next();
        if (piece.empty()) {
            break;
        }
        start.append(piece);
    }
    return start;
}

bool isDownload(InputFormat format, std::string_view start) noexcept {
    return format == InputFormat::Jma ||
           (format == InputFormat::Auto && jma::looksLikeDownload(start));
}

}  // namespace valdenta::batch
