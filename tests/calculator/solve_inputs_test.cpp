// Calculate on given inputs with a status: the same values as the calculator,
// and one status for each way a case can fail.

#include "calculator/solve_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calculator/calculate.h"
#include "calculator/calculator.h"
#include "formulas/matherr.h"
#include "formulas/solver.h"

namespace valdenta {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// formCreate must run before calculate to set up the defaults. solveInputs on defaultInputs must
// then match the calculator's passes and imbalance exactly, as well as every member in
// kStateValues.
TEST(SolveInputs, DefaultsGiveWhatCalculateStores) {
    HeadlessCalculator hc;
    hc.calc.formCreate();
    hc.calc.calculate();
    CalcState state;
    const SolveOutcome outcome = solveInputs(defaultInputs(), state);
    EXPECT_EQ(outcome.status, SolveStatus::Ok);
    EXPECT_EQ(outcome.passes, hc.calc.lastSolve().passes);
    EXPECT_EQ(outcome.imbalance, hc.calc.lastSolve().imbalance);
    for (const StateValue& value : kStateValues) {
        SCOPED_TRACE(std::string(value.name));
        EXPECT_EQ(state.*value.member, hc.calc.state().*value.member);
    }
}

struct Change {
    // A pointer to an InputMemory member and the value written over its default.
    double InputMemory::*input;
    double value;
};

struct StatusCase {
    const char* what;
    std::vector<Change> changes;  // to the defaults
    SolveStatus status;
};

// Each case swaps in a reporter that drops messages and puts the previous one back in TearDown,
// using the value setMathErrorReporter returned.
class SolveInputsStatus : public ::testing::TestWithParam<StatusCase> {
protected:
    // The math library's report of the overflowing power is not wanted here.
    void SetUp() override {
        previous_ = setMathErrorReporter([](const std::string&) {});
    }
    void TearDown() override { setMathErrorReporter(previous_); }
    MathErrorReporter previous_ = nullptr;
};

TEST_P(SolveInputsStatus, OneStatusPerWayToFail) {
    const StatusCase& c = GetParam();
    InputMemory inputs = defaultInputs();
    for (const Change& change : c.changes) inputs.*change.input = change.value;
    CalcState state;
    const SolveOutcome outcome = solveInputs(inputs, state);
    EXPECT_EQ(outcome.status, c.status);
    // Only a search that runs out of passes reports kMaxSolverPasses. Every other status listed
    // here ends before any pass counts. All of them leave the imbalance as NaN.
    if (c.status == SolveStatus::NoConvergence) {
        EXPECT_EQ(outcome.passes, kMaxSolverPasses);
    } else {
        EXPECT_EQ(outcome.passes, 0);
    }
    EXPECT_TRUE(std::isnan(outcome.imbalance));
}

// Each case changes only the named inputs and leaves the rest at their defaults. Two cases change
// two inputs at once, because one alone would not reach the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, SolveInputsStatus,
    ::testing::Values(
        StatusCase{
            "Tetens divides by zero", {{&InputMemory::Ta, -237.3}}, SolveStatus::DivideByZero},
        StatusCase{"available energy overflows",
                   {{&InputMemory::Sd, 1e308}, {&InputMemory::Ld, 1e308}},
                   SolveStatus::Overflow},
        StatusCase{
            "infinite radiation minus itself", {{&InputMemory::Sd, kInf}}, SolveStatus::Invalid},
        StatusCase{"power of Tetens overflows", {{&InputMemory::Ta, -240}}, SolveStatus::Invalid},
        StatusCase{"no wind, energy to lose",
                   {{&InputMemory::U, 0.0}, {&InputMemory::G, 1000}},
                   SolveStatus::NoConvergence},
        StatusCase{
            "humidity above 100", {{&InputMemory::Rh, 100.0000001}}, SolveStatus::OutOfRange},
        StatusCase{"zero pressure", {{&InputMemory::P, 0.0}}, SolveStatus::OutOfRange},
        StatusCase{"NaN albedo", {{&InputMemory::Albedo, kNaN}}, SolveStatus::OutOfRange},
        StatusCase{"negative evaporation efficiency",
                   {{&InputMemory::Beta, -0.0001}},
                   SolveStatus::OutOfRange}),
    [](const ::testing::TestParamInfo<StatusCase>& param) {
        // gtest parameter names allow only letters, digits and underscores, so the name keeps just
        // the letters and digits of `what`. For example, "zero pressure" becomes "zeropressure".
        // The names stay distinct only while the `what` texts differ in those characters.
        std::string name;
        for (const char* p = param.param.what; *p != '\0'; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

}  // namespace
}  // namespace valdenta
