#include "cli/batch_command.h"

#include <new>
#include <string>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/wording.h"

namespace valdenta::cli {

namespace {

/// Rewrites the progress line in place; at the end it goes, so that no
/// stale figure stays on the screen.
void showProgress(std::FILE* err, const batch::ProgressFacts& facts) {
    // Carriage return, then erase to the end of the line: a shorter text
    // leaves nothing of the longer one before it.
    constexpr const char* kRestart = "\r\033[K";
    std::string line = kRestart;
    if (!facts.last) {
        line += fillFacts(_("{0} rows, {1} rows/s"),
                          {std::to_string(facts.rows), std::to_string(facts.rowsPerSecond)});
        if (facts.secondsLeft) {
            line += fillFacts(_(", {0} left"), {clockText(*facts.secondsLeft)});
        }
    }
    std::fputs(line.c_str(), err);
    std::fflush(err);
}

}  // namespace

std::string clockText(std::uint64_t seconds) {
    const auto twoDigits = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const std::uint64_t hours = seconds / 3600;
    const std::string minutesAndSeconds =
        twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
    if (hours > 0) {
        return std::to_string(hours) + ":" + minutesAndSeconds;
    }
    return std::to_string(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

int runBatchCommand(const batch::BatchSettings& settings, std::FILE* err) {
    batch::BatchListener listener;
    listener.notice = [err](const Message& notice) { printError(err, words(notice)); };
    listener.progress = [err](const batch::ProgressFacts& facts) { showProgress(err, facts); };
    try {
        const batch::BatchOutcome outcome = batch::runBatch(settings, listener);
        if (outcome.failures.total() == 0) return kBatchAllRowsOk;
        printError(err, words(batch::failureSummary(outcome)));
        return kBatchSomeRowsFailed;
    } catch (const std::bad_alloc&) {
        printError(err, _("not enough memory for the batch"));
    } catch (const std::exception& e) {
        printError(err, errorWords(e));
    }
    return kBatchUsageOrFileError;
}

}  // namespace valdenta::cli
