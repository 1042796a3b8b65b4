#include "calculator/state.h"

namespace valdenta {

const std::array<StateValue, 22> kStateValues{{
    {"Ta", &CalcState::Ta, "気温（℃)", 1, true, "気温", "℃"},
    {"Rh", &CalcState::Rh, "相対湿度(%)", 1, true, "相対湿度", "%"},
    {"U", &CalcState::U, "風速(m/s)", 1, true, "風速", "m/s"},
    {"P", &CalcState::P, "大気圧(hPa)", 1, true, "大気圧", "hPa"},
    {"Ea", &CalcState::Ea, "水蒸気圧(hPa)", 1, false, "水蒸気圧", "hPa"},
    {"Qa", &CalcState::Qa, "比湿(kg/kg)", 4, false, "比湿", "kg/kg"},
    {"Albedo", &CalcState::Albedo, "アルベド", 2, true, "アルベド", ""},
    {"Ch", &CalcState::Ch, "顕熱バルク係数", 5, true, "顕熱バルク係数", ""},
    {"Beta", &CalcState::Beta, "蒸発効率β", 2, true, "蒸発効率β", ""},
    {"Ts", &CalcState::Ts, "地表面温度(℃)", 1, false, "地表面温度", "℃"},
    {"EsTs", &CalcState::EsTs, "飽和水蒸気圧(hPa)", 1, false, "飽和水蒸気圧", "hPa"},
    {"QsTs", &CalcState::QsTs, "飽和比湿(kg/kg)", 4, false, "飽和比湿", "kg/kg"},
    {"Sd", &CalcState::Sd, "全天日射(W/m2)", 1, true, "全天日射量", "W/m2"},
    {"Ld", &CalcState::Ld, "大気放射(W/m2)", 1, true, "大気放射量", "W/m2"},
    {"Su", &CalcState::Su, "上向き短波放射(W/m2)", 1, false, "上向き短波放射量", "W/m2"},
    {"Lu", &CalcState::Lu, "上向き長波放射(W/m2)", 1, false, "上向き長波放射量", "W/m2"},
    {"Rn", &CalcState::Rn, "正味放射(W/m2)", 1, false, "正味放射量", "W/m2"},
    {"H", &CalcState::H, "顕熱(W/m2)", 1, false, "顕熱", "W/m2"},
    {"LE", &CalcState::LE, "潜熱(W/m2)", 1, false, "潜熱", "W/m2"},
    {"G", &CalcState::G, "地中伝導熱(W/m2)", 1, true, "地中伝導熱", "W/m2"},
    {"Bowen", &CalcState::Bowen, "ボーエン比", 3, false, "ボーエン比", ""},
    {"Evap", &CalcState::Evap, "蒸発速度(mm/day)", 2, false, "蒸発速度", "mm/day"},
}};

const std::array<InputValue, 10> kInputValues{{
    {"Ta", &InputMemory::Ta, &CalcState::Ta},
    {"Rh", &InputMemory::Rh, &CalcState::Rh},
    {"U", &InputMemory::U, &CalcState::U},
    {"P", &InputMemory::P, &CalcState::P},
    {"Albedo", &InputMemory::Albedo, &CalcState::Albedo},
    {"Ch", &InputMemory::Ch, &CalcState::Ch},
    {"Beta", &InputMemory::Beta, &CalcState::Beta},
    {"Sd", &InputMemory::Sd, &CalcState::Sd},
    {"Ld", &InputMemory::Ld, &CalcState::Ld},
    {"G", &InputMemory::G, &CalcState::G},
}};

InputMemory defaultInputs() noexcept {
    InputMemory m;
    m.Ta = 15.0;
    m.Rh = 60.0;
    m.U = 2.0;
    m.P = 1013.2;  // the program's default, not the standard atmosphere's 1013.25
    m.Albedo = 0.1;
    m.Ch = 0.001;
    m.Beta = 0.2;
    m.Sd = 300.0;
    m.Ld = 300.0;
    m.G = 50.0;
    return m;
}

void copyInputs(const InputMemory& from, CalcState& to) noexcept {
    for (const auto& in : kInputValues) to.*in.state = from.*in.memory;
}

void copyInputs(const CalcState& from, InputMemory& to) noexcept {
    for (const auto& in : kInputValues) to.*in.memory = from.*in.state;
}

}  // namespace valdenta
