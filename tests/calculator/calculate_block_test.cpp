// The block calculation against the checked calculation, field by field and
// bit for bit, on ordinary rows, on random rows over wide ranges and on rows
// built to fault in every step that can.

#include "calculator/calculate_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calculator/schema.h"
#include "formulas/errors.h"
#include "formulas/fpcheck.h"
#include "formulas/matherr.h"

namespace valdenta {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CalcState inputs(double Ta, double Rh, double U, double P, double Albedo, double Ch, double Beta,
                 double Sd, double Ld, double G) {
    CalcState s;
    s.Ta = Ta, s.Rh = Rh, s.U = U, s.P = P, s.Albedo = Albedo, s.Ch = Ch, s.Beta = Beta;
    s.Sd = Sd, s.Ld = Ld, s.G = G;
    // Old derived values, which a failing step must leave as they were.
    for (const StateValue& v : kStateValues)
        if (s.*v.member == 0.0) s.*v.member = -7.25;
    return s;
}

CalcState defaults() { return inputs(15, 60, 2, 1013.2, 0.1, 0.001, 0.2, 300, 300, 50); }

// Rows that fault in each step that can, that do not close, or that take
// non-finite inputs; each with the defaults otherwise.
std::vector<CalcState> edgeRows() {
    std::vector<CalcState> rows;
    const auto with = [&](auto change) {
        CalcState s = defaults();
        change(s);
        rows.push_back(s);
    };
    with([](CalcState& s) { s.Ta = -237.3; });          // zero divisor of esat, step 1
    with([](CalcState& s) { s.Ta = -240; });            // pow overflow, step 2 invalid
    with([](CalcState& s) { s.Ta = -240, s.Rh = 0; });  // inf · 0 in step 1
    with([](CalcState& s) { s.Ta = -273.15; });         // the solver's air properties
    with([](CalcState& s) { s.Ta = -247.3; });          // first trial at the divisor
    with([](CalcState& s) { s.Ta = -190, s.U = 0, s.Sd = 0, s.Ld = 0, s.G = 1; });  // later pass
    with([](CalcState& s) { s.U = 0, s.Sd = 0, s.Ld = 0, s.G = 10; });              // never closes
    with([](CalcState& s) { s.Ch = 0, s.Sd = 0, s.Ld = 0, s.G = 10; });             // never closes
    with([](CalcState& s) { s.Ta = 1e7, s.U = 0, s.Sd = 5.67e20, s.Ld = 0, s.G = 0; });
    with([](CalcState& s) { s.P = 0; });  // step 2, zero divisor
    with([](CalcState& s) { s.P = 1e-300; });
    with([](CalcState& s) { s.P = 1e300, s.Ta = -273.14999999; });  // rho overflows
    with([](CalcState& s) { s.U = 1e300, s.Ch = 1; });              // coefficient overflows
    with([](CalcState& s) { s.Sd = 1e308, s.Ld = 1e308; });         // avail overflows
    with([](CalcState& s) { s.Sd = 1e308, s.Albedo = 0.5, s.Ld = 1e308; });
    with([](CalcState& s) { s.Ta = kInf; });
    with([](CalcState& s) { s.Ta = -kInf; });
    with([](CalcState& s) { s.Ta = kNaN; });
    with([](CalcState& s) { s.Sd = -kNaN; });
    with([](CalcState& s) { s.Ld = kInf; });
    with([](CalcState& s) { s.G = -kInf; });
    with([](CalcState& s) { s.Beta = 0; });  // Bowen marker
    with([](CalcState& s) { s.U = 0; });     // H = LE = 0
    with([](CalcState& s) { s.Ta = -283.15, s.U = 0, s.Sd = 0, s.Ld = 0.0005, s.G = 0; });
    with([](CalcState& s) { s.U = 4.9e-324; });
    with([](CalcState& s) { s.Ta = -0.0, s.Sd = -0.0; });
    return rows;
}

// Ordinary weather, as a station records it.
std::vector<CalcState> ordinaryRows(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<CalcState> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(inputs(uniform(-30, 45), uniform(5, 100), uniform(0.1, 12),
                              uniform(600, 1050), uniform(0.05, 0.9), uniform(1e-4, 0.01),
                              uniform(0, 1), uniform(0, 1100), uniform(150, 450),
                              uniform(-80, 200)));
    return rows;
}

// Inputs far beyond weather, where faults and long searches are common.
std::vector<CalcState> wideRows(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto magnitude = [&](double maxExponent) {
        const double v = std::pow(10.0, uniform(-maxExponent, maxExponent));
        return random() % 2 ? v : -v;
    };
    std::vector<CalcState> rows;
    for (std::size_t i = 0; i < count; ++i) {
        CalcState s = inputs(uniform(-300, 150), uniform(0, 100), uniform(0, 30),
                             uniform(1e-3, 3000), uniform(0, 1), uniform(0, 0.1), uniform(0, 2),
                             uniform(-500, 1500), uniform(-100, 600), uniform(-300, 300));
        switch (random() % 5) {  // one input of four out of all proportion
            case 0: s.Ta = magnitude(310); break;
            case 1: s.P = std::fabs(magnitude(310)); break;
            case 2: s.Sd = magnitude(310); break;
            case 3: s.U = std::fabs(magnitude(200)); break;
            default: break;
        }
        rows.push_back(s);
    }
    return rows;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The checked calculation of one row: its state (earlier steps' values after
// a failure), stats and message.
struct Checked {
    CalcState state;
    RowResult result;
};

Checked checkedRow(CalcState s) {
    Checked c{s, {}};
    try {
        calculateState(c.state, &c.result.solve);
    } catch (const CommandError& e) {
        c.result.error = e.what();
    }
    return c;
}

void expectSameRow(const CalcState& block, const RowResult& blockResult, const Checked& checked) {
    for (const StateValue& v : kStateValues)
        EXPECT_EQ(bits(block.*v.member), bits(checked.state.*v.member)) << v.name;
    EXPECT_EQ(blockResult.error, checked.result.error);
    EXPECT_EQ(blockResult.solve.passes, checked.result.solve.passes);
    EXPECT_EQ(bits(blockResult.solve.imbalance), bits(checked.result.solve.imbalance));
}

class CalculateBlock : public testing::Test {
protected:
    void SetUp() override { previous_ = setMathErrorReporter(&count); }
    void TearDown() override { setMathErrorReporter(previous_); }

    // calculateBlock() on `rows`, each compared with calculateState(); returns
    // how many rows the block computed again.
    std::size_t compare(const std::vector<CalcState>& rows) {
        std::vector<Checked> checked;
        reports = 0;
        for (const CalcState& s : rows) checked.push_back(checkedRow(s));
        const int checkedReports = reports;

        std::vector<CalcState> block = rows;
        std::vector<RowResult> results(rows.size());
        reports = 0;
        const std::size_t redone = calculateBlock(block, results);
        EXPECT_EQ(reports, checkedReports) << "the pow report, once per row that overflows";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            expectSameRow(block[i], results[i], checked[i]);
        }
        return redone;
    }

    static void count(const std::string&) { ++reports; }
    static inline int reports = 0;

private:
    MathErrorReporter previous_ = nullptr;
};

TEST_F(CalculateBlock, OrdinaryRowsNeedNoSecondComputation) {
    EXPECT_EQ(compare(ordinaryRows(5000, 1)), 0u);
}

TEST_F(CalculateBlock, EdgeRowsGiveTheCheckedValuesAndMessages) {
    const std::vector<CalcState> rows = edgeRows();
    EXPECT_GT(compare(rows), 10u);
    // Faults between ordinary rows, and ordinary rows after faults.
    std::vector<CalcState> mixed;
    for (const CalcState& ordinary : ordinaryRows(rows.size(), 2)) {
        mixed.push_back(ordinary);
        mixed.push_back(rows[mixed.size() / 2 % rows.size()]);
    }
    compare(mixed);
}

TEST_F(CalculateBlock, WideRandomRowsGiveTheCheckedValuesAndMessages) {
    const std::vector<CalcState> rows = wideRows(3000, 3);
    const std::size_t redone = compare(rows);
    EXPECT_GT(redone, rows.size() / 20);
    EXPECT_LT(redone, rows.size());
}

// The unchecked form on its own: where it raises no fault flag and its
// search closes, its values are the checked ones; where the checked form
// fails, it raises a flag or gives up, and never passes a row silently.
TEST_F(CalculateBlock, UncheckedFormNeverPassesAFaultSilently) {
    std::vector<CalcState> rows = edgeRows();
    for (const CalcState& s : wideRows(3000, 4)) rows.push_back(s);
    int passed = 0;
    int failedChecked = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const Checked checked = checkedRow(rows[i]);
        CalcState s = rows[i];
        RowResult result;
        clearFpFlags();
        materialise(s);
        const bool closed = calculateStateUnchecked(s, result.solve);
        materialise(s, result.solve);
        const bool faulted = fpFaultFlags() != 0;
        if (!checked.result.error.empty()) {
            ++failedChecked;
            EXPECT_TRUE(faulted || !closed) << checked.result.error;
        } else if (closed && !faulted) {
            ++passed;
            expectSameRow(s, result, checked);
        }
    }
    EXPECT_GT(passed, 300);
    EXPECT_GT(failedChecked, 300);
}

}  // namespace
}  // namespace valdenta
