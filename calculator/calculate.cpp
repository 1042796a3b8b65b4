#include "calculator/calculate.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "calculator/inputs.h"
#include "formulas/air_forms.h"
#include "formulas/checking.h"

namespace valdenta {

namespace {

// Checked, every step reads its operands from `s` after the flags are
// cleared and is stored only when it raised no fault, so a fault leaves that
// step's value and all later ones as they were.

// The air's moisture and the reflected short-wave radiation.
template <class Check>
void stepsOfAirAndReflection(CalcState& s) {
    s.Ea = Check::step([&] { return forms::getEfromRh<Check>(s.Rh * 0.01, s.Ta); });  // Rh in %
    s.Qa = Check::step([&] { return forms::getQ(s.Ea, s.P); });
    s.Su = Check::step([&] { return s.Sd * s.Albedo; });
}

// The steps before the search; returns the available energy.
template <class Check>
double stepsBeforeSearch(CalcState& s) {
    stepsOfAirAndReflection<Check>(s);
    // Available energy: everything in the balance except the terms that depend on Ts.
    return Check::step([&] { return s.Sd - s.Su + s.Ld - s.G; });
}

template <class Check>
void stepsAfterSearch(CalcState& s) {
    s.EsTs = Check::step([&] { return forms::getEsat<Check>(s.Ts); });
    s.QsTs = Check::step([&] { return forms::getQsat<Check>(s.Ts, s.P); });
    s.Rn = Check::step([&] { return s.Sd + s.Ld - s.Su - s.Lu; });
    // An exact zero latent heat flux gets the marker instead of a division.
    s.Bowen = Check::step([&] { return s.LE == 0.0 ? kBowenMarker : s.H / s.LE; });
    // W/m² over the latent heat at the air temperature, over one day: kg/m² per day = mm/day.
    s.Evap = Check::step([&] { return divide(s.LE * 3600 * 24, forms::getLv(s.Ta)); });
}

// Tells startFaultWatch() whether an input of `s` is infinite or NaN.
void startFaultWatchOf(const CalcState& s) {
    const auto any = [&](bool (*test)(double)) {
        return std::any_of(kInputFields.begin(), kInputFields.end(),
                           [&](const InputField& field) { return test(s.*field.value); });
    };
    startFaultWatch(any([](double v) { return std::isinf(v); }),
                    any([](double v) { return std::isnan(v); }));
}

}  // namespace

void calculateState(CalcState& s, SolveStats* stats) {
    startFaultWatchOf(s);
    const double avail = stepsBeforeSearch<Checked>(s);
    SolveStats done;
    s.Ts = solveTs(avail, s.U, s.Ta, s.Qa, s.P, s.Ch, s.Beta, s.Lu, s.H, s.LE, &done);
    stepsAfterSearch<Checked>(s);
    if (stats != nullptr) *stats = done;
}

void calculateStateGroundFraction(CalcState& s, double fraction, SolveStats* stats) {
    startFaultWatchOf(s);
    stepsOfAirAndReflection<Checked>(s);
    // In the order of Rn's own step, so that Rn = radiation − Lu there.
    const double radiation = Checked::step([&] { return s.Sd + s.Ld - s.Su; });
    SolveStats done;
    s.Ts = solveTsGroundFraction(radiation, fraction, s.U, s.Ta, s.Qa, s.P, s.Ch, s.Beta, s.Lu, s.H,
                                 s.LE, s.G, &done);
    stepsAfterSearch<Checked>(s);
    if (stats != nullptr) *stats = done;
}

bool calculateStateUnchecked(CalcState& s, SolveStats& stats) noexcept {
    bool closed = false;
    calculateStatesUnchecked(std::span(&s, 1), std::span(&stats, 1), std::span(&closed, 1));
    return closed;
}

void calculateStatesUnchecked(std::span<CalcState> rows, std::span<SolveStats> stats,
                              std::span<bool> closed) noexcept {
    std::array<SolveTask, kRowsComputedTogether> tasks;
    for (std::size_t first = 0; first < rows.size(); first += kRowsComputedTogether) {
        const std::size_t count = std::min(kRowsComputedTogether, rows.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            CalcState& s = rows[first + i];
            const double avail = stepsBeforeSearch<Unchecked>(s);
            SolveTask& t = tasks[i];
            t = SolveTask{};
            t.Avail = avail;
            t.U = s.U;
            t.Ta = s.Ta;
            t.Qa = s.Qa;
            t.P = s.P;
            t.Ch = s.Ch;
            t.Beta = s.Beta;
        }
        solveTsUncheckedMany(std::span(tasks.data(), count));
        for (std::size_t i = 0; i < count; ++i) {
            CalcState& s = rows[first + i];
            const SolveTask& t = tasks[i];
            closed[first + i] = t.closed;
            if (!t.closed) continue;
            s.Ts = t.Ts;
            s.Lu = t.Lu;
            s.H = t.H;
            s.LE = t.LE;
            stats[first + i] = t.stats;
            stepsAfterSearch<Unchecked>(s);
        }
    }
}

}  // namespace valdenta
