/*
 * Maps a path's extension, lowered to ASCII lowercase, onto the chart format it names; any other
 * extension, or none, gives nullopt.
 */
#include "analyses/chart_format.h"

#include <filesystem>
#include <string>

namespace valdenta {

std::optional<ChartFormat> chartFormatOf(std::string_view path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Only A to Z are lowered, so ".PNG" and ".Png" both match, while other bytes pass through
    // unchanged.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (extension == ".png") return ChartFormat::Png;
    if (extension == ".svg") return ChartFormat::Svg;
    if (extension == ".pdf") return ChartFormat::Pdf;
    return std::nullopt;
}

}  // namespace valdenta
