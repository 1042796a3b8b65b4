// The fault mechanism at the optimisation level of the release build: every
// operand reaches the step through a parameter, so nothing is folded at
// compile time, and the steps are written as the library writes them.

#include "formulas/fpcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formulas/air.h"
#include "formulas/errors.h"
#include "formulas/matherr.h"
#include "support.h"

namespace valdenta {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The fault a checked step reports, or nothing when it completes.
template <class F>
std::optional<FpFault> faultOf(F&& compute) {
    // checkedStep runs compute and throws FloatingPointError on a fault; the computed value is
    // dropped, because only the kind of fault matters here.
    try {
        checkedStep(compute);
    } catch (const FloatingPointError& error) {
        return error.fault();
    }
    return std::nullopt;
}

[[gnu::noinline]] std::optional<FpFault> divide(double a, double b) {
    return faultOf([&] {
        double x = a, y = b;
        materialise(x, y);
        return x / y;
    });
}

[[gnu::noinline]] std::optional<FpFault> multiply(double a, double b) {
    return faultOf([&] {
        double x = a, y = b;
        materialise(x, y);
        return x * y;
    });
}

[[gnu::noinline]] std::optional<FpFault> subtract(double a, double b) {
    return faultOf([&] {
        double x = a, y = b;
        materialise(x, y);
        return x - y;
    });
}

// Two faults in one step: an overflow that then leads to an invalid inf − inf.
[[gnu::noinline]] std::optional<FpFault> squareDifference(double a) {
    return faultOf([&] {
        double x = a;
        materialise(x);
        // With 1e200, x · x overflows to ∞, then ∞ − ∞ · 2 becomes ∞ − ∞, which is invalid; the
        // step must report the overflow that came first.
        return x * x - x * x * 2;
    });
}

TEST(FpCheck, EachFaultIsCaughtWithItsKind) {
    // ±1 / 0 is a division by zero, 1e308 · 10 exceeds the largest double, and ∞ − ∞, 0 / 0 and ∞
    // · 0 are invalid.
    EXPECT_EQ(divide(1, 0), FpFault::DivideByZero);
    EXPECT_EQ(divide(-1, 0), FpFault::DivideByZero);
    EXPECT_EQ(multiply(1e308, 10), FpFault::Overflow);
    EXPECT_EQ(subtract(kInf, kInf), FpFault::Invalid);
    EXPECT_EQ(divide(0, 0), FpFault::Invalid);
    EXPECT_EQ(multiply(kInf, 0), FpFault::Invalid);
}

TEST(FpCheck, SilentOutcomesAreNoFault) {
    EXPECT_EQ(divide(1, 3), std::nullopt);              // inexact
    EXPECT_EQ(multiply(1e-300, 1e-300), std::nullopt);  // underflow to 0
    EXPECT_EQ(multiply(kInf, 2), std::nullopt);         // arithmetic on an infinity operand
}

TEST(FpCheck, DivisionByZeroAndOverflowRankBeforeTheInvalidTheyLeadTo) {
    // getQ(e, 0): e / 0 is infinite, then ∞ / −∞ is invalid.
    EXPECT_EQ(faultOf([e = 10.0, P = 0.0] { return getQ(e, P); }), FpFault::DivideByZero);
    // Both cases fault twice in one step, and the first fault, not the invalid it causes, is the
    // one reported.
    EXPECT_EQ(squareDifference(1e200), FpFault::Overflow);
}

TEST(FpCheck, FaultBeforeTheClearIsNotReported) {
    double early = 1.0;
    double zero = 0.0;
    materialise(early, zero);
    // A division by zero before the step; the ASSERT below proves its flag is set, so multiply's
    // nullopt shows that flags raised before the step are not counted.
    early /= zero;
    materialise(early);
    ASSERT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_EQ(multiply(2, 3), std::nullopt);
    // Using early keeps the earlier division from being dropped as dead code.
    EXPECT_TRUE(std::isinf(early));
}

TEST(FpCheck, IdenticalExpressionBeforeTheClearIsComputedAgain) {
    // The same quotient computed before the step must not be reused for it:
    // its flag went with the clear.
    double a = 1.0, b = 0.0;
    materialise(a, b);
    // This is the same a / b as the one inside the step; if that quotient were reused, the step
    // would see no new flag.
    const double early = a / b;
    const auto fault = faultOf([&] {
        double x = a, y = b;
        materialise(x, y);
        return x / y;
    });
    EXPECT_EQ(fault, FpFault::DivideByZero);
    EXPECT_TRUE(std::isinf(early));
}

TEST(FpCheck, Messages) {
    EXPECT_STREQ(fpFaultMessage(FpFault::Invalid), "無効な浮動小数点操作");
    EXPECT_STREQ(fpFaultMessage(FpFault::DivideByZero), "浮動小数点ｴﾗｰ: ｾﾞﾛによる除算");
    EXPECT_STREQ(fpFaultMessage(FpFault::Overflow), "浮動小数点ｴﾗｰ: ｵｰﾊﾞｰﾌﾛｰ");
    for (FpFault fault : {FpFault::Invalid, FpFault::DivideByZero, FpFault::Overflow}) {
        const FloatingPointError error(fault);
        EXPECT_STREQ(error.what(), fpFaultMessage(fault));
        EXPECT_EQ(error.fault(), fault);
    }
    const NonConvergenceError error(100000);
    EXPECT_STREQ(error.what(),
                 "地表面温度が収束しませんでした（100000回の反復で熱収支が閉じません）");
    EXPECT_EQ(error.passes(), 100000);
}

// Records the texts of the math library's reports while it lives.
class MathErrorLog {
public:
    // Swaps in record as the reporter and puts the previous one back on destruction; copying is
    // deleted, so the old reporter is restored only once.
    MathErrorLog() { previous_ = setMathErrorReporter(&record); }
    ~MathErrorLog() { setMathErrorReporter(previous_); }
    MathErrorLog(const MathErrorLog&) = delete;
    MathErrorLog& operator=(const MathErrorLog&) = delete;

    static std::vector<std::string>& texts() {
        // record is a plain function with no object, so the texts live in one static vector that
        // every log shares and that outlives each test.
        static std::vector<std::string> log;
        return log;
    }

private:
    static void record(const std::string& text) { texts().push_back(text); }
    MathErrorReporter previous_;
};

class EsatSingularities : public testing::Test {
protected:
    // Because that vector is static, each test starts by emptying it.
    void SetUp() override { MathErrorLog::texts().clear(); }
    MathErrorLog log_;
};

TEST_F(EsatSingularities, ZeroDivisorAtMinus237_3) {
    // At −237.3 the divisor is zero, so the division fault is raised and pow reports nothing.
    EXPECT_EQ(faultOf([T = -237.3] { return getEsat(T); }), FpFault::DivideByZero);
    EXPECT_EQ(faultOf([T = -237.3, P = 1013.2] { return getQsat(T, P); }), FpFault::DivideByZero);
    EXPECT_TRUE(MathErrorLog::texts().empty());
}

TEST_F(EsatSingularities, PowerOverflowIsReportedAndLeavesInfinity) {
    // Just below −237.3, Tetens' exponent 7.5·T/(T + 237.3) is large and positive: at −243.2 it is
    // −1824 / −5.9 ≈ 309.2, past log10 of the largest double.
    for (double T : {-243.2, -240.0, std::nextafter(-237.3, -238.0)}) {
        SCOPED_TRACE(T);
        MathErrorLog::texts().clear();
        clearFpFlags();
        double es = getEsat(T);
        materialise(es);
        // pow's overflow reaches the reporter and not the flags: after the call none of the three
        // faults is raised, yet the result is ∞.
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID));
        EXPECT_EQ(es, kInf);
        EXPECT_EQ(MathErrorLog::texts(), std::vector<std::string>{"pow: OVERFLOW error"});
    }
}

TEST_F(EsatSingularities, InfiniteSaturationPressureFailsAsInvalidInTheNextArithmetic) {
    // The ∞ from getEsat passes unflagged into getQsat, whose next arithmetic on it is invalid,
    // after the single pow report.
    EXPECT_EQ(faultOf([T = -240.0, P = 1013.2] { return getQsat(T, P); }), FpFault::Invalid);
    EXPECT_EQ(MathErrorLog::texts(), std::vector<std::string>{"pow: OVERFLOW error"});
}

TEST_F(EsatSingularities, OutsideTheOverflowRangeNothingIsReported) {
    // Just above −237.3 the power underflows to 0 without a fault.
    EXPECT_EQ(faultOf([T = -237.29] { return getEsat(T); }), std::nullopt);
    // At −250 the exponent is −1875 / −12.7 ≈ 147.6, so 10^x is finite and pow has nothing to
    // report.
    EXPECT_EQ(faultOf([T = -250.0] { return getEsat(T); }), std::nullopt);
    EXPECT_TRUE(MathErrorLog::texts().empty());
}

TEST(DefaultFpEnvironment, ComputesInTheDefaultsAndGivesTheCallersEnvironmentBack) {
    const double T = 15.3;
    const double reference = getEsat(T);
    volatile double tiny = 1e-300;  // times 1e-10 is subnormal: 0 under flush to zero
    // Upward rounding, flush-to-zero and a raised overflow flag stand for a caller's unusual
    // environment.
    std::fesetround(FE_UPWARD);
#if defined(__x86_64__)
    __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() | 0x8040);  // flush to zero, denormals are zero
#endif
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW);
    {
        const DefaultFpEnvironment environment;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        EXPECT_FALSE(std::fetestexcept(FE_ALL_EXCEPT));
        // It must equal the value computed under the defaults, so upward rounding must not reach
        // getEsat.
        EXPECT_EQ(getEsat(T), reference);
        EXPECT_GT(tiny * 1e-10, 0.0);
        EXPECT_EQ(faultOf([T = -237.3] { return getEsat(T); }), FpFault::DivideByZero);
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // Afterwards the caller's flags come back exactly: overflow is still set, and the division by
    // zero raised inside the scope does not leak out.
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), FE_OVERFLOW);
#if defined(__x86_64__)
    EXPECT_EQ(__builtin_ia32_stmxcsr() & 0x8040, 0x8040u);
#endif
    // Reset so that later tests in this process do not run with upward rounding and flush-to-zero.
    std::fesetenv(FE_DFL_ENV);
}

TEST(MathErrorReporter, DefaultWritesTheLineToStandardError) {
    // With nullptr set, reportMathError falls back to standard error and writes the name, the kind
    // and "error" on one line.
    const MathErrorReporter previous = setMathErrorReporter(nullptr);
    testing::internal::CaptureStderr();
    reportMathError("pow", "OVERFLOW");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pow: OVERFLOW error\n");
    setMathErrorReporter(previous);
}

}  // namespace
}  // namespace valdenta
