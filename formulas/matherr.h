#pragma once
// The math library's own error report, "pow: OVERFLOW error" (format
// "%s: %s error"), which getEsat() issues when 10 to its exponent exceeds the
// largest double.  The window replaces the reporter with a message box; the
// default writes the text and a line feed to standard error.

#include <string>

namespace valdenta {

using MathErrorReporter = void (*)(const std::string& text);

/// Installs `reporter` (nullptr restores the default) and returns the previous one.
MathErrorReporter setMathErrorReporter(MathErrorReporter reporter) noexcept;

/// Formats "<function>: <kind> error" and hands it to the current reporter,
/// unless a QuietMathErrorsHere exists on the calling thread.
void reportMathError(const char* function, const char* kind);

/// Issues "pow: OVERFLOW error" for a power that gave infinity for a finite
/// exponent, and drops the overflow flag, so that the caller's step fails on
/// the invalid operation that the infinite value leads to.  The reporter may
/// run a dialog whose own arithmetic must not leave flags in the caller's
/// step, so the flags are restored around it.
[[gnu::cold]] void reportPowOverflow();

/// While it lives, the report is not issued on the thread that made it: for
/// computations that carry the error that follows the report themselves (a
/// point or row that failed), whatever reporter the process has installed.
class QuietMathErrorsHere {
public:
    QuietMathErrorsHere() noexcept;
    ~QuietMathErrorsHere();
    QuietMathErrorsHere(const QuietMathErrorsHere&) = delete;
    QuietMathErrorsHere& operator=(const QuietMathErrorsHere&) = delete;
};

}  // namespace valdenta
