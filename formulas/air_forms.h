#pragma once
// The air formulas of air.h as inline templates on a checking policy
// (checking.h), for the solver and the Calculate steps, which are
// instantiated in both forms.  air.cpp defines the functions of air.h as the
// checked instantiations; air.h documents the equations.  Divisions go
// through divide(), which notes a division by zero where no flag does.

#include <cmath>

#include "formulas/fpcheck.h"  // divide
#include "formulas/power10.h"

namespace valdenta::forms {

inline constexpr double kKelvinOffset = 273.15;        // °C to K
inline constexpr double kRhoDryAir = 1.293;            // kg/m³ at 0 °C and 1013.25 hPa
inline constexpr double kReferencePressure = 1013.25;  // hPa
inline constexpr double kEpsilon = 0.622;              // molar mass ratio water vapour / dry air
inline constexpr double kOneMinusEpsilon = 0.378;      // 1 − 0.622

inline double getRho(double Ta, double P, double e) {
    const double a = divide(kKelvinOffset, Ta + kKelvinOffset);
    const double b = P / kReferencePressure;
    const double c = 1 - divide(e, P) * kOneMinusEpsilon;
    return kRhoDryAir * a * b * c;
}

inline double getCp(double T) { return 0.05 * T + 1005; }

inline double getLv(double T) { return 2500000 - 2400 * T; }

// Tetens: esat = 6.1078 · 10^x with x = 7.5·T / (T + 237.3), in parts, so
// that a caller can compute the powers of several temperatures side by side.
inline double esatExponent(double T) { return divide(multiply(7.5, T), T + 237.3); }

// power10() giving infinity for a finite exponent means 10^x has left the range of
// a double: the policy reports it (or leaves it to the checked redo).
template <class Check>
double esatOfPower(double x, double power) {
    if (std::isinf(power) && std::isfinite(x)) [[unlikely]]
        Check::powOverflow();
    return power * 6.1078;
}

template <class Check>
double getEsat(double T) {
    const double x = esatExponent(T);
    return esatOfPower<Check>(x, power10(x));
}

inline double getQ(double e, double P) {
    const double r = divide(e, P);
    return divide(kEpsilon * r, 1 - kOneMinusEpsilon * r);
}

template <class Check>
double getQsat(double T, double P) {
    return getQ(getEsat<Check>(T), P);
}

inline double getE(double q, double P) { return divide(P * q, kOneMinusEpsilon * q + kEpsilon); }

template <class Check>
double getEfromRh(double f, double T) {
    return getEsat<Check>(T) * f;
}

}  // namespace valdenta::forms
