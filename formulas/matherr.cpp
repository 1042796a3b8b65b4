/*
 * Sends math library error reports to a replaceable reporter, standard error by default, unless
 * the thread is inside a QuietMathErrorsHere scope; reportPowOverflow issues the pow report with
 * the flags kept, then removes the overflow.
 */
#include "formulas/matherr.h"

#include <atomic>
#include <cfenv>
#include <cstdio>

#include "formulas/fpcheck.h"

namespace valdenta {

namespace {

void writeToStderr(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

std::atomic<MathErrorReporter> currentReporter{&writeToStderr};
// A per-thread depth, so nested quiet scopes stack and other threads keep reporting.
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

void reportPowOverflow() {
    std::fexcept_t flags;
    // The flags are saved and restored so that the reporter's output cannot change them.
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    reportMathError("pow", "OVERFLOW");
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
#if defined(__wasm__)
    passReportedInfinity();
#else
    std::feclearexcept(FE_OVERFLOW);
#endif
}

QuietMathErrorsHere::QuietMathErrorsHere() noexcept { ++quietDepth; }

QuietMathErrorsHere::~QuietMathErrorsHere() { --quietDepth; }

}  // namespace valdenta
