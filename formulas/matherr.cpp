#include "formulas/matherr.h"

#include <atomic>
#include <cstdio>

namespace valdenta {

namespace {

void writeToStderr(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

std::atomic<MathErrorReporter> currentReporter{&writeToStderr};
thread_local int quietDepth = 0;

}  // namespace

MathErrorReporter setMathErrorReporter(MathErrorReporter reporter) noexcept {
    return currentReporter.exchange(reporter != nullptr ? reporter : &writeToStderr);
}

void reportMathError(const char* function, const char* kind) {
    if (quietDepth > 0) {
        return;
    }
    currentReporter.load()(std::string(function) + ": " + kind + " error");
}

QuietMathErrorsHere::QuietMathErrorsHere() noexcept { ++quietDepth; }

QuietMathErrorsHere::~QuietMathErrorsHere() { --quietDepth; }

}  // namespace valdenta
