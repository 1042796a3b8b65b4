#pragma once
// The kinds of file a chart is saved as, told by the file's name.

#include <optional>
#include <string_view>

namespace valdenta {

enum class ChartFormat { Png, Svg, Pdf };

/// The format that `path`'s extension names (.png, .svg, .pdf, in any case).
std::optional<ChartFormat> chartFormatOf(std::string_view path);

}  // namespace valdenta
