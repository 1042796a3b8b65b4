#pragma once
// Telling the weather agency's download from plain CSV by the input's first bytes.

#include <functional>
#include <string>
#include <string_view>

#include "batch/run.h"

namespace valdenta::batch {

/// The next piece of the input, empty at its end.
using NextPiece = std::function<std::string_view()>;

/// The first pieces of the input, enough to tell the weather agency's
/// download: reading stops as soon as they differ from its first label, so
/// that a short input on a pipe that stays open is not waited for.
std::string readStart(const NextPiece& next);

/// Whether an input that starts with `start` is read as the download.
bool isDownload(InputFormat format, std::string_view start) noexcept;

}  // namespace valdenta::batch
