#pragma once
// The options of the weather agency's download, apart from its reader, for
// the front ends that set them.

#include <optional>

#include "weather/estimates.h"

namespace valdenta::batch {

/// How to read the download and fill in what it lacks.
struct JmaOptions {
    int minQuality = 5;               ///< 8, 5 or 4
    std::optional<double> elevation;  ///< m: P from the pressure at this height
    bool ldFromSunshine = false;      ///< Ld from the hour's sunshine
    EstimateOptions estimates;        ///< FAO-56 estimates and ET0; active with a site
};

}  // namespace valdenta::batch
