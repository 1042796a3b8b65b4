/*
 * Runs the sweep command. readVary turns --vary into a checked SweepRange, and runSweepCommand
 * starts from the default inputs and applies the other inputs given as options. It then runs
 * batch::runSweep and prints the points as CSV, JSON or a text table. The CSV text is built for
 * every format, because a requested chart is drawn from it after the points are on standard
 * output. All options are checked before the sweep runs, so a bad option leaves standard output
 * empty. Failed points are counted per reason on `err` and change the exit status.
 */
#include "cli/sweep_command.h"

#include <algorithm>

#include <unistd.h>

#include "analyses/sweep.h"
#include "calculator/display.h"
#include "calculator/input_text.h"
#include "cli/messages.h"
#include "cli/plot.h"
#include "cli/report.h"
#include "csv/csv_write.h"
#include "fileio/standard_streams.h"

namespace valdenta::cli {

namespace {

/// The range of --vary NAME=FROM:TO:STEP, or of --vary NAME with the input's
/// usual range; nullopt after a message on `err`.
std::optional<batch::SweepRange> readVary(const std::string& vary, std::FILE* err) {
    // With no '=', `equals` is npos and substr(0, npos) takes the whole text as the name. So "Ta"
    // alone picks the input and keeps its usual range.
    const std::size_t equals = vary.find('=');
    const InputField* field = inputFieldNamed(vary.substr(0, equals));
    if (field == nullptr) {
        printError(err, "--vary " + vary +
                            ": expected NAME or NAME=FROM:TO:STEP with NAME one of Ta, Rh, U, "
                            "P, Albedo, Ch, Beta, Sd, Ld, G");
        return std::nullopt;
    }
    // The usual range is the starting point; an explicit FROM:TO:STEP replaces all three parts of
    // it.
    batch::SweepRange range = batch::defaultSweepRange(*field);
    if (equals != std::string::npos) {
        const std::string rest = vary.substr(equals + 1);
        const std::size_t first = rest.find(':');
        // The second colon is searched only after the first; when the first is missing, both TO
        // and STEP stay empty and fail. Example "Ta=0:30:5": rest is "0:30:5", first=1, second=4,
        // so FROM="0", TO=substr(2, 2)="30" and STEP="5".
        const std::size_t second = first == std::string::npos ? first : rest.find(':', first + 1);
        const auto from = wholeNumber(rest.substr(0, first));
        const auto to = first == std::string::npos
                            ? std::nullopt
                            : wholeNumber(rest.substr(first + 1, second - first - 1));
        const auto step =
            second == std::string::npos ? std::nullopt : wholeNumber(rest.substr(second + 1));
        if (!from || !to || !step) {
            printError(err, "--vary " + vary + ": expected NAME=FROM:TO:STEP, three numbers");
            return std::nullopt;
        }
        range = {field, *from, *to, *step};
    }
    // The usual range goes through the same check as an explicit one. A non-empty result is the
    // message that says why the range cannot be swept.
    if (const auto problem = batch::sweepRangeProblem(range)) {
        printError(err, "--vary " + vary + ": " + *problem);
        return std::nullopt;
    }
    return range;
}

/// The value of the sweep's column `column` (kSweepColumns), with its
/// name, member and the decimals of its field in the window.
const StateValue& columnOf(std::size_t column) {
    // Each name in kSweepColumns is taken to be a state value's name, since the lookup's result is
    // dereferenced directly.
    return *stateValueNamed(batch::kSweepColumns[column]);
}

double columnValue(const batch::SweepPoint& point, std::size_t column) {
    return point.state.*columnOf(column).member;
}

// Right-aligns `text`; a text wider than `width` is kept whole and shifts the row.
void appendRight(std::string& out, const std::string& text, std::size_t width) {
    out.append(text.size() < width ? width - text.size() : 0, ' ');
    out += text;
}

/// A table: the swept value as given, the six values with the window's
/// decimals (a negative Bowen ratio shown, not hidden), and the status.
std::string textTable(const batch::Sweep& sweep) {
    // Every column is 11 wide and right-aligned. A failed point shows "-" in each value column and
    // its problem text as the status.
    constexpr std::size_t kWidth = 11;
    std::string out;
    appendRight(out, std::string(sweep.field->name), kWidth);
    for (const std::string_view column : batch::kSweepColumns)
        appendRight(out, std::string(column), kWidth);
    out += "  status\n";
    for (const batch::SweepPoint& point : sweep.points) {
        appendRight(out, formatShortest(point.x), kWidth);
        for (std::size_t c = 0; c < std::size(batch::kSweepColumns); ++c) {
            appendRight(out,
                        point.ok() ? formatFixed(columnValue(point, c), columnOf(c).decimals) : "-",
                        kWidth);
        }
        out += "  ";
        out += point.ok() ? std::string("ok") : point.problem;
        out += '\n';
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[(c >> 4) & 0xf];
            out += kHex[c & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string jsonPoints(const batch::Sweep& sweep) {
    std::string out = "{\n  \"vary\": ";
    appendJsonString(out, sweep.field->name);
    out += ",\n  \"points\": [";
    for (std::size_t i = 0; i < sweep.points.size(); ++i) {
        const batch::SweepPoint& point = sweep.points[i];
        // The first object follows "[" directly and later ones follow a comma, so the array never
        // ends in a comma. An empty sweep gives "[" and "]" on separate lines.
        out += i == 0 ? "\n    {" : ",\n    {";
        appendJsonString(out, sweep.field->name);
        out += ": ";
        appendJsonNumber(out, point.x);
        // The loop condition also tests point.ok(), so a failed point has only the swept value and
        // its status.
        for (std::size_t c = 0; c < std::size(batch::kSweepColumns) && point.ok(); ++c) {
            out += ", ";
            appendJsonString(out, batch::kSweepColumns[c]);
            out += ": ";
            appendJsonNumber(out, columnValue(point, c));
        }
        out += ", \"status\": ";
        appendJsonString(out, point.ok() ? std::string_view("ok") : point.problem);
        out += '}';
    }
    out += "\n  ]\n}\n";
    return out;
}

}  // namespace

int runSweepCommand(const SweepSettings& settings, std::FILE* out, std::FILE* err) {
    const std::optional<batch::SweepRange> range = readVary(settings.vary, err);
    if (!range) return kSweepUsageOrFileError;
    // The chart's path is checked before any computation, so a chart that could not be written
    // costs no sweep and prints no points.
    if (settings.plotPath && !checkPlotPath(*settings.plotPath, err)) return kSweepUsageOrFileError;

    CalcState base;
    copyInputs(defaultInputs(), base);
    // inputTexts is indexed like kInputFields. An input given both as its own option and as the
    // varied one is refused rather than letting one of them win.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const std::optional<std::string>& text = settings.inputTexts[i];
        if (!text) continue;
        const InputField& field = kInputFields[i];
        if (&field == range->field) {
            printError(err, "--" + std::string(field.name) + " and --vary " +
                                std::string(field.name) + ": give the input one way only");
            return kSweepUsageOrFileError;
        }
        double value = 0.0;
        const InputVerdict verdict = readInputText(field, *text, value);
        if (verdict != InputVerdict::Accepted) {
            printError(
                err, "--" + std::string(field.name) + " " + verdictMessage(field, *text, verdict));
            return kSweepUsageOrFileError;
        }
        base.*field.value = value;
    }

    const batch::Sweep sweep = batch::runSweep(base, *range);
    const std::string csv = batch::sweepCsv(sweep);
    // The CSV is built whatever the format, because plotSweep needs it later.
    const std::string text = settings.format == ReportFormat::Csv    ? csv
                             : settings.format == ReportFormat::Json ? jsonPoints(sweep)
                                                                     : textTable(sweep);
    // Standard output that was closed is /dev/null by now: the points would be lost.
    const bool closed = ::fileno(out) == STDOUT_FILENO && standardStreamWasClosed(STDOUT_FILENO);
    // Both fputs and fflush are checked, since a buffered write may fail only when it is flushed.
    if (closed || std::fputs(text.c_str(), out) == EOF || std::fflush(out) != 0) {
        printError(err, "cannot write the points to standard output");
        return kSweepUsageOrFileError;
    }
    // A chart failure returns 2 at once, even if every point was computed, and the per-reason
    // failure lines below are then not printed.
    if (settings.plotPath && !plotSweep(csv, base, *range->field, *settings.plotPath, err))
        return kSweepUsageOrFileError;

    // One line per distinct reason with its count, for example "valdenta-cli: 2 points failed: "
    // followed by the reason.
    const auto failures = batch::sweepFailures(sweep);
    for (const auto& [reason, count] : failures) {
        std::fprintf(err, "valdenta-cli: %zu %s failed: %s\n", count,
                     count == 1 ? "point" : "points", reason.c_str());
    }
    return failures.empty() ? kSweepAllPointsOk : kSweepSomePointsFailed;
}

}  // namespace valdenta::cli
