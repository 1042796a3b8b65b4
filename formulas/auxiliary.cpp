/*
 * Implements the formulas of auxiliary.h in plain double arithmetic, building on getEsat, getCp
 * and getLv of air.h and on power10 for every power of ten. Constants that appear as divisors are
 * held as reciprocals, so those divisions become multiplications. The warning of getTdew goes to
 * standard error, or into a caller's counter while a CountTdewWarningsHere lives on the same
 * thread.
 */
#include "formulas/auxiliary.h"

#include <cmath>
#include <cstdio>

#include "formulas/air.h"
#include "formulas/power10.h"

namespace valdenta {

namespace {

constexpr double kKelvinOffset = 273.15;  // °C to K
constexpr double kSigma = 5.67e-8;        // Stefan–Boltzmann constant, W/(m²·K⁴)
constexpr double kGamma = 0.66;           // psychrometric constant, hPa/K

// Divisions by these constants are multiplications by their reciprocals,
// held as the doubles nearest to the extended-precision reciprocals.
constexpr double kInvLapseRate = 153.84615384615384;      // 1 / 0.0065 m/K
constexpr double kInvVapourDensity = 4.6146746654360866;  // 1 / 0.2167
constexpr double kInvEs0 = 0.16366612111292961;           // 1 / 6.11 hPa
constexpr double kInvSigma = 17636684.303350970;          // 1 / 5.67e-8

// g / (R_d · Γ) of the standard atmosphere: 9.8066 / 287 / 0.0065.
constexpr double kBarometricExponent = 9.8066 / 287 * kInvLapseRate;
// Checks at compile time that the folded exponent equals the value documented for getPz.
static_assert(kBarometricExponent == 5.256821227552935);

// σ · K⁴ with K = T + 273.15, multiplied from the left starting with σ · K.
double blackBody(double T) {
    const double K = T + kKelvinOffset;
    // Each product rounds in turn from the left, so reordering the factors could change the low
    // bits.
    return kSigma * K * K * K * K;
}

}  // namespace

double getPz(double P0, double T, double z) {
    const double K = T + kKelvinOffset;
    // At z = 0 base is exactly 1 and pow(1, n) is 1, so P0 comes back unchanged.
    const double base = (K - 0.0065 * z) / K;
    return P0 * std::pow(base, kBarometricExponent);
}

double getDesdT(double T) {
    const double n = (2500 - 2.4 * T) * 6.1078;
    const double d = 0.4615 * (T + kKelvinOffset) * (T + kKelvinOffset);
    const double x = 7.5 * T / (237.3 + T);
    // At T = 0: n = 15269.5, d ≈ 34432.9 and x = 0, so the slope is about 0.4435 hPa/K.
    return power10(x) * (n / d);
}

double getDqsdT(double T, double P) {
    // Uses the checked getEsat, so an overflow of its power is reported here, while the power in
    // getDesdT raises only the flag.
    const double d = P - 0.378 * getEsat(T);
    return getDesdT(T) * 0.622 * P / (d * d);
}

double getRhov(double e, double T) { return e / (T + kKelvinOffset) * 0.2167; }

double getEfromRhov(double rhov, double T) {
    return (T + kKelvinOffset) * rhov * kInvVapourDensity;
}

double getRhfromE(double e, double T) { return e / getEsat(T); }

double getEpsy(double T, double Tw, double P) {
    const double es = getEsat(Tw);
    const double dT = T - Tw;
    return es - (1 + 0.00115 * Tw) * 0.00066 * dT * P;
}

namespace {
// Held per thread, so counting on one thread never takes another thread's warnings; nullptr means
// the warning is written to standard error.
thread_local std::size_t* tdewWarnings = nullptr;
}  // namespace

CountTdewWarningsHere::CountTdewWarningsHere(std::size_t& count) noexcept
    : previous_(tdewWarnings) {
    // Saving the previous target lets guards nest: the innermost one counts, and destroying it
    // hands counting back to the outer one.
    tdewWarnings = &count;
}

CountTdewWarningsHere::~CountTdewWarningsHere() { tdewWarnings = previous_; }

double getTdew(double e) {
    // A quiet comparison: a NaN e gets the warning without an invalid-operation flag.
    if (!std::isgreater(e, 0.0)) {
        if (tdewWarnings != nullptr) {
            ++*tdewWarnings;
        } else {
            std::fputs("getTdew: warning: \"e\" is 0.0 (hPa).\n", stderr);
        }
    }
    // The warning does not stop the evaluation: for e ≤ 0 or NaN, log10 gives −∞ or NaN, and the
    // result is NaN.
    const double a = std::log10(e * kInvEs0);
    return 237.3 * a / (7.5 - a);
}

double getLdownClear(double T, double e) {
    const double w = getW(getTdew(e));
    const double x = std::log10(w);
    return blackBody(T) * ((0.19 * x + 0.74) + 0.07 * x * x);
}

double getLdown(double T, double e, double s) {
    const double B = blackBody(T);
    double C = 0.826 * s * s * s - 1.234 * s * s + 1.135 * s + 0.298;
    // The cubic would give 0.298 at s = 0; zero and NaN sunshine both take the fixed 0.2235
    // instead.
    if (s == 0 || std::isnan(s)) C = 0.2235;
    const double L = getLdownClear(T, e);
    // With C = 1 this reduces to the clear-sky L, and with C = 0 it reduces to the black-body B.
    return (1 - (1 - L / B) * C) * B;
}

double getScaledProduct(double a, double b) { return 7.500000000000001e-5 * a * b; }

double getW(double Td) {
    const double x = 0.0315 * Td - 0.1836;
    return power10(x);
}

double getW2(double Td) {
    const double x = 0.0312 * Td - 0.0963;
    return power10(x);
}

double getW2fromW(double w) { return 1.234 * w - 0.021; }

double getWfromW2(double w) { return 0.808 * w + 0.021; }

double getTsEq(double A, double T, double P, double& Lu, double& H, double& LE) {
    const double g = getCp(T) / getLv(T);
    const double s = getDqsdT(T, P);
    const double Q = A - blackBody(T);
    // H and LE split Q in the ratio g : s, so Lu = A − H − LE equals the black-body emission again
    // up to rounding, and the fourth root below gives back T.
    const double h = g / (g + s) * Q;
    const double le = s / (g + s) * Q;
    const double lu = A - h - le;
    Lu = lu;
    H = h;
    LE = le;
    return std::sqrt(std::sqrt(lu * kInvSigma)) - kKelvinOffset;
}

double getEpenman(double A, double T, double U, double e) {
    const double L = getLv(T);
    const double delta = getDesdT(T);
    // Wind function: U = 0 gives 0.26.
    const double f = (0.54 * U + 1) * 0.26;
    const double r = delta / (delta + kGamma) * (A / L);
    const double v = (getEsat(T) - e) * (kGamma / (delta + kGamma) * f);
    return r + v;
}

double getEpt(double A, double T) {
    const double L = getLv(T);
    const double delta = getDesdT(T);
    // This is 1.26 times the radiation term r of getEpenman, with no wind term.
    return 1.26 * delta / (delta + kGamma) * (A / L);
}

}  // namespace valdenta
