/*
 * Checks the formulas of formulas/air.h in three ways: exact results for a few inputs, reference
 * values that must agree to a stated number of decimals, and identities that tie getQsat, getQ,
 * getE and getEsat together over a grid of temperatures and pressures.
 */
#include "formulas/air.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace valdenta {
namespace {

using test::halfUnit;

// EXPECT_EQ with no tolerance: these inputs must produce exactly these doubles.
TEST(AirFormulas, ExactValues) {
    EXPECT_EQ(getEsat(0), 6.1078);  // 10^0 times the Tetens coefficient
    EXPECT_EQ(getRho(0, 1013.25, 0), 1.293);
    EXPECT_EQ(getCp(15), 1005.75);
    EXPECT_EQ(getLv(15), 2464000);
    EXPECT_EQ(getLv(-10), 2524000);
}

// call only labels the case; value runs later, inside that label's trace, and must land within
// halfUnit(decimals) of expected.
struct Reference {
    std::string call;
    std::function<double()> value;
    double expected;
    int decimals;
};

// Values as the result file writes them (6 decimals), or to every decimal
// quoted where more are known.
TEST(AirFormulas, ReferenceValues) {
    const std::vector<Reference> cases = {
        {"getEsat(15)", [] { return getEsat(15); }, 17.052284, 6},
        {"getEsat(-20)", [] { return getEsat(-20); }, 1.246220, 6},
        {"getEsat(100)", [] { return getEsat(100); }, 1021.938317, 6},
        {"getEsat(28.095550537109375)", [] { return getEsat(28.095550537109375); }, 38.006404, 6},
        {"getQ(10.231370196462942, 1013.2)", [] { return getQ(10.231370196462942, 1013.2); },
         0.0063050699318337, 16},
        {"getE(0.0063050699318337, 1013.2)", [] { return getE(0.0063050699318337, 1013.2); },
         10.231370, 6},
        {"getQsat(15, 1013.2)", [] { return getQsat(15, 1013.2); }, 0.0105353621068072, 16},
        {"getQsat(28.095550537109375, 1013.2)", [] { return getQsat(28.095550537109375, 1013.2); },
         0.0236675896922247, 16},
        {"getRho(15, 1013.2, 10.231370196462942)",
         [] { return getRho(15, 1013.2, 10.231370196462942); }, 1.2209525016429, 13},
        {"getRho(20, 1000, 20)", [] { return getRho(20, 1000, 20); }, 1.180042, 6},
        {"getQ(10, 1000)", [] { return getQ(10, 1000); }, 0.006244, 6},
        {"getE(0.01, 1000)", [] { return getE(0.01, 1000); }, 15.980057, 6},
        // 60 % at 15 °C, as a fraction; the default air of the calculator
        {"getEfromRh(0.6, 15)", [] { return getEfromRh(0.6, 15); }, 10.231370, 6},
        {"getE(getQ(getEfromRh(0.6, 15), 1013.2), 1013.2)",
         [] { return getE(getQ(getEfromRh(0.6, 15), 1013.2), 1013.2); }, 10.23137019646294, 14},
    };
    // The tolerance of each case follows its decimals, so a 16-decimal case is held far tighter
    // than a 6-decimal one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NEAR(c.value(), c.expected, halfUnit(c.decimals));
    }
}

TEST(AirFormulas, RelativeHumidityIsAFraction) {
    // Per cent passed by mistake gives a hundred times the vapour pressure.
    EXPECT_DOUBLE_EQ(getEfromRh(60, 15), 100 * getEfromRh(0.6, 15));
}

// Over 18 temperature and pressure pairs, getQsat must match getQ of getEsat bit for bit, while
// getE undoing getQ only needs to agree within the few ulps that EXPECT_DOUBLE_EQ allows.
TEST(AirFormulas, SaturationHumidityAndInverseOfSpecificHumidity) {
    for (double T : {-30.0, -5.5, 0.0, 15.0, 28.095550537109375, 45.0}) {
        for (double P : {500.0, 1013.2, 1050.0}) {
            SCOPED_TRACE(testing::Message() << "T=" << T << " P=" << P);
            EXPECT_EQ(getQsat(T, P), getQ(getEsat(T), P));
            const double e = getEsat(T);
            EXPECT_DOUBLE_EQ(getE(getQ(e, P), P), e);
        }
    }
}

}  // namespace
}  // namespace valdenta
