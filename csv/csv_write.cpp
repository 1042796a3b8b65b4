#include "csv/csv_write.h"

#include <algorithm>

#include "calculator/display.h"

namespace valdenta::batch {

namespace {

bool needsQuotes(std::string_view cell) noexcept {
    // A plain loop: find_first_of() would search the four characters once per byte.
    for (const char c : cell) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

void appendCsvCell(std::string& out, std::string_view cell) {
    if (!needsQuotes(cell)) {
        out += cell;
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void appendShortest(std::string& out, double v) {
    char buffer[kShortestTextRoom];
    out.append(buffer, writeShortest(buffer, v));
}

void appendShortestCells(std::string& out, std::span<const double> values) {
    // Written into one buffer and appended at once: an append per value
    // costs as much as the digits.
    constexpr std::size_t kAtOnce = 16;
    char buffer[kAtOnce * (kShortestTextRoom + 1)];
    for (std::size_t first = 0; first < values.size(); first += kAtOnce) {
        char* end = buffer;
        for (const double v : values.subspan(first, std::min(kAtOnce, values.size() - first))) {
            end = writeShortest(end, v);
            *end++ = ',';
        }
        out.append(buffer, end);
    }
}

}  // namespace valdenta::batch
