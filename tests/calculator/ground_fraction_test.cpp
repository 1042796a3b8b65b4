// The calculation with the ground heat flux a fraction of the net radiation:
// the printed balance closes on the search's own imbalance, bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "calculator/calculate.h"
#include "calculator/state.h"
#include "formulas/errors.h"
#include "formulas/solver.h"

namespace valdenta {
namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(GroundFraction, PrintedBalanceClosesOnRandomRows) {
    std::mt19937_64 random(20240801);
    std::uniform_real_distribution<double> Ta(-20, 40), Rh(5, 100), U(0.2, 15), P(600, 1050),
        Albedo(0.05, 0.4), Ch(0.001, 0.01), Beta(0, 1), Sd(0, 1000), Ld(150, 480), fraction(0, 0.6);
    for (int i = 0; i < 2000; ++i) {
        CalcState s;
        s.Ta = Ta(random), s.Rh = Rh(random), s.U = U(random), s.P = P(random);
        s.Albedo = Albedo(random), s.Ch = Ch(random), s.Beta = Beta(random);
        s.Sd = Sd(random), s.Ld = Ld(random), s.G = 1e9;  // replaced by the fraction
        const double c = fraction(random);
        SolveStats stats;
        calculateStateGroundFraction(s, c, &stats);
        SCOPED_TRACE(i);
        ASSERT_EQ(bits(s.G), bits(c * s.Rn));
        ASSERT_EQ(bits(s.Rn - s.G - s.H - s.LE), bits(stats.imbalance));
        ASSERT_LE(std::fabs(stats.imbalance), 0.0005);
        ASSERT_EQ(bits(s.Rn), bits(s.Sd + s.Ld - s.Su - s.Lu));
    }
}

TEST(GroundFraction, ZeroFractionIsTheBalanceWithoutGroundFlux) {
    CalcState a;
    a.Ta = 25, a.Rh = 60, a.U = 2, a.P = 1000, a.Albedo = 0.2, a.Ch = 0.003, a.Beta = 0.3;
    a.Sd = 600, a.Ld = 400, a.G = 0;
    CalcState b = a;
    calculateState(a);
    calculateStateGroundFraction(b, 0);
    // The same search on the same available energy up to its summation order.
    EXPECT_NEAR(b.Ts, a.Ts, 1e-6);
    EXPECT_EQ(b.G, 0.0);
}

TEST(GroundFraction, NightWithHalfTheNetRadiationFromTheGroundStaysNearTheAir) {
    // A clear night: Rn < 0, half of it drawn from the ground keeps the surface
    // within a few degrees of the air, where a constant G of 80 W/m² would not.
    CalcState s;
    s.Ta = 25, s.Rh = 80, s.U = 1.5, s.P = 990, s.Albedo = 0.2, s.Ch = 0.003, s.Beta = 0.3;
    s.Sd = 0, s.Ld = 390;
    calculateStateGroundFraction(s, 0.5);
    EXPECT_LT(s.Rn, 0);
    EXPECT_LT(s.G, 0);
    EXPECT_GT(s.Ts, 20);
    EXPECT_LT(s.Ts, 25);
}

TEST(GroundFraction, AFaultEndsTheCalculationWithGroundFluxUnwritten) {
    CalcState s;
    s.Ta = 15, s.Rh = 60, s.U = 2, s.P = 0, s.Albedo = 0.1, s.Ch = 0.001, s.Beta = 0.2;
    s.Sd = 100, s.Ld = 300, s.G = 12.5;
    EXPECT_THROW(calculateStateGroundFraction(s, 0.1), FloatingPointError);
    EXPECT_EQ(s.G, 12.5);
}

}  // namespace
}  // namespace valdenta
