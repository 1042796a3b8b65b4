#include "batch/csv_write.h"

#include <cmath>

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
    if (!std::isfinite(v)) {
        out += formatShortest(v);
        return;
    }
    // The same conversion as formatShortest(), without a string of its own.
    char buffer[kShortestTextRoom];
    out.append(buffer, writeShortest(buffer, v));
}

}  // namespace valdenta::batch
