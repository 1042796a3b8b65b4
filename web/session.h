#pragma once
// One calculator driven as the window drives it: each user action, the
// boxes it shows (the math library's report first, then the error display),
// and the field texts after it.  The page's engine and the native replay that
// checks the page are both this class.

#include <string>
#include <vector>

#include "calculator/calculator.h"

namespace valdenta::web {

/// A modal box: its caption and its message.
struct Box {
    std::string caption;
    std::string message;
};

/// Caption of the error display, and of the math library's report (the
/// window captions that with its program's file name).
inline constexpr char kErrorCaption[] = "Vorn";
inline constexpr char kMathReportCaption[] = "valdenta";

class Session {
public:
    /// Start-up: the built-in defaults, as the window shows them.  Installs
    /// the math library's reporter for its lifetime; one session at a time.
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// The user's edit of input field `edit`: its whole new text.
    std::vector<Box> type(int edit, const std::string& text);
    std::vector<Box> calculate();
    std::vector<Box> memorise();
    std::vector<Box> restore();
    /// File > Open of a file of `bytes` named `name`.
    std::vector<Box> open(const std::string& bytes, const std::string& name);
    /// The bytes that File > Save As writes.
    std::string saveAs() const;

    std::string text(int edit) const { return calc_.fields.text(edit); }
    const Calculator& calculator() const noexcept { return calc_.calc; }

private:
    template <class Work>
    std::vector<Box> run(Work work);

    HeadlessCalculator calc_;
};

}  // namespace valdenta::web
