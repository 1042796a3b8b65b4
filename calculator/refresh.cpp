/*
 * Builds one table of all fields from kStateValues and writes field texts through FieldTexts in
 * that table's order. The restore refresh shows only the input fields and hides the rest, while
 * the calculate refresh formats every field, routing Bowen through bowenText.
 */
#include "calculator/refresh.h"

#include "calculator/display.h"
#include "calculator/inputs.h"

namespace valdenta {

namespace {

/// The 22 labelled fields as kStateValues has them, in refresh order
/// (Edit1 ... Edit21, then Edit26), and the heat-balance row (Edit22 ...
/// Edit25) of the values that have a caption there.
std::array<DisplayField, kFieldCount> displayFields() {
    std::array<DisplayField, kFieldCount> fields{};
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        const StateValue& v = kStateValues[i];
        // The last value, Evap at index 21, goes to Edit26; every other value at index i goes to
        // Edit i+1.
        const int edit = i + 1 < kStateValues.size() ? static_cast<int>(i) + 1 : 26;
        fields[i] = {edit, v.member, v.decimals, v.label};
    }
    std::size_t next = kStateValues.size();
    for (const StateValue& v : kStateValues) {
        if (v.balanceCaption.empty()) continue;
        // The four values with a caption (Rn, H, LE, G) take slots 22 to 25, and the slot doubles
        // as the edit number, so Rn lands in Edit22 and G in Edit25.
        fields.at(next) = {static_cast<int>(next), v.member, v.decimals, v.balanceCaption};
        ++next;
    }
    return fields;
}

}  // namespace

const std::array<DisplayField, kFieldCount> kDisplayFields = displayFields();

std::string bowenText(double bowen) {
    // Bowen's 3 decimals: 0.25 gives "0.250", while -0.5 and a NaN (NaN >= 0 is false) give the
    // hidden text.
    static constexpr int kDecimals = stateValueNamed("Bowen")->decimals;
    return bowen >= 0.0 ? formatFixed(bowen, kDecimals) : kHiddenText;
}

void restoreRefresh(const CalcState& state, FieldTexts& fields) {
    for (const auto& f : kDisplayFields) {
        const bool input = inputFieldOfEdit(f.edit) != nullptr;
        // G's second field, Edit25, is not an input edit (G's input field is Edit20), so it shows
        // "***" here.
        fields.writeText(f.edit, input ? formatFixed(state.*f.value, f.decimals) : kHiddenText);
    }
}

void calculateRefresh(const CalcState& state, FieldTexts& fields) {
    for (const auto& f : kDisplayFields) {
        const double v = state.*f.value;
        // Bowen is picked out by comparing member pointers, so its heat-balance caption is not
        // needed to find it.
        fields.writeText(f.edit,
                         f.value == &CalcState::Bowen ? bowenText(v) : formatFixed(v, f.decimals));
    }
}

}  // namespace valdenta
