/*
 * Tests how the text of an input field becomes a number. readInputText judges a whole cell text as
 * Accepted, NotANumber or Refused by the field's bounds. wholeNumber is a shorter reader for plain
 * decimals and must agree with scanNumber bit for bit. verdictMessage and valueInUseNote build the
 * texts shown to the user, and textShowsValueInUse tells whether a field's text is exactly the
 * value a CalcState holds. Every case looks its field up by name, so the names Ta, Rh, U, P,
 * Albedo, Ch, Beta and Sd must stay in the field table.
 */
#include "calculator/input_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "calculator/number.h"
#include "formulas/errors.h"

namespace valdenta {
namespace {

// The pointer from inputFieldNamed is dereferenced as it comes, so callers pass only names the
// table holds.
const InputField& field(std::string_view name) { return *inputFieldNamed(name); }

struct TextCase {
    const char* field;
    const char* text;
    InputVerdict verdict;
    double value;  // when accepted
};

// Blanks (space and 0x09 to 0x0D) may surround the number, but any other byte left over makes it
// NotANumber. A value that overflows, such as 1e999, is accepted as infinity wherever the field's
// bounds allow it.
TEST(ReadInputText, WholeTextMustBeOneAcceptedNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const TextCase cases[] = {
        {"Ta", "15", InputVerdict::Accepted, 15.0},
        {"Ta", "  -237.3\t", InputVerdict::Accepted, -237.3},
        {"Ta", "12.5\n", InputVerdict::Accepted, 12.5},  // a cell pasted with its line end
        {"Ta", "7\v\f\r", InputVerdict::Accepted, 7.0},
        {"Ta", "1e2", InputVerdict::Accepted, 100.0},
        {"Ta", ".5", InputVerdict::Accepted, 0.5},
        {"Ta", "+INF", InputVerdict::Accepted, inf},
        {"Ta", "1e999", InputVerdict::Accepted, inf},
        // What an input field would read as 12, 0, 1 or 1.5 is a mistake here.
        {"Ta", "12abc", InputVerdict::NotANumber, 0},
        {"Ta", "", InputVerdict::NotANumber, 0},
        {"Ta", "   ", InputVerdict::NotANumber, 0},
        {"Ta", "-", InputVerdict::NotANumber, 0},
        {"Ta", "1,5", InputVerdict::NotANumber, 0},
        {"Ta", "1.5.3", InputVerdict::NotANumber, 0},
        {"Ta", "0x10", InputVerdict::NotANumber, 0},
        {"Ta", "inf", InputVerdict::NotANumber, 0},
        {"Ta", "+IN", InputVerdict::NotANumber, 0},
        {"Ta", "\xEF\xBC\x91\xEF\xBC\x92", InputVerdict::NotANumber, 0},  // full-width 12
        {"Ta", "12 \xE3\x80\x80", InputVerdict::NotANumber, 0},  // ideographic space is no blank
        // The fields' own bounds.
        {"Rh", "100", InputVerdict::Accepted, 100.0},
        {"Rh", "150", InputVerdict::Refused, 0},
        {"Rh", "100.0000001", InputVerdict::Refused, 0},
        {"Rh", "-0.1", InputVerdict::Refused, 0},
        {"U", "0", InputVerdict::Accepted, 0.0},
        {"P", "0", InputVerdict::Refused, 0},
        {"P", "0.001", InputVerdict::Accepted, 0.001},
        {"P", "+INF", InputVerdict::Accepted, inf},
        {"Albedo", "1.01", InputVerdict::Refused, 0},
        {"Ch", "1", InputVerdict::Accepted, 1.0},
        {"Ch", "1.0000001", InputVerdict::Refused, 0},
        {"Beta", "-INF", InputVerdict::Refused, 0},
        {"Beta", "5", InputVerdict::Accepted, 5.0},
        // A NaN cannot be compared with a bound: refused, not an error.
        {"Rh", "+NAN", InputVerdict::Refused, 0},
    };
    for (const TextCase& c : cases) {
        // Starts at -1, which no accepted case expects, so an accepted verdict that left the value
        // unwritten would fail the check below.
        double value = -1.0;
        EXPECT_EQ(readInputText(field(c.field), c.text, value), c.verdict)
            << c.field << " \"" << c.text << "\"";
        // For refused texts and texts that are not a number, the value is not checked, so whether
        // it is written then is left open.
        if (c.verdict == InputVerdict::Accepted) {
            EXPECT_EQ(value, c.value) << c.field << " \"" << c.text << "\"";
        }
    }
}

// U's range includes 0, so "-0" passes the bound and must keep its negative sign. Ta has no bound,
// so "-NAN" is accepted with its sign.
TEST(ReadInputText, KeepsSignOfZeroAndNanWhereUnchecked) {
    double value = 1.0;
    ASSERT_EQ(readInputText(field("U"), "-0", value), InputVerdict::Accepted);
    EXPECT_TRUE(value == 0.0 && std::signbit(value));
    ASSERT_EQ(readInputText(field("Ta"), "-NAN", value), InputVerdict::Accepted);
    EXPECT_TRUE(std::isnan(value) && std::signbit(value));
}

// Plain decimal cells take a shorter way; it must give the number reader's
// double bit for bit, around its limit of 15 digits too.
TEST(WholeNumber, PlainDecimalsAsTheNumberReaderReadsThem) {
    // Fixed texts for the edges: 9007199254740993 lies halfway between two doubles, the 15- and
    // 16-digit texts sit around the shorter reader's limit, and "1e3", "+1.5", "1.2.3" and "-" are
    // texts it must decline or hand over.
    std::vector<std::string> texts{"0",
                                   "-0",
                                   "0.0",
                                   "-0.000",
                                   "5.",
                                   ".5",
                                   "-.5",
                                   "007.50",
                                   "1e3",
                                   "+1.5",
                                   "1.2.3",
                                   "-",
                                   ".",
                                   "",
                                   "99999999999999.9",
                                   "999999999999999.9",
                                   "9007199254740993",
                                   "0.0000000000000001",
                                   "0.1000000000000000"};
    std::mt19937_64 random(5);
    for (int i = 0; i < 100000; ++i) {
        // Random texts: an optional minus, 1 to 17 digits, and a point before digit `point`. When
        // point equals digits or digits + 1, no point is written; for example, 3 digits with point
        // 0 give ".123", and with point 4 give "123".
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 17);
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::optional<double> whole = wholeNumber(text);
        const ScannedNumber scanned = scanNumber(text);
        // The empty text needs its own test because scanNumber's end of 0 equals its size. For
        // example, "" and "1e" (end 1, size 2) must both give no value.
        if (scanned.end != text.size() || text.empty()) {
            EXPECT_FALSE(whole) << text;
            continue;
        }
        ASSERT_TRUE(whole) << text;
        // Comparing bits makes "-0.000" give -0.0, not just a value equal to zero.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*whole), std::bit_cast<std::uint64_t>(scanned.value))
            << text;
    }
}

TEST(VerdictMessage, NamesTextAndAcceptedRange) {
    EXPECT_EQ(verdictMessage(field("Rh"), "150", InputVerdict::Refused),
              "\"150\" is refused (accepted: 0 <= x <= 100)");
    EXPECT_EQ(verdictMessage(field("Ta"), "12abc", InputVerdict::NotANumber),
              "\"12abc\" is not a number (accepted: any number)");
}

// The window marks a field whose text is not what Calculate would use.
TEST(TextShowsValueInUse, OnlyTheWholeNumberInUse) {
    // Ta is 0, Rh 15, U 2.04 and Sd a NaN. The cases compare texts against these values.
    CalcState state;
    state.Ta = 0.0;
    state.Rh = 15.0;
    state.U = 2.04;
    state.Sd = std::nan("");
    struct Case {
        const char* field;
        const char* text;
        // The "+NAN" case requires a NaN text to match a NaN in use, even though NaN never
        // compares equal to itself. An empty Ta text must not match, although it reads as 0.
        bool shows;
    } const cases[] = {
        {"Rh", "15", true},
        {"Rh", "15.0", true},
        {"Rh", " 15\t", true},
        {"Rh", "150", false},  // refused: 15 stays in use
        {"Ta", "", false},     // read as 0, which is in use, but the text says nothing
        {"Ta", "\xEF\xBC\x93\xEF\xBC\x95", false},  // full-width 35 reads as 0
        {"Ta", "0abc", false},
        {"Ta", "-0", true},
        {"U", "2.0", false},  // a rounded text that Restore left in place
        {"U", "2.04", true},
        {"Sd", "+NAN", true},
        {"Sd", "0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textShowsValueInUse(field(c.field), c.text, state), c.shows)
            << c.field << " \"" << c.text << "\"";
    }
}

TEST(ValueInUseNote, GivesValueAndRange) {
    CalcState state;
    state.Rh = 15.0;
    state.P = 1013.25;
    // The note has three lines: the text differs from the value in use, the value in use in its
    // shortest form, and the accepted range. Rh's range is closed at both ends, while P's range
    // excludes 0.
    EXPECT_EQ(valueInUseNote(field("Rh"), state),
              "この欄の文字は計算に使う値と違います。\n計算に使う値: 15\n"
              "受け付ける範囲: 0 以上 100 以下");
    EXPECT_EQ(valueInUseNote(field("P"), state),
              "この欄の文字は計算に使う値と違います。\n計算に使う値: 1013.25\n"
              "受け付ける範囲: 0 より大きい数");
}

}  // namespace
}  // namespace valdenta
