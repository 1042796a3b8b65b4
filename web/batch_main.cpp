// The batch filter of the web edition, for Node: `node batch.mjs [IN.csv|-]`
// writes to standard output what `valdenta-cli batch IN.csv` writes, computed
// by the same library in WebAssembly.

#include <cstdio>
#include <string>

#include "batch/run.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("usage: node batch.mjs [IN.csv|-] > OUT.csv\n", stderr);
        return valdenta::batch::kBatchUsageOrFileError;
    }
    valdenta::batch::BatchSettings settings;
    if (argc == 2) settings.input = argv[1];
    settings.threads = 0;  // no threads in WebAssembly without shared memory
    return valdenta::batch::runBatch(settings, stderr);
}
