/*
 * Runs the calc command: it checks the input values given as option text, starts from the inputs
 * of a result file or the defaults, lets the given values override them, solves, saves if asked,
 * and prints the report in the chosen format. Option text is checked before any file is read, and
 * solving comes before saving, so a failed solve writes no file. Usage and file errors return
 * kCalcUsageOrFileError, a failed solve returns kCalcFailed.
 */
#include "cli/calc_command.h"

#include <unistd.h>

#include <cerrno>

#include "calculator/calculate.h"
#include "calculator/input_text.h"
#include "calculator/inputs.h"
#include "cli/language.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/wording.h"
#include "fileio/standard_streams.h"
#include "resultfile/resultfile.h"

namespace valdenta::cli {

namespace {

/// The inputs given as options, or the message about the first bad one.
std::optional<std::string> readOptions(const CalcSettings& settings,
                                       std::array<double, 10>& values) {
    // values[i], settings.inputTexts[i] and kInputFields[i] refer to the same input. Only the
    // first rejected text is reported, as "--" plus the field's name, the text and the verdict's
    // words.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const std::optional<std::string>& text = settings.inputTexts[i];
        if (!text) {
            continue;
        }
        const InputField& field = kInputFields[i];
        const InputVerdict verdict = readInputText(field, *text, values[i]);
        if (verdict != InputVerdict::Accepted) {
            return "--" + std::string(field.name) + " " + verdictWords(field, *text, verdict);
        }
    }
    return std::nullopt;
}

// Text and any format not listed in the switch both end in the text report.
std::string report(const CalcSettings& settings, const CalcState& state, const SolveStats& solve) {
    switch (settings.format) {
        case ReportFormat::Json: return jsonReport(state, solve);
        case ReportFormat::Csv: return csvReport(state);
        case ReportFormat::Text: break;
    }
    return textReport(state, solve);
}

}  // namespace

int runCalc(const CalcSettings& settings, std::FILE* out, std::FILE* err) {
    std::array<double, 10> given{};
    if (const auto problem = readOptions(settings, given)) {
        printError(err, *problem);
        return kCalcUsageOrFileError;
    }

    CalcState state;
    try {
        copyInputs(settings.openPath ? readResultFile(*settings.openPath) : defaultInputs(), state);
    } catch (const FileError& e) {
        printError(err, errorWords(e));
        return kCalcUsageOrFileError;
    }
    // The overrides come after loading, so an option beats the value saved in the opened file.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        if (settings.inputTexts[i]) {
            state.*kInputFields[i].value = given[i];
        }
    }

    SolveStats solve;
    try {
        calculateState(state, &solve);
    } catch (const CommandError& e) {
        printError(err, errorWords(e) + _("."));  // as the window's error display shows it
        return kCalcFailed;
    }

    if (settings.savePath) {
        try {
            writeResultFile(state, *settings.savePath);
        } catch (const FileError& e) {
            printError(err, errorWords(e));
            return kCalcUsageOrFileError;
        }
    }

    const std::string text = report(settings, state, solve);
    // When `out` is standard output and that stream was closed at the start, the write is reported
    // as EBADF without being tried. Otherwise the errno of a failed fputs or fflush is reported.
    // The fflush is needed because a buffered fputs can succeed and fail only on flush.
    const bool closed = ::fileno(out) == STDOUT_FILENO && standardStreamWasClosed(STDOUT_FILENO);
    if (closed || std::fputs(text.c_str(), out) == EOF || std::fflush(out) != 0) {
        printError(err, errorWords(cannotWrite(kStandardStreamName, closed ? EBADF : errno)));
        return kCalcUsageOrFileError;
    }
    return kCalcOk;
}

}  // namespace valdenta::cli
