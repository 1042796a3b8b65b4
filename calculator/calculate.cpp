#include "calculate.h"

#include "formulas/air_forms.h"
#include "formulas/checking.h"

namespace valdenta {

namespace {

bool solve(Checked, double avail, CalcState& s, SolveStats& stats) {
    s.Ts = solveTs(avail, s.U, s.Ta, s.Qa, s.P, s.Ch, s.Beta, s.Lu, s.H, s.LE, &stats);
    return true;
}

bool solve(Unchecked, double avail, CalcState& s, SolveStats& stats) noexcept {
    return solveTsUnchecked(avail, s.U, s.Ta, s.Qa, s.P, s.Ch, s.Beta, s.Ts, s.Lu, s.H, s.LE,
                            stats);
}

// Checked, every step reads its operands from `s` after the flags are
// cleared and is stored only when it raised no fault, so a fault leaves that
// step's value and all later ones as they were.  Returns false when the
// unchecked search gave up.
template <class Check>
bool calculateSteps(CalcState& s, SolveStats& stats) {
    s.Ea = Check::step([&] { return forms::getEfromRh<Check>(s.Rh * 0.01, s.Ta); });  // Rh in %
    s.Qa = Check::step([&] { return forms::getQ(s.Ea, s.P); });
    s.Su = Check::step([&] { return s.Sd * s.Albedo; });
    // Available energy: everything in the balance except the terms that depend on Ts.
    const double avail = Check::step([&] { return s.Sd - s.Su + s.Ld - s.G; });
    if (!solve(Check{}, avail, s, stats)) return false;
    s.EsTs = Check::step([&] { return forms::getEsat<Check>(s.Ts); });
    s.QsTs = Check::step([&] { return forms::getQsat<Check>(s.Ts, s.P); });
    s.Rn = Check::step([&] { return s.Sd + s.Ld - s.Su - s.Lu; });
    // An exact zero latent heat flux gets the marker instead of a division.
    s.Bowen = Check::step([&] { return s.LE == 0.0 ? kBowenMarker : s.H / s.LE; });
    // W/m² over the latent heat at the air temperature, over one day: kg/m² per day = mm/day.
    s.Evap = Check::step([&] { return s.LE * 3600 * 24 / forms::getLv(s.Ta); });
    return true;
}

}  // namespace

void calculateState(CalcState& s, SolveStats* stats) {
    SolveStats done;
    calculateSteps<Checked>(s, done);
    if (stats != nullptr) *stats = done;
}

bool calculateStateUnchecked(CalcState& s, SolveStats& stats) noexcept {
    return calculateSteps<Unchecked>(s, stats);
}

}  // namespace valdenta
