/*
 * Checks typed values against an input field's acceptance rule and finds fields by edit number or
 * by name in kInputFields, with linear searches over the ten entries. A field's text goes through
 * applyInputText: parseNumber reads its leading number, accepts() checks it, and only an accepted
 * value is written into CalcState through the field's member pointer.
 */
#include "calculator/inputs.h"

#include <algorithm>
#include <cmath>

#include "calculator/number.h"
#include "formulas/errors.h"

namespace valdenta {

bool inRange(InputCheck check, double x) noexcept {
    switch (check) {
        case InputCheck::Any: return true;
        case InputCheck::Percent: return 0.0 <= x && x <= 100.0;
        case InputCheck::NonNegative: return x >= 0.0;
        case InputCheck::Positive: return x > 0.0;
        case InputCheck::Fraction: return 0.0 <= x && x <= 1.0;
    }
    // Reached only for a value outside the enumerators, which is refused.
    return false;
}

// The field compares the value with its bounds, which for a NaN is the
// invalid operation; it is reported without touching the IEEE flags, so the
// check stays cheap.
bool accepts(InputCheck check, double x) {
    // With Any a NaN falls through to inRange and is accepted; with bounds it throws instead of
    // returning false.
    if (check != InputCheck::Any && std::isnan(x)) throw FloatingPointError(FpFault::Invalid);
    return inRange(check, x);
}

std::string_view rangeText(InputCheck check) noexcept {
    switch (check) {
        case InputCheck::Any: return "any number";
        case InputCheck::Percent: return "0 <= x <= 100";
        case InputCheck::NonNegative: return "x >= 0";
        case InputCheck::Positive: return "x > 0";
        case InputCheck::Fraction: return "0 <= x <= 1";
    }
    return "";
}

// Output fields have no entry here: edit 5 belongs to Ea, which has no memory slot, so this
// returns nullptr.
const InputField* inputFieldOfEdit(int edit) noexcept {
    auto it = std::find_if(kInputFields.begin(), kInputFields.end(),
                           [edit](const InputField& f) { return f.edit == edit; });
    return it == kInputFields.end() ? nullptr : &*it;
}

const InputField* inputFieldNamed(std::string_view name) noexcept {
    auto it = std::find_if(kInputFields.begin(), kInputFields.end(),
                           [name](const InputField& f) { return f.name == name; });
    return it == kInputFields.end() ? nullptr : &*it;
}

std::optional<NamedInputText> splitNamedInput(std::string_view assignment) noexcept {
    // The first "=" splits, so "Ta=1=2" gives the text "1=2", and "Ta=" gives Ta with an empty
    // text; names match exactly, case included.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const InputField* field = inputFieldNamed(assignment.substr(0, equals));
    if (field == nullptr) return std::nullopt;
    return NamedInputText{field, assignment.substr(equals + 1)};
}

bool applyInputText(const InputField& field, std::string_view text, CalcState& state) {
    // Only the leading number counts, so "12abc" stores 12 and an empty text stores 0; a refused
    // value leaves `state` as it was.
    const double x = parseNumber(text);
    if (!accepts(field.check, x)) return false;
    state.*field.value = x;
    return true;
}

}  // namespace valdenta
