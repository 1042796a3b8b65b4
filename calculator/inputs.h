#pragma once
// The ten input fields: which value each stores and which values it accepts.

#include <array>
#include <optional>
#include <string_view>

#include "calculator/schema.h"

namespace valdenta {

/// Whether `x` lies in the range of `check`.  A NaN lies in no bounded range.
bool inRange(InputCheck check, double x) noexcept;

/// Whether an input field with `check` accepts `x`.  Comparing a NaN with a
/// bound is an invalid operation: for a rule with bounds a NaN throws
/// FloatingPointError(Invalid).
bool accepts(InputCheck check, double x);

/// The accepted range in words, for messages (for example "0 <= x <= 100").
std::string_view rangeText(InputCheck check) noexcept;

/// One input field of the window.
struct InputField {
    Input id;
    int edit;                  ///< number of its edit field (Edit1 ... Edit20)
    std::string_view name;     ///< name of the value in CalcState
    double CalcState::*value;  ///< where an accepted value is stored
    double InputMemory::*memory;
    InputCheck check;
};

/// The ten input fields in memory-slot order, from kStateValues: the field of
/// a value has the number of its place in file order.
inline constexpr std::array<InputField, kInputCount> kInputFields = [] {
    std::array<InputField, kInputCount> fields{};
    std::size_t slot = 0;
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        const StateValue& v = kStateValues[i];
        if (!v.isInput()) continue;
        fields.at(slot) = {
            static_cast<Input>(slot), static_cast<int>(i) + 1, v.name, v.member, v.memory, v.check};
        ++slot;
    }
    return fields;
}();

/// The input field of `input`.
constexpr const InputField& inputField(Input input) noexcept { return kInputFields[slotOf(input)]; }

/// The input field of edit field `edit`, or nullptr for an output field.
const InputField* inputFieldOfEdit(int edit) noexcept;
/// The input field of value `name` ("Ta", "Rh", ...), or nullptr.
const InputField* inputFieldNamed(std::string_view name) noexcept;

/// An input given as "NAME=VALUE": its field and the text after "=".
struct NamedInputText {
    const InputField* field;
    std::string_view text;
};

/// `assignment` read as "NAME=VALUE" with NAME an input; nullopt without "="
/// or with a NAME that names no input.
std::optional<NamedInputText> splitNamedInput(std::string_view assignment) noexcept;

/// What a field's change handler does with its whole text: parse it and store
/// the value into `state` if the field's check accepts it.  Returns whether it
/// was stored.  Throws FloatingPointError(Invalid) for a NaN in a checked field.
bool applyInputText(const InputField& field, std::string_view text, CalcState& state);

}  // namespace valdenta
