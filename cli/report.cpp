/*
 * Builds the three forms of one calculation's output: an aligned text table, a JSON object and a
 * two-line CSV. Each walks kStateValues in order and reads every value from CalcState through that
 * entry's member pointer. The text and JSON forms then add the solver's pass count and final
 * imbalance from SolveStats. JSON cannot hold infinity or NaN as numbers, so both JSON writers go
 * through appendJsonNumber.
 */
#include "cli/report.h"

#include <array>
#include <cmath>
#include <string_view>

#include "calculator/display.h"
#include "calculator/schema.h"
#include "csv/csv_write.h"

namespace valdenta::cli {

using batch::appendShortest;

namespace {

// Names are left-aligned in 8 columns and values right-aligned in 12. A longer text gets no
// padding and pushes the rest of the line right; it is never cut.
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kValueWidth = 12;

// Pads with spaces before the text when `right`, else after it. For example, "Ta" at width 8,
// left-aligned, becomes "Ta" followed by six spaces.
void appendPadded(std::string& out, std::string_view text, std::size_t width, bool right) {
    const std::size_t pad = text.size() < width ? width - text.size() : 0;
    if (right) {
        out.append(pad, ' ');
    }
    out += text;
    if (!right) {
        out.append(pad, ' ');
    }
}

}  // namespace

// Finite values are written as bare numbers. Any other value becomes formatShortest's text inside
// quotes, so the output stays valid JSON.
void appendJsonNumber(std::string& out, double v) {
    if (std::isfinite(v)) {
        appendShortest(out, v);
    } else {
        out += '"';
        out += formatShortest(v);
        out += '"';
    }
}

std::string textReport(const CalcState& state, const SolveStats& solve) {
    std::string out;
    for (const StateValue& value : kStateValues) {
        appendPadded(out, value.name, kNameWidth, false);
        appendPadded(out, formatFixed(state.*value.member, value.decimals), kValueWidth, true);
        out += "  ";
        out += value.label;
        out += '\n';
    }
    out += "\nsolver: ";
    out += std::to_string(solve.passes);
    // The singular is used only for exactly one pass.
    out += solve.passes == 1 ? " pass" : " passes";
    out += ", final imbalance ";
    appendShortest(out, solve.imbalance);
    out += " W/m2\n";
    return out;
}

std::string jsonReport(const CalcState& state, const SolveStats& solve) {
    std::string out = "{\n";
    for (const StateValue& value : kStateValues) {
        out += "  \"";
        out += value.name;
        out += "\": ";
        appendJsonNumber(out, state.*value.member);
        out += ",\n";
    }
    out += "  \"solver\": {\"passes\": ";
    out += std::to_string(solve.passes);
    out += ", \"imbalance\": ";
    appendJsonNumber(out, solve.imbalance);
    out += "}\n}\n";
    return out;
}

std::string csvReport(const CalcState& state) {
    std::string out;
    for (const StateValue& value : kStateValues) {
        // The comma goes before every value but the first. Comparing the element's address with
        // the array's start finds the first without a counter.
        if (&value != kStateValues.data()) {
            out += ',';
        }
        out += value.name;
    }
    out += '\n';
    for (const StateValue& value : kStateValues) {
        if (&value != kStateValues.data()) {
            out += ',';
        }
        appendShortest(out, state.*value.member);
    }
    out += '\n';
    return out;
}

}  // namespace valdenta::cli
