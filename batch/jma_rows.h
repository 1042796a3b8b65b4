#pragma once
// The batch of the weather agency's download: one output row per station and
// time, with the inputs as used, the derived values, the evaporation over
// the row's interval and a status.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/jma_read.h"
#include "batch/rows.h"

namespace valdenta::batch {

/// How to read the download and fill in what it lacks.
struct JmaOptions {
    int minQuality = 5;               ///< 8, 5 or 4
    std::optional<double> elevation;  ///< m: P from the pressure at this height
    bool ldFromSunshine = false;      ///< Ld from the hour's sunshine
};

/// Options that do not fit the file (the sunshine estimate on daily rows or
/// without sunshine in the file).
class JmaPlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JmaPlan {
    jma::Layout layout;
    jma::Supply supply;
    int minQuality = 5;
    std::string outputHeader;
};

/// The plan for the header `lines` (code page 932, line ends removed).
/// Throws jma::JmaHeaderError and JmaPlanError.
JmaPlan planJma(const std::vector<std::string>& lines, const InputFill& fill,
                const JmaOptions& options);

/// Lines for standard error: the stations, the unit conversion applied and
/// where the inputs that the download lacks come from.
std::string jmaNotice(const JmaPlan& plan, const InputFill& fill);

/// Computes every record of `block`, each one data line of the download held
/// as one cell, and writes one output line per station.
void processJmaBlock(const JmaPlan& plan, RowBlock& block);

}  // namespace valdenta::batch
