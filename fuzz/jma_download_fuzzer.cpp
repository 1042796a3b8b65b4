// Fuzz target: any bytes as the weather agency's download.
//
// readDownload either refuses the header with JmaHeaderError or gives one row
// per station for every non-empty line from the first one that starts with a
// digit.  Each row has a time within the calendar or a problem, and its
// readings are values or reasons; resolveInputs and the calculation then run
// on every row without any other exception.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calculator/calculate.h"
#include "formulas/errors.h"
#include "formulas/matherr.h"
#include "weather/jma_read.h"

namespace {

using namespace valdenta;
using namespace valdenta::batch::jma;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "jma_download_fuzzer: %s\n", what.c_str());
    std::abort();
}

/// Non-empty lines (CR LF or LF) from the first that starts with a digit.
std::size_t dataLines(std::string_view bytes) {
    std::size_t count = 0;
    bool data = false;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        data = data || (!line.empty() && line[0] >= '0' && line[0] <= '9');
        count += data && !line.empty();
    }
    return count;
}

void checkTime(const WeatherRow& row) {
    const LocalTime& t = row.time;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23) {
        fail("a row without a problem has the time " + std::to_string(t.year) + "-" +
             std::to_string(t.month) + "-" + std::to_string(t.day) + " " + std::to_string(t.hour));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        setMathErrorReporter([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int minQuality : {8, 5, 4}) {
        Download download;
        try {
            download = readDownload(bytes, {minQuality});
        } catch (const JmaHeaderError&) {
            return 0;
        }
        const std::size_t expected = dataLines(bytes) * download.layout.stations.size();
        if (download.rows.size() != expected) {
            fail(std::to_string(download.rows.size()) + " rows, expected " +
                 std::to_string(expected));
        }
        Supply supply;
        supply.elevation = 100;
        supply.ldFromSunshine = download.layout.interval == Interval::Hour;
        for (const WeatherRow& row : download.rows) {
            if (row.station >= download.layout.stations.size()) fail("a row of no station");
            if (!row.problem.empty()) continue;
            checkTime(row);
            CalcState state{};
            if (resolveInputs(row, download.layout, supply, minQuality, state).empty()) {
                try {
                    calculateState(state);
                } catch (const CommandError&) {
                    // A fault or no convergence is the row's status.
                }
            }
        }
    }
    return 0;
}
