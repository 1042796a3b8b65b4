#include "formulas/solver.h"

#include <array>
#include <cmath>
#include <type_traits>

#include "formulas/air_forms.h"
#include "formulas/checking.h"
#include "formulas/errors.h"
#include "formulas/power10.h"

namespace valdenta {

namespace {

constexpr double kSigma = 5.67e-8;        // Stefan–Boltzmann constant, W/(m²·K⁴)
constexpr double kKelvinOffset = 273.15;  // °C to K
constexpr double kStartAboveAir = 10;     // first trial above Ta, °C
constexpr double kFirstStep = -20;        // °C
constexpr double kReverse = -0.5;         // applied to the step when R changes side
constexpr double kTolerance = 0.0005;     // on |R|, W/m²

// Everything a pass reads besides its trial temperature.  It is materialised
// at the start of every pass, so that no product of these (cp·rho·Ch·U, ...)
// is hoisted out of the loop, where its fault would escape the pass's check.
struct Balance {
    double Avail, U, Ta, Qa, P, Ch, Beta;
    double cp = 0, rho = 0, lv = 0;  // air properties at Ta, fixed for the search
};

struct Fluxes {
    double Lu, H, LE;
};

// Working state of the hunt: the trial temperature and step of the next pass,
// and what the last pass found.
struct Hunt {
    double T, step;
    Fluxes fluxes;
    double R;
    bool closed;
};

// The preparation: the air properties at Ta and the first trial.
template <class Check>
Hunt prepare(Balance& b) {
    Check::clear();
    Check::fence(b);
    b.cp = forms::getCp(b.Ta);
    const double e = forms::getE(b.Qa, b.P);
    b.rho = forms::getRho(b.Ta, b.P, e);
    b.lv = forms::getLv(b.Ta);
    Hunt h{};
    h.T = b.Ta + kStartAboveAir;
    h.step = kFirstStep;
    Check::fence(b, h, b.cp, b.rho, b.lv, h.T);  // by name: see passEnd()
    Check::test();
    return h;
}

// Without branches of its own, for the branch-free reversal below.
bool oppositeSigns(double R, double step) {
    return static_cast<bool>(((R > 0) & (step < 0)) | ((R < 0) & (step > 0)));
}

// One pass at h.T, in two parts around the power of Tetens' formula at h.T,
// so that solveTsUncheckedMany() can compute the powers of several searches
// side by side.  After passEnd() h holds the pass's fluxes and R, and the
// step and trial temperature of the next pass.  A checked pass starts with no
// fault flag set: the check of the preparation or of the previous pass found
// none, so that check serves as this pass's clear.
// The step is reversed and halved when R and the step have opposite signs.
// Unchecked, the searches of solveTsUncheckedMany() run side by side and
// their R changes side often: a multiplication by 1 or −0.5 chosen without a
// branch, as a mispredicted branch would discard the work begun on the other
// searches (times 1 is exact).  Checked, a search runs alone, and a long one
// keeps its side for many passes: a predicted branch lets the next pass start
// before R is known.
template <class Check>
void reverseStep(Hunt& h) {
    if constexpr (std::is_same_v<Check, Unchecked>) {
        static constexpr double kStepFactor[2] = {1.0, kReverse};
        h.step *= kStepFactor[oppositeSigns(h.R, h.step) ? 1 : 0];
    } else if (oppositeSigns(h.R, h.step)) {
        h.step *= kReverse;
    }
}

template <class Check>
double passExponent(Balance& b, Hunt& h) {
    Check::fence(b, h.T, h.step);
    return forms::esatExponent(h.T);
}

template <class Check>
void passEnd(const Balance& b, Hunt& h, double x, double power) {
    const double qs = forms::getQ(forms::esatOfPower<Check>(x, power), b.P);
    const double K = h.T + kKelvinOffset;
    h.fluxes.Lu = multiply(K, kSigma, K, K, K);
    h.fluxes.H = multiply(b.cp, b.rho, b.Ch, b.U, h.T - b.Ta);
    h.fluxes.LE = multiply(b.lv, b.rho, b.Beta, b.Ch, b.U, qs - b.Qa);
    h.R = b.Avail - h.fluxes.Lu - h.fluxes.H - h.fluxes.LE;
    reverseStep<Check>(h);
    h.T += h.step;
    h.closed = !(std::fabs(h.R) > kTolerance);
    noteComparison(h.R);
    // The fluxes and R by name: without status flags a fault shows in them.
    Check::fence(h, h.fluxes.Lu, h.fluxes.H, h.fluxes.LE, h.R);
    Check::test();
}

template <class Check>
void runPass(Balance& b, Hunt& h) {
    const double x = passExponent<Check>(b, h);
    passEnd<Check>(b, h, x, power10(x));
}

template <class Check>
double surfaceTemperature(double Lu) {
    return Check::step([Lu]() mutable {
        Check::fence(Lu);
        return std::sqrt(std::sqrt(Lu / kSigma)) - kKelvinOffset;
    });
}

// The outputs of a search that closed on pass `pass`.
template <class Check>
void conclude(const Hunt& h, long pass, double& Ts, Fluxes& out, SolveStats& stats) {
    Ts = surfaceTemperature<Check>(h.fluxes.Lu);
    out = h.fluxes;
    stats = SolveStats{pass, h.R};
}

// The checked search; returns false when it has not closed after
// kMaxSolverPasses passes.
template <class Trace>
bool hunt(Balance b, double& Ts, Fluxes& out, SolveStats& stats, Trace trace) {
    Hunt h = prepare<Checked>(b);
    long pass = 0;
    for (;;) {
        ++pass;
        const double T = h.T;
        runPass<Checked>(b, h);
        trace(SolvePass{pass, T, h.R, h.step});
        if (h.closed) break;
        if (pass == kMaxSolverPasses) return false;
    }
    conclude<Checked>(h, pass, Ts, out, stats);
    return true;
}

// Searches advanced together by solveTsUncheckedMany(): enough to hide the
// latency of one pass (a chain of divisions and a power) and to fill whole
// vectors of powers (power10Many); fewer took longer here (4 lanes: 475 ns a
// search, 8: 335, 16: 300 on AVX2).
constexpr std::size_t kLanes = 16;

// One search of solveTsUncheckedMany() in progress.
struct Lane {
    Balance b;
    Hunt h;
    long pass;
    SolveTask* task;  // nullptr: no search left for this lane
};

template <class Trace>
double checkedHunt(Balance b, double& Lu, double& H, double& LE, SolveStats* stats, Trace trace) {
    double Ts = 0;
    Fluxes out{};
    SolveStats done;
    if (!hunt(b, Ts, out, done, trace)) throw NonConvergenceError(kMaxSolverPasses);
    Lu = out.Lu;
    H = out.H;
    LE = out.LE;
    if (stats != nullptr) *stats = done;
    return Ts;
}

}  // namespace

double solveTs(double Avail, double U, double Ta, double Qa, double P, double Ch, double Beta,
               double& Lu, double& H, double& LE, SolveStats* stats) {
    return checkedHunt(Balance{Avail, U, Ta, Qa, P, Ch, Beta}, Lu, H, LE, stats,
                       [](const SolvePass&) {});
}

double solveTsTraced(double Avail, double U, double Ta, double Qa, double P, double Ch, double Beta,
                     double& Lu, double& H, double& LE, SolveStats* stats, SolvePassTrace trace,
                     void* context) {
    return checkedHunt(Balance{Avail, U, Ta, Qa, P, Ch, Beta}, Lu, H, LE, stats,
                       [trace, context](const SolvePass& pass) {
                           trace(pass, context);
                           clearFpFlags();  // the trace's own arithmetic is no fault of the search
                       });
}

namespace {

// A pass of solveTsGroundFraction(): passEnd()'s fluxes, with G a fraction
// of the net radiation at the trial temperature.
void fractionPass(Balance& b, double& fraction, Hunt& h, double& G) {
    Checked::fence(b, fraction, h.T, h.step);
    const double x = forms::esatExponent(h.T);
    const double qs = forms::getQ(forms::esatOfPower<Checked>(x, power10(x)), b.P);
    const double K = h.T + kKelvinOffset;
    h.fluxes.Lu = multiply(K, kSigma, K, K, K);
    h.fluxes.H = multiply(b.cp, b.rho, b.Ch, b.U, h.T - b.Ta);
    h.fluxes.LE = multiply(b.lv, b.rho, b.Beta, b.Ch, b.U, qs - b.Qa);
    const double Rn = b.Avail - h.fluxes.Lu;
    G = fraction * Rn;
    h.R = Rn - G - h.fluxes.H - h.fluxes.LE;
    reverseStep<Checked>(h);
    h.T += h.step;
    h.closed = !(std::fabs(h.R) > kTolerance);
    noteComparison(h.R);
    Checked::fence(h, G);
    Checked::test();
}

}  // namespace

double solveTsGroundFraction(double radiation, double fraction, double U, double Ta, double Qa,
                             double P, double Ch, double Beta, double& Lu, double& H, double& LE,
                             double& G, SolveStats* stats) {
    Balance b{radiation, U, Ta, Qa, P, Ch, Beta};
    Hunt h = prepare<Checked>(b);
    double g = 0;
    long pass = 0;
    for (;;) {
        ++pass;
        fractionPass(b, fraction, h, g);
        if (h.closed) break;
        if (pass == kMaxSolverPasses) throw NonConvergenceError(kMaxSolverPasses);
    }
    double Ts = 0;
    Fluxes out{};
    SolveStats done;
    conclude<Checked>(h, pass, Ts, out, done);
    Lu = out.Lu;
    H = out.H;
    LE = out.LE;
    G = g;
    if (stats != nullptr) *stats = done;
    return Ts;
}

void solveTsUncheckedMany(std::span<SolveTask> tasks) noexcept {
    std::size_t next = 0;
    const auto load = [&](Lane& lane) {
        if (next == tasks.size()) {
            lane.task = nullptr;
            return false;
        }
        SolveTask& t = tasks[next++];
        lane.b = Balance{t.Avail, t.U, t.Ta, t.Qa, t.P, t.Ch, t.Beta};
        lane.h = prepare<Unchecked>(lane.b);
        lane.pass = 0;
        lane.task = &t;
        return true;
    };
    std::array<Lane, kLanes> lanes{};
    std::size_t busy = 0;
    for (Lane& lane : lanes) busy += load(lane) ? 1 : 0;
    std::array<double, kLanes> x{};
    std::array<double, kLanes> power{};
    while (busy > 0) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            if (lanes[l].task != nullptr) x[l] = passExponent<Unchecked>(lanes[l].b, lanes[l].h);
        }
        // An idle lane's power is that of its last exponent again: no new flag.
        power10Many(x, power);
        for (std::size_t l = 0; l < kLanes; ++l) {
            Lane& lane = lanes[l];
            if (lane.task == nullptr) continue;
            ++lane.pass;
            passEnd<Unchecked>(lane.b, lane.h, x[l], power[l]);
            if (!lane.h.closed && lane.pass != kUncheckedPassLimit) continue;
            SolveTask& t = *lane.task;
            t.closed = lane.h.closed;
            if (t.closed) {
                Fluxes out{};
                conclude<Unchecked>(lane.h, lane.pass, t.Ts, out, t.stats);
                t.Lu = out.Lu;
                t.H = out.H;
                t.LE = out.LE;
            }
            if (!load(lane)) --busy;
        }
    }
}

}  // namespace valdenta
