/*
 * Checks chartFormatOf on paths: only the final extension of the last path component picks Png,
 * Svg or Pdf, in any case, and anything else gives no format.
 */
#include "analyses/chart_format.h"

#include <gtest/gtest.h>

namespace valdenta {
namespace {

TEST(ChartFormat, TakesTheLastExtensionOfTheFileNameInAnyCase) {
    const std::pair<const char*, std::optional<ChartFormat>> cases[] = {
        {"out.png", ChartFormat::Png},    {"dir/OUT.SVG", ChartFormat::Svg},
        {"a.b.Pdf", ChartFormat::Pdf},    {"chart.png.txt", std::nullopt},
        {"charts.png/out", std::nullopt}, {"png", std::nullopt},
        {"out.jpg", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(chartFormatOf(path), format) << path;
}

}  // namespace
}  // namespace valdenta
