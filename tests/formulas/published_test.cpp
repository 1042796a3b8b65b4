// The formulas against published worked examples.  Where a source uses the
// same form as ours, our value must round to its published digits; where the
// form or a constant differs, the size of the deviation is pinned, so that it
// stays a known property and not a drift.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "formulas/air.h"
#include "formulas/auxiliary.h"
#include "formulas/solver.h"
#include "support.h"

namespace valdenta {
namespace {

using test::halfUnit;

/// FAO-56 eq. 11, saturation vapour pressure, kPa.
double faoEs(double T) { return 0.6108 * std::exp(17.27 * T / (T + 237.3)); }

/// FAO-56 eq. 13, slope of the saturation curve, kPa/K.
double faoSlope(double T) { return 4098 * faoEs(T) / ((T + 237.3) * (T + 237.3)); }

/// IAPWS-IF97 saturation pressure (region 4), Pa, for a temperature in K.
double iapwsSaturation(double K) {
    constexpr double n[] = {0,
                            0.11670521452767e4,
                            -0.72421316703206e6,
                            -0.17073846940092e2,
                            0.12020824702470e5,
                            -0.32325550322333e7,
                            0.14915108613530e2,
                            -0.48232657361591e4,
                            0.40511340542057e6,
                            -0.23855557567849,
                            0.65017534844798e3};
    const double th = K + n[9] / (K - n[10]);
    const double A = th * th + n[1] * th + n[2];
    const double B = n[3] * th * th + n[4] * th + n[5];
    const double C = n[6] * th * th + n[7] * th + n[8];
    return std::pow(2 * C / (-B + std::sqrt(B * B - 4 * A * C)), 4) * 1e6;
}

double kPa(double hPa) { return hPa / 10; }

/// Evaporation of the Alice Springs example (McMahon et al. 2013, S19):
/// 20 July 1980, T 11.5 °C, Rn 8.6401 MJ/m² per day, G 0.  J/m² per day makes
/// A / L come out in mm/day.
constexpr double kAliceT = 11.5;
constexpr double kAliceA = 8.6401e6;

struct Published {
    std::string what;  ///< quantity and source
    double published;  ///< in the source's unit
    int decimals;      ///< digits the source gives after the point
    std::function<double()> ours;
};

TEST(PublishedValues, SameFormAgreesAtThePublishedDigits) {
    const std::vector<Published> cases = {
        {"es(15 °C), FAO-56 Example 3", 1.705, 3, [] { return kPa(getEsat(15)); }},
        {"es(19.5 °C), FAO-56 Example 4", 2.267, 3, [] { return kPa(getEsat(19.5)); }},
        {"es(18 °C), FAO-56 Example 5", 2.064, 3, [] { return kPa(getEsat(18)); }},
        {"es(2 °C), McMahon et al. 2013 S19", 0.7056, 4, [] { return kPa(getEsat(2)); }},
        {"e of Example 5 from RH 82 % at 18 °C and 54 % at 25 °C, FAO-56", 1.70, 2,
         [] { return kPa((getEfromRh(0.82, 18) + getEfromRh(0.54, 25)) / 2); }},
        {"de/dT(16.9 °C), FAO-56 Example 18", 0.122, 3, [] { return kPa(getDesdT(16.9)); }},
        {"P at 1800 m from 101.3 kPa and 19.85 °C, FAO-56 Example 2", 81.8, 1,
         [] { return kPa(getPz(1013, 19.85, 1800)); }},
    };
    for (const Published& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.ours(), c.published, halfUnit(c.decimals));
    }
}

// Our Tetens coefficients (6.1078 hPa, 7.5 · ln 10 = 17.2694) are FAO's
// (0.6108 kPa, 17.27) rounded differently: the same form, at most 0.014 %
// below eq. 11 from 0 to 50 °C, which moves some published last digits.
TEST(PublishedValues, TetensCoefficientsStayWithinTwoHundredthsOfAPercent) {
    const std::vector<Published> cases = {
        {"es(24.5 °C), FAO-56 Example 3", 3.075, 3, [] { return kPa(getEsat(24.5)); }},
        {"es(25 °C), FAO-56 Example 5", 3.168, 3, [] { return kPa(getEsat(25)); }},
        {"es(21 °C), McMahon et al. 2013 S19", 2.4870, 4, [] { return kPa(getEsat(21)); }},
    };
    for (const Published& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GT(c.ours(), c.published - halfUnit(c.decimals) - 0.00014 * c.published);
        EXPECT_LT(c.ours(), c.published);
    }
    for (double T = 0; T <= 50; T += 0.5) {
        SCOPED_TRACE(T);
        const double deviation = kPa(getEsat(T)) / faoEs(T) - 1;
        EXPECT_LE(deviation, 0);
        EXPECT_GT(deviation, -0.00014);
    }
}

struct Deviation {
    std::string what;  ///< quantity, source and the reason for the difference
    double published;
    std::function<double()> ours;
    double low, high;  ///< bounds of ours / published − 1
};

TEST(PublishedValues, DifferentFormsDeviateByTheDocumentedAmount) {
    const std::vector<Deviation> cases = {
        // No form over ice: below 0 °C the curve over water goes on.
        {"es(−20 °C) over ice, ASHRAE 2017 ch. 1 Table 3 (Pa)", 103.24,
         [] { return getEsat(-20) * 100; }, 0.206, 0.208},
        // Clausius–Clapeyron with L(T) instead of the derivative of eq. 11.
        {"de/dT(30.2 °C), FAO-56 Example 17", 0.246, [] { return kPa(getDesdT(30.2)); }, -0.003,
         -0.002},
        // Ferrel's 0.00066 · (1 + 0.00115 Tw) against FAO's 0.000662.
        {"psychrometer T 25.6, Tw 19.5, 87.9 kPa, FAO-56 Example 4", 1.91,
         [] { return kPa(getEpsy(25.6, 19.5, 879)); }, -0.0029, -0.0026},
        // The inverse of Tetens with 6.11 instead of 6.1078 (ASHRAE: 21.3094 °C).
        {"dew point of 25 °C, 80 %, ASHRAE", 21.3094, [] { return getTdew(getEfromRh(0.8, 25)); },
         -0.00045, -0.0004},
        // Fixed γ = 0.66 hPa/K and L(T) against γ(P) 0.0632 kPa/K and λ 2.45 MJ/kg.
        {"Priestley–Taylor, Alice Springs, McMahon et al. 2013 S19.109", 2.6083,
         [] { return getEpt(kAliceA, kAliceT); }, -0.028, -0.027},
        {"Penman radiation term, same day, McMahon et al. 2013 S19.40–45", 2.0698,
         [] { return getEpenman(kAliceA, kAliceT, 2, getEsat(kAliceT)); }, -0.028, -0.027},
        {"dry-air density, 25 °C, 1013.25 hPa, ASHRAE 2017", 1.18441,
         [] { return getRho(25, 1013.25, 0); }, 0.00013, 0.00015},
        // Barometric formula with g 9.8066 and R 287 against the standard atmosphere.
        {"standard atmosphere 500 m, ASHRAE 2017 Table 1 (Pa)", 95461,
         [] { return getPz(1013.25, 15, 500) * 100; }, -0.00024, 0},
        {"standard atmosphere 1000 m", 89875, [] { return getPz(1013.25, 15, 1000) * 100; },
         -0.00024, 0},
        {"standard atmosphere 4000 m", 61640, [] { return getPz(1013.25, 15, 4000) * 100; },
         -0.00024, 0},
        {"standard atmosphere 10000 m", 26436, [] { return getPz(1013.25, 15, 10000) * 100; },
         -0.00024, 0},
    };
    for (const Deviation& c : cases) {
        SCOPED_TRACE(c.what);
        const double deviation = c.ours() / c.published - 1;
        EXPECT_GE(deviation, c.low);
        EXPECT_LE(deviation, c.high);
    }
}

TEST(PublishedValues, FixedGammaExplainsThePriestleyTaylorDifference) {
    // Our slope with the source's γ and λ reproduces its value within 0.06 %:
    // the 2.7 % difference comes from γ and L, not from the slope.
    const double slope = kPa(getDesdT(kAliceT));
    const double theirs = 1.26 * slope / (slope + 0.0632) * (kAliceA / 2.45e6);
    EXPECT_NEAR(theirs / 2.6083, 1, 0.0006);
}

TEST(PublishedValues, SlopeWithinSixTenthsOfAPercentOfFao) {
    for (double T = 0; T <= 50; T += 0.5) {
        SCOPED_TRACE(T);
        const double deviation = kPa(getDesdT(T)) / faoSlope(T) - 1;
        EXPECT_LT(deviation, 0);
        EXPECT_GT(deviation, -0.006);
    }
}

TEST(PublishedValues, SaturationBelowIapwsByAtMostFourteenHundredths) {
    EXPECT_NEAR(iapwsSaturation(300), 3536.58941, 1e-4);  // IF97 verification value
    for (double T = 10; T <= 50; T += 0.5) {
        SCOPED_TRACE(T);
        const double deviation = getEsat(T) * 100 / iapwsSaturation(T + 273.15) - 1;
        EXPECT_LT(deviation, -0.0002);
        EXPECT_GT(deviation, -0.0014);
    }
}

// No worked example exists for the long-wave formulas or the surface solve:
// a bound against Brutsaert (1975) and the direction of each input stand in.
TEST(PublishedValues, ClearSkyLongWaveJustBelowBrutsaert) {
    for (double T : {15.0, 20.0, 25.0}) {
        for (double f : {0.5, 0.7, 0.9}) {
            SCOPED_TRACE(std::to_string(T) + " °C, " + std::to_string(f));
            const double e = getEfromRh(f, T);
            const double K = T + 273.15;
            const double brutsaert = 1.24 * std::pow(e / K, 1.0 / 7) * 5.67e-8 * std::pow(K, 4);
            const double deviation = getLdownClear(T, e) / brutsaert - 1;
            EXPECT_LT(deviation, -0.02);
            EXPECT_GT(deviation, -0.035);
        }
    }
}

TEST(PublishedValues, SurfaceTemperatureFollowsSunAndWetness) {
    const auto ts = [](double avail, double beta) {
        double Lu = 0, H = 0, LE = 0;
        const double Qa = getQ(getEfromRh(0.6, 20), 1013.2);
        return solveTs(avail, 2, 20, Qa, 1013.2, 0.003, beta, Lu, H, LE);
    };
    for (double beta : {0.0, 0.3, 1.0}) {
        SCOPED_TRACE(beta);
        EXPECT_LT(ts(400, beta), ts(600, beta));
        EXPECT_LT(ts(600, beta), ts(800, beta));
    }
    EXPECT_GT(ts(700, 0.0), ts(700, 0.3));
    EXPECT_GT(ts(700, 0.3), ts(700, 1.0));
}

}  // namespace
}  // namespace valdenta
