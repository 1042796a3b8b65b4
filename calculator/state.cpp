/*
 * Moves the ten inputs between the memory slot and a calculation state by walking the schema's
 * member-pointer tables, and builds the default slot from them.
 */
#include "calculator/state.h"

#include "calculator/schema.h"

namespace valdenta {

InputMemory defaultInputs() noexcept {
    InputMemory m;
    for (const StateValue& value : kStateValues) {
        // Derived values are skipped, so only the inputs' defaults are set.
        if (value.isInput()) m.*value.memory = value.defaultValue;
    }
    return m;
}

void copyInputs(const InputMemory& from, CalcState& to) noexcept {
    for (const auto& in : kInputValues) to.*in.state = from.*in.memory;
}

void copyInputs(const CalcState& from, InputMemory& to) noexcept {
    for (const auto& in : kInputValues) to.*in.memory = from.*in.state;
}

}  // namespace valdenta
