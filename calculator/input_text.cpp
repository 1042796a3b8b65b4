#include "calculator/input_text.h"

#include <cmath>
#include <cstdint>

#include "calculator/display.h"
#include "calculator/number.h"

namespace valdenta {

namespace {

bool isBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Exact powers of ten for up to 15 decimals.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The common cell, "-12.5": an optional minus, at most 15 digits and at most
// one point, nothing else.  Its digits form an integer below 2^53, held
// exactly, and one division by an exact power of ten rounds it correctly, as
// scanNumber() does for such a text.  Anything else is left to scanNumber().
std::optional<double> plainDecimal(std::string_view text) noexcept {
    constexpr std::size_t kMaxDigits = 15;
    const bool negative = !text.empty() && text.front() == '-';
    std::uint64_t integer = 0;
    std::size_t digits = 0;
    std::size_t decimals = 0;
    bool point = false;
    for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > kMaxDigits) return std::nullopt;
            integer = integer * 10 + static_cast<unsigned>(c - '0');
            decimals += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    const double magnitude = static_cast<double>(integer) / kPowersOfTen[decimals];
    return negative ? -magnitude : magnitude;
}

/// The accepted range in the window's words.
std::string_view rangeInJapanese(InputCheck check) noexcept {
    switch (check) {
        case InputCheck::Any: return "どの数でも";
        case InputCheck::Percent: return "0 以上 100 以下";
        case InputCheck::NonNegative: return "0 以上";
        case InputCheck::Positive: return "0 より大きい数";
        case InputCheck::Fraction: return "0 以上 1 以下";
    }
    return "";
}

}  // namespace

std::optional<double> wholeNumber(std::string_view text) noexcept {
    if (const std::optional<double> plain = plainDecimal(text)) return plain;
    const ScannedNumber number = scanNumber(text);
    if (number.end == 0) {
        return std::nullopt;
    }
    for (const char c : text.substr(number.end)) {
        if (!isBlank(c)) {
            return std::nullopt;
        }
    }
    return number.value;
}

InputVerdict readInputText(const InputField& field, std::string_view text, double& value) {
    const std::optional<double> number = wholeNumber(text);
    if (!number) {
        return InputVerdict::NotANumber;
    }
    if (!inRange(field.check, *number)) {  // a NaN in a bounded field is refused
        return InputVerdict::Refused;
    }
    value = *number;
    return InputVerdict::Accepted;
}

std::string verdictMessage(const InputField& field, std::string_view text, InputVerdict verdict) {
    std::string message = "\"";
    message += text;
    message += "\" is ";
    message += verdict == InputVerdict::NotANumber ? "not a number" : "refused";
    message += " (accepted: ";
    message += rangeText(field.check);
    message += ')';
    return message;
}

bool textShowsValueInUse(const InputField& field, std::string_view text, const CalcState& state) {
    const std::optional<double> number = wholeNumber(text);
    const double inUse = state.*field.value;
    // A NaN in use is stated by a NaN, which == never matches.
    return number && (*number == inUse || (std::isnan(*number) && std::isnan(inUse)));
}

std::string valueInUseNote(const InputField& field, const CalcState& state) {
    std::string note = "この欄の文字は計算に使う値と違います。\n計算に使う値: ";
    note += formatShortest(state.*field.value);
    note += "\n受け付ける範囲: ";
    note += rangeInJapanese(field.check);
    return note;
}

}  // namespace valdenta
