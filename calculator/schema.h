#pragma once
// The 22 values and what every front end shows of them: names, labels, units,
// decimals, defaults, accepted ranges and result-file lines.  The lists of the
// window, the result file, the command line, the sweep, Python and the web page
// are all taken from kStateValues, so a label or decimal is written once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calculator/state.h"

namespace valdenta {

/// Acceptance rule of an input field.
enum class InputCheck {
    Any,          ///< every number, infinities and NaN included
    Percent,      ///< 0 <= x <= 100
    NonNegative,  ///< x >= 0
    Positive,     ///< x > 0
    Fraction,     ///< 0 <= x <= 1
};

/// The ten inputs by name, in memory-slot order.
enum class Input : std::uint8_t { Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G };
inline constexpr std::size_t kInputCount = 10;

/// The place of `input` in memory-slot order (and in every per-input array).
constexpr std::size_t slotOf(Input input) noexcept { return static_cast<std::size_t>(input); }

/// The usual range of a sweep of an input.
struct SweepDefault {
    double from = 0.0, to = 0.0, step = 0.0;
};

/// One value of CalcState.  The name is also its CSV column, command-line
/// option and Python name.  The columns from `memory` on belong to inputs.
struct StateValue {
    std::string_view name;
    double CalcState::*member;
    std::string_view label;      ///< the window's label beside its field, unit included (UTF-8)
    int decimals;                ///< decimals of the text in its field
    std::string_view fileLabel;  ///< its label in the result file (UTF-8)
    std::string_view unit;       ///< its unit in the result file, without parentheses; may be empty
    std::string_view balanceCaption = {};   ///< caption in the window's heat-balance row
    double InputMemory::*memory = nullptr;  ///< its place in the memory slot; null if derived
    double defaultValue = 0.0;              ///< the built-in default
    InputCheck check = InputCheck::Any;     ///< which typed values its field accepts
    std::string_view help = {};             ///< what it is, in English, for option help
    SweepDefault sweep = {};

    /// One of the ten inputs; the others are derived by Calculate.
    constexpr bool isInput() const noexcept { return memory != nullptr; }
};

/// The 22 values in file order.  An input's row goes on with its memory
/// slot, default, accepted range, option help and usual sweep range.
// clang-format off
inline constexpr std::array<StateValue, 22> kStateValues{{
    {"Ta", &CalcState::Ta, "気温（℃)", 1, "気温", "℃", {},
     &InputMemory::Ta, 15.0, InputCheck::Any, "air temperature, deg C", {-10, 40, 1}},
    {"Rh", &CalcState::Rh, "相対湿度(%)", 1, "相対湿度", "%", {},
     &InputMemory::Rh, 60.0, InputCheck::Percent, "relative humidity, %", {0, 100, 2}},
    {"U", &CalcState::U, "風速(m/s)", 1, "風速", "m/s", {},
     &InputMemory::U, 2.0, InputCheck::NonNegative, "wind speed, m/s", {0, 10, 0.25}},
    // 1013.2 is the program's default, not the standard atmosphere's 1013.25.
    {"P", &CalcState::P, "大気圧(hPa)", 1, "大気圧", "hPa", {},
     &InputMemory::P, 1013.2, InputCheck::Positive, "air pressure, hPa", {800, 1050, 5}},
    {"Ea", &CalcState::Ea, "水蒸気圧(hPa)", 1, "水蒸気圧", "hPa"},
    {"Qa", &CalcState::Qa, "比湿(kg/kg)", 4, "比湿", "kg/kg"},
    {"Albedo", &CalcState::Albedo, "アルベド", 2, "アルベド", "", {},
     &InputMemory::Albedo, 0.1, InputCheck::Fraction, "surface albedo, fraction", {0, 1, 0.02}},
    {"Ch", &CalcState::Ch, "顕熱バルク係数", 5, "顕熱バルク係数", "", {},
     &InputMemory::Ch, 0.001, InputCheck::Fraction, "bulk transfer coefficient", {0.0005, 0.01, 0.0005}},
    {"Beta", &CalcState::Beta, "蒸発効率β", 2, "蒸発効率β", "", {},
     &InputMemory::Beta, 0.2, InputCheck::NonNegative, "evaporation efficiency", {0, 1, 0.02}},
    {"Ts", &CalcState::Ts, "地表面温度(℃)", 1, "地表面温度", "℃"},
    {"EsTs", &CalcState::EsTs, "飽和水蒸気圧(hPa)", 1, "飽和水蒸気圧", "hPa"},
    {"QsTs", &CalcState::QsTs, "飽和比湿(kg/kg)", 4, "飽和比湿", "kg/kg"},
    {"Sd", &CalcState::Sd, "全天日射(W/m2)", 1, "全天日射量", "W/m2", {},
     &InputMemory::Sd, 300.0, InputCheck::Any, "global solar radiation, W/m2", {0, 1000, 20}},
    {"Ld", &CalcState::Ld, "大気放射(W/m2)", 1, "大気放射量", "W/m2", {},
     &InputMemory::Ld, 300.0, InputCheck::Any, "atmospheric radiation, W/m2", {200, 500, 5}},
    {"Su", &CalcState::Su, "上向き短波放射(W/m2)", 1, "上向き短波放射量", "W/m2"},
    {"Lu", &CalcState::Lu, "上向き長波放射(W/m2)", 1, "上向き長波放射量", "W/m2"},
    {"Rn", &CalcState::Rn, "正味放射(W/m2)", 1, "正味放射量", "W/m2", "正味放射"},
    {"H", &CalcState::H, "顕熱(W/m2)", 1, "顕熱", "W/m2", "顕　熱"},
    {"LE", &CalcState::LE, "潜熱(W/m2)", 1, "潜熱", "W/m2", "潜　熱"},
    {"G", &CalcState::G, "地中伝導熱(W/m2)", 1, "地中伝導熱", "W/m2", "地中伝導熱",
     &InputMemory::G, 50.0, InputCheck::Any, "ground heat flux, W/m2", {-100, 200, 5}},
    {"Bowen", &CalcState::Bowen, "ボーエン比", 3, "ボーエン比", ""},
    {"Evap", &CalcState::Evap, "蒸発速度(mm/day)", 2, "蒸発速度", "mm/day"},
}};
// clang-format on

/// One input: its name, its place in the memory slot and in the state.
struct InputValue {
    std::string_view name;
    double InputMemory::*memory;
    double CalcState::*state;
};

/// The ten inputs of kStateValues in memory-slot order (Ta, Rh, U, P, Albedo,
/// Ch, Beta, Sd, Ld, G), which is their order in kStateValues.
inline constexpr std::array<InputValue, kInputCount> kInputValues = [] {
    std::array<InputValue, kInputCount> inputs{};
    std::size_t slot = 0;
    for (const StateValue& value : kStateValues) {
        if (value.isInput()) inputs.at(slot++) = {value.name, value.memory, value.member};
    }
    return inputs;
}();

/// The value named `name` ("Ta", "Bowen", ...), or nullptr.
constexpr const StateValue* stateValueNamed(std::string_view name) noexcept {
    for (const StateValue& value : kStateValues) {
        if (value.name == name) return &value;
    }
    return nullptr;
}

/// The entry of input `input` in kStateValues.
constexpr const StateValue& schemaOf(Input input) noexcept {
    return *stateValueNamed(kInputValues[slotOf(input)].name);
}

}  // namespace valdenta
