/*
 * Words the errors that end a command: Message::english fills the {N} placeholders of a text with
 * its facts, its items worded recursively and joined into one extra fact, and the floating-point
 * and non-convergence errors take fixed texts, the latter carrying the pass count.
 */
#include "formulas/errors.h"

#include <charconv>

namespace valdenta {

namespace {

std::string nonConvergenceMessage(long passes) {
    char digits[24];
    // to_chars writes no terminator, so the string takes exactly the characters from digits to
    // end.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, passes);
    (void)ec;  // a long always fits in 24 characters
    return "地表面温度が収束しませんでした（" + std::string(digits, end) +
           "回の反復で熱収支が閉じません）";
}

}  // namespace

std::string Message::english() const {
    if (items.empty()) return fillFacts(text, facts);
    std::vector<std::string> all = facts;
    // The items form one extra fact at index facts.size(): with two facts and items A and B, {2}
    // becomes "A, B".
    all.emplace_back();
    for (const Message& item : items) {
        all.back() += all.back().empty() ? "" : ", ";
        all.back() += item.english();
    }
    return fillFacts(text, all);
}

std::string fillFacts(std::string_view text, const std::vector<std::string>& facts) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only single-digit placeholders match, {0} to {9}; "{12}" or an N beyond the facts is
        // copied unchanged.
        const std::size_t close = i + 2;
        if (text[i] == '{' && close < text.size() && text[close] == '}' && text[i + 1] >= '0' &&
            text[i + 1] <= '9' && static_cast<std::size_t>(text[i + 1] - '0') < facts.size()) {
            out += facts[static_cast<std::size_t>(text[i + 1] - '0')];
            i = close;
        } else {
            out += text[i];
        }
    }
    return out;
}

FloatingPointError::FloatingPointError(FpFault fault)
    : CommandError(fpFaultMessage(fault)), fault_(fault) {}

const char* fpFaultMessage(FpFault fault) noexcept {
    switch (fault) {
        case FpFault::DivideByZero: return "浮動小数点ｴﾗｰ: ｾﾞﾛによる除算";
        case FpFault::Overflow: return "浮動小数点ｴﾗｰ: ｵｰﾊﾞｰﾌﾛｰ";
        case FpFault::Invalid: break;
    }
    return "無効な浮動小数点操作";
}

NonConvergenceError::NonConvergenceError(long passes)
    : CommandError(nonConvergenceMessage(passes)), passes_(passes) {}

}  // namespace valdenta
