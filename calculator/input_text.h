#pragma once
// Input values given as text on the command line or in a CSV cell.
//
// Unlike an input field, which takes the number at the start of whatever is
// typed, the command line wants the whole text to be one number: "12abc" and
// "" are mistakes here, not 12 and 0.

#include <optional>
#include <string>
#include <string_view>

#include "calculator/inputs.h"
#include "calculator/state.h"

namespace valdenta {

/// The value of `text` when it is exactly one number of the input fields'
/// grammar with nothing but blanks (0x20, 0x09-0x0D) around it.
std::optional<double> wholeNumber(std::string_view text) noexcept;

/// Why a text was not taken as an input value.
enum class InputVerdict { Accepted, NotANumber, Refused };

/// Reads `text` for `field`: the whole text must be a number that the
/// field's check accepts.  A NaN in a field with bounds is refused.  On
/// Accepted, `value` holds the number as read.
InputVerdict readInputText(const InputField& field, std::string_view text, double& value);

/// The reason in words, naming the text and the accepted range, for example
/// `"150" is refused (accepted: 0 <= x <= 100)`.
std::string verdictMessage(const InputField& field, std::string_view text, InputVerdict verdict);

/// Whether an input field's `text` states the value that `state` holds for
/// it: the whole text one number equal to that value (a NaN to a NaN).  Not
/// so for refused text ("150" in Rh with 15 in use), text that the field reads
/// as another number ("12abc", "３５") or as 0 (an empty field), and for a
/// rounded text that Restore left unchanged (2.0 with 2.04 in use).
bool textShowsValueInUse(const InputField& field, std::string_view text, const CalcState& state);

/// For a field whose text is not the value in use: that value and the
/// accepted range, in the window's Japanese, one per line.
std::string valueInUseNote(const InputField& field, const CalcState& state);

}  // namespace valdenta
