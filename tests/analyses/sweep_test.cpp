// The sweep of one input against Calculate of the window-less calculator.

#include "analyses/sweep.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "calculator/calculator.h"
#include "csv/rows.h"
#include "formulas/errors.h"
#include "formulas/matherr.h"

namespace valdenta::batch {
namespace {

/// Bits of a double, so that a comparison is exact (NaN and -0 included).
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

/// The Calculate command of the window-less calculator on `inputs`.  Its
/// refresh then rounds the inputs; the derived values stay as computed.
CalcState calculated(const CalcState& inputs) {
    // A fresh calculator for each call, so no state carries over from one point to the next.
    HeadlessCalculator hc;
    hc.calc.state() = inputs;
    hc.calc.calculate();
    return hc.calc.state();
}

SweepRange rangeOf(std::string_view name, double from, double to, double step) {
    return {inputFieldNamed(name), from, to, step};
}

// For every input field and its default range, each sweep point must equal Calculate on the base
// inputs with that input set to point.x, compared bitwise over every derived value.
TEST(Sweep, EveryPointIsCalculateOfTheSameInputsBitForBit) {
    CalcState base;
    copyInputs(defaultInputs(), base);
    base.Sd = 612.5;
    for (const InputField& field : kInputFields) {
        const Sweep sweep = runSweep(base, defaultSweepRange(field));
        ASSERT_EQ(sweep.field, &field);
        // Every default range gives at least 11 points.
        ASSERT_GE(sweep.points.size(), 11u) << field.name;
        for (const SweepPoint& point : sweep.points) {
            CalcState inputs = base;
            inputs.*field.value = point.x;
            const CalcState expected = calculated(inputs);
            ASSERT_TRUE(point.ok()) << field.name << "=" << point.x << ": " << point.problem;
            for (const StateValue& value : kDerivedValues) {
                EXPECT_EQ(bits(point.state.*value.member), bits(expected.*value.member))
                    << field.name << "=" << point.x << " " << value.name;
            }
        }
    }
}

TEST(Sweep, CountsItsPointsAndStopsWhenCancelled) {
    CalcState base;
    copyInputs(defaultInputs(), base);
    const SweepRange range = rangeOf("U", 0, 10, 0.25);
    // (10 − 0) / 0.25 = 40 steps, plus the start: 41 points.
    ASSERT_EQ(sweepPointCount(range), 41u);
    std::atomic<std::size_t> done{0};
    std::atomic<bool> cancel{false};
    EXPECT_EQ(runSweep(base, range, &done, &cancel).points.size(), 41u);
    // done ends at the number of points computed.
    EXPECT_EQ(done.load(), 41u);
    // With cancel set before the run, no point is computed.
    cancel = true;
    EXPECT_TRUE(runSweep(base, range, &done, &cancel).points.empty());
}

TEST(Sweep, ValuesStepFromStartAndEndAtTheEnd) {
    struct Case {
        SweepRange range;
        std::vector<double> values;
    };
    // The last point is the end itself when the steps reach it within rounding, as 0.9 shows. An
    // end the steps pass over (Ta 0 to 10 by 3) is left out, and a range with from equal to to
    // gives one point.
    const Case cases[] = {
        {rangeOf("U", 0, 10, 2.5), {0, 2.5, 5, 7.5, 10}},
        {rangeOf("U", 0.1, 0.3, 0.1), {0.1, 0.2, 0.3}},
        {rangeOf("U", 0, 0.9, 0.3), {0, 0.3, 0.6, 0.9}},  // 3 * 0.3 is 0.8999999999999999
        {rangeOf("Ta", 0, 10, 3), {0, 3, 6, 9}},
        {rangeOf("Rh", 50, 50, 1), {50}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(sweepRangeProblem(c.range));
        const std::vector<double> values = sweepValues(c.range);
        ASSERT_EQ(values.size(), c.values.size()) << c.range.from << ":" << c.range.to;
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i], c.values[i]) << i;
        }
    }
}

// Each bad range gives a reason starting with the listed text, and runSweep on it throws
// invalid_argument.
TEST(Sweep, RangesThatCannotBeSweptAreRefusedWithAReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        SweepRange range;
        const char* reason;
    } cases[] = {
        {rangeOf("Rh", 0, 150, 10), "Rh 150 is outside the accepted range (0 <= x <= 100)"},
        {rangeOf("P", 0, 1000, 10), "P 0 is outside the accepted range (x > 0)"},
        {rangeOf("Ta", nan, 10, 1), "Ta +NAN is outside the accepted range"},
        {rangeOf("U", 0, 10, 0), "the step must be a positive number"},
        {rangeOf("U", 0, 10, -1), "the step must be a positive number"},
        {rangeOf("U", 5, 1, 1), "the end 1 lies below the start 5"},
        {rangeOf("Ta", -1e308, 1e308, 1), "more than 100000 points"},
        {rangeOf("Ta", 0, 100000, 1), "more than 100000 points"},
    };
    for (const auto& c : cases) {
        const auto problem = sweepRangeProblem(c.range);
        ASSERT_TRUE(problem) << c.reason;
        EXPECT_EQ(problem->substr(0, std::string_view(c.reason).size()), c.reason);
        EXPECT_THROW(runSweep(CalcState{}, c.range), std::invalid_argument);
    }
    // Ta 0 to 99999 by 1 gives exactly 100000 points, which is accepted; 0 to 100000 gives 100001,
    // which is refused.
    EXPECT_FALSE(sweepRangeProblem(rangeOf("Ta", 0, 99999, 1)));
}

// A free function is installed as the reporter, so its count lives at namespace scope.
int mathReports = 0;
void countReport(const std::string&) { ++mathReports; }

// Near -237.3 degC the saturation vapour pressure divides by zero or its
// power overflows: those points are gaps with the reason, and the math
// library's own report stays silent (the window would show one box per point).
TEST(Sweep, FailingPointsAreGapsWithTheirReasonsAndNoMathReport) {
    CalcState base;
    copyInputs(defaultInputs(), base);
    // The previous reporter is kept so it can be restored once the sweep has run.
    const MathErrorReporter previous = setMathErrorReporter(&countReport);
    mathReports = 0;
    // -240 to -230 by 0.01 is 1001 points and crosses -237.3, where T + 237.3 approaches zero.
    const Sweep sweep = runSweep(base, rangeOf("Ta", -240, -230, 0.01));
    const int reportsDuringSweep = mathReports;
    // Restored before the reference runs below, which have a quiet guard of their own.
    setMathErrorReporter(previous);

    EXPECT_EQ(reportsDuringSweep, 0);
    const QuietMathErrorsHere quiet;  // the calculator's own runs below
    std::size_t failed = 0;
    for (const SweepPoint& point : sweep.points) {
        CalcState inputs = base;
        inputs.Ta = point.x;
        HeadlessCalculator hc;
        hc.calc.state() = inputs;
        bool calculateFailed = false;
        std::string message;
        try {
            hc.calc.calculate();
        } catch (const CommandError& e) {
            calculateFailed = true;
            // The sweep's reason is the CommandError text with a period appended.
            message = std::string(e.what()) + ".";
        }
        EXPECT_EQ(!point.ok(), calculateFailed) << point.x;
        EXPECT_EQ(point.problem, message) << point.x;
        failed += point.ok() ? 0 : 1;
    }
    // The range must hold both failing and succeeding points.
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, sweep.points.size());

    // sweepFailures groups the reasons with their counts; every reason is non-empty and the counts
    // add up to the failed points.
    const auto failures = sweepFailures(sweep);
    std::size_t counted = 0;
    for (const auto& [reason, count] : failures) {
        EXPECT_FALSE(reason.empty());
        counted += count;
    }
    EXPECT_EQ(counted, failed);
}

TEST(Sweep, CsvReadsBackBitForBit) {
    CalcState base;
    copyInputs(defaultInputs(), base);
    // This range also crosses -237.3, so failing rows and their reasons go through the CSV too.
    const Sweep sweep = runSweep(base, rangeOf("Ta", -238, -236, 0.125));
    const std::string csv = sweepCsv(sweep);
    // The header is the swept input's name, then the six derived values, then status.
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "Ta,Ts,H,LE,Rn,Bowen,Evap,status");
    const Sweep back = readSweepCsv(csv);
    ASSERT_EQ(back.field, sweep.field);
    ASSERT_EQ(back.points.size(), sweep.points.size());
    for (std::size_t i = 0; i < sweep.points.size(); ++i) {
        const SweepPoint& a = sweep.points[i];
        const SweepPoint& b = back.points[i];
        EXPECT_EQ(bits(a.x), bits(b.x));
        EXPECT_EQ(a.problem, b.problem);
        if (a.ok()) {
            for (double CalcState::*m : {&CalcState::Ts, &CalcState::H, &CalcState::LE,
                                         &CalcState::Rn, &CalcState::Bowen, &CalcState::Evap}) {
                EXPECT_EQ(bits(a.state.*m), bits(b.state.*m)) << i;
            }
        }
    }
    // An unknown field name, a short row and a non-numeric cell each throw.
    EXPECT_THROW(readSweepCsv("Xx,Ts,H,LE,Rn,Bowen,Evap,status\n"), std::runtime_error);
    EXPECT_THROW(readSweepCsv("U,Ts,H,LE,Rn,Bowen,Evap,status\n1,2,3\n"), std::runtime_error);
    EXPECT_THROW(readSweepCsv("U,Ts,H,LE,Rn,Bowen,Evap,status\n1,a,3,4,5,6,7,ok\n"),
                 std::runtime_error);
}

}  // namespace
}  // namespace valdenta::batch
