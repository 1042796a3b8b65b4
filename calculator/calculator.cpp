/*
 * Runs the calculator's commands by moving inputs between the memory slot and the state, then
 * refreshing the field texts. formCreate() and open() fill the slot and call restore(), which
 * copies it into the state. calculate() derives the outputs, and HeadlessCalculator sends each
 * input field's edits to inputChanged().
 */
#include "calculator/calculator.h"

#include "calculator/inputs.h"
#include "calculator/refresh.h"

namespace valdenta {

void Calculator::formCreate() {
    memory_ = defaultInputs();
    restore();
}

void Calculator::restore() {
    copyInputs(memory_, state_);
    restoreRefresh(state_, fields_);
}

void Calculator::memorise() noexcept { copyInputs(state_, memory_); }

void Calculator::calculate() {
    SolveStats stats;
    calculateState(state_, &stats);
    // lastSolve_ is set only after calculateState() returns, so a throwing calculation keeps the
    // previous solve's stats.
    lastSolve_ = stats;
    calculateRefresh(state_, fields_);
}

void Calculator::open(const InputMemory& inputs) {
    memory_ = inputs;
    restore();
}

void Calculator::inputChanged(Input input, std::string_view text) {
    applyInputText(inputField(input), text, state_);
}

HeadlessCalculator::HeadlessCalculator() {
    // Output fields have no change handler.
    fields.setChangeHandler([this](int edit, std::string_view text) {
        // Output fields have no input field, so their edits are ignored.
        if (const InputField* field = inputFieldOfEdit(edit)) calc.inputChanged(field->id, text);
    });
}

}  // namespace valdenta
