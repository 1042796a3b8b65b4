#include "calculator/state.h"

namespace valdenta {

const std::array<StateValue, 22> kStateValues{{
    {"Ta", &CalcState::Ta, "気温（℃)", 1, true},
    {"Rh", &CalcState::Rh, "相対湿度(%)", 1, true},
    {"U", &CalcState::U, "風速(m/s)", 1, true},
    {"P", &CalcState::P, "大気圧(hPa)", 1, true},
    {"Ea", &CalcState::Ea, "水蒸気圧(hPa)", 1, false},
    {"Qa", &CalcState::Qa, "比湿(kg/kg)", 4, false},
    {"Albedo", &CalcState::Albedo, "アルベド", 2, true},
    {"Ch", &CalcState::Ch, "顕熱バルク係数", 5, true},
    {"Beta", &CalcState::Beta, "蒸発効率β", 2, true},
    {"Ts", &CalcState::Ts, "地表面温度(℃)", 1, false},
    {"EsTs", &CalcState::EsTs, "飽和水蒸気圧(hPa)", 1, false},
    {"QsTs", &CalcState::QsTs, "飽和比湿(kg/kg)", 4, false},
    {"Sd", &CalcState::Sd, "全天日射(W/m2)", 1, true},
    {"Ld", &CalcState::Ld, "大気放射(W/m2)", 1, true},
    {"Su", &CalcState::Su, "上向き短波放射(W/m2)", 1, false},
    {"Lu", &CalcState::Lu, "上向き長波放射(W/m2)", 1, false},
    {"Rn", &CalcState::Rn, "正味放射(W/m2)", 1, false},
    {"H", &CalcState::H, "顕熱(W/m2)", 1, false},
    {"LE", &CalcState::LE, "潜熱(W/m2)", 1, false},
    {"G", &CalcState::G, "地中伝導熱(W/m2)", 1, true},
    {"Bowen", &CalcState::Bowen, "ボーエン比", 3, false},
    {"Evap", &CalcState::Evap, "蒸発速度(mm/day)", 2, false},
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
