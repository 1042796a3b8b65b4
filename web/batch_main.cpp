// The batch filter of the web edition, for Node: `node batch.mjs [IN.csv|-]`
// writes to standard output what `valdenta-cli batch IN.csv` writes, computed
// by the same library in WebAssembly.

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "batch/run.h"

namespace {

// valdenta-cli's exit statuses and lines, in English.
constexpr int kAllRowsOk = 0;
constexpr int kUsageOrFileError = 2;
constexpr int kSomeRowsFailed = 3;

void say(const std::string& line) { std::fprintf(stderr, "valdenta-cli: %s\n", line.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    using namespace valdenta;
    if (argc > 2) {
        std::fputs("usage: node batch.mjs [IN.csv|-] > OUT.csv\n", stderr);
        return kUsageOrFileError;
    }
    batch::BatchSettings settings;
    if (argc == 2) settings.input = argv[1];
    settings.threads = 0;  // no threads in WebAssembly without shared memory
    batch::BatchListener listener;
    listener.notice = [](const Message& notice) { say(notice.english()); };
    try {
        const batch::BatchOutcome outcome = batch::runBatch(settings, listener);
        if (outcome.failures.total() == 0) return kAllRowsOk;
        say(batch::failureSummary(outcome).english());
        return kSomeRowsFailed;
    } catch (const std::bad_alloc&) {
        say("not enough memory for the batch");
    } catch (const std::exception& e) {
        say(e.what());
    }
    return kUsageOrFileError;
}
