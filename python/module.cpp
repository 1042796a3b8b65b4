// The compiled part of the Python package: Calculate and the formula library
// over whole arrays, on several threads, without the interpreter's lock.
//
// The package's Python code broadcasts and converts the arguments; here every
// input is a one-dimensional float64 array of the same length (a stride of 0
// repeats one value).  A case that fails gets NaN results and its status.
// Signals (Ctrl+C) are looked at between blocks of cases.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "calculator/schema.h"
#include "calculator/solve_inputs.h"
#include "calculator/state.h"
#include "formulas/air.h"
#include "formulas/auxiliary.h"
#include "formulas/errors.h"
#include "formulas/fpcheck.h"
#include "formulas/matherr.h"
#include "formulas/solver.h"
#include "python/weather.h"

namespace py = pybind11;

namespace valdenta::python {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cases solved together (solveInputsMany()): enough for its groups of searches;
// a long call looks for signals between such blocks.
constexpr std::size_t kCasesAtATime = 256;

// Below this many cases per thread, starting a thread costs more than it saves.
constexpr std::size_t kMinCasesPerThread = 256;

/// A one-dimensional input: element i is at data + i * stride bytes.
struct Column {
    const char* data;
    py::ssize_t stride;
    double operator[](std::size_t i) const noexcept {
        double x;
        std::memcpy(&x, data + static_cast<py::ssize_t>(i) * stride, sizeof x);
        return x;
    }
};

template <std::size_t N>
std::array<Column, N> columns(const std::vector<py::array>& arrays, std::size_t n,
                              const char* function) {
    if (arrays.size() != N) {
        throw py::value_error(std::string(function) + ": expected " + std::to_string(N) +
                              " input arrays, got " + std::to_string(arrays.size()));
    }
    std::array<Column, N> out{};
    for (std::size_t k = 0; k < N; ++k) {
        const py::array& a = arrays[k];
        if (!a.dtype().is(py::dtype::of<double>()) || a.ndim() != 1 ||
            static_cast<std::size_t>(a.shape(0)) != n) {
            throw py::value_error(std::string(function) + ": input " + std::to_string(k) +
                                  " is not a float64 array of " + std::to_string(n) + " elements");
        }
        out[k] = Column{static_cast<const char*>(a.data()), a.strides(0)};
    }
    return out;
}

std::size_t commonLength(const std::vector<py::array>& arrays) {
    return arrays.empty() ? 0 : static_cast<std::size_t>(arrays.front().size());
}

/// The interpreter's main thread, the only one that runs Python's signal handlers.
unsigned long mainThread = 0;

/// How often a call on the main thread runs the signal handlers while it computes.
constexpr auto kSignalInterval = std::chrono::milliseconds(50);

/// Runs Python's signal handlers now and then while the lock is released, so
/// that Ctrl+C stops a long call; every part stops at its next block once a
/// handler has raised, or once a part has failed.
class Interruption {
public:
    Interruption() : watch_(PyThread_get_thread_ident() == mainThread) {}

    bool stopped() const noexcept { return stop_.load(std::memory_order_relaxed); }
    void stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    /// Whether a handler raised; its exception is pending on the calling thread.
    bool raised() const noexcept { return raised_; }

    /// On the calling thread, without the lock: the handlers, if it is time.
    void poll() {
        const auto now = std::chrono::steady_clock::now();
        if (!watch_ || raised_ || now < next_) return;
        next_ = now + kSignalInterval;
        // A handler is Python code: it must not leave its modes or flags to our steps.
        std::fenv_t ours;
        std::fegetenv(&ours);
        {
            py::gil_scoped_acquire locked;
            raised_ = PyErr_CheckSignals() != 0;
        }
        std::fesetenv(&ours);
        if (raised_) stop();
    }

private:
    const bool watch_;
    bool raised_ = false;
    std::chrono::steady_clock::time_point next_ =
        std::chrono::steady_clock::now() + kSignalInterval;
    std::atomic<bool> stop_{false};
};

/// Runs work(begin, end) over [0, n) in blocks of at most kCasesAtATime cases,
/// in up to `threads` contiguous parts, the first on the calling thread,
/// without the interpreter's lock.  A part whose thread cannot start (a limit
/// on processes or memory) is done by the calling thread.  Each part runs in the
/// default floating-point environment, so neither the modes nor the flags of
/// the interpreter's thread (which new threads inherit) reach it, and the
/// calling thread gets its own back.  Throws what a part threw, or the
/// exception of a signal handler (KeyboardInterrupt).
template <class Work>
void forEachPart(std::size_t n, unsigned threads, const Work& work) {
    const std::size_t byCost = std::max<std::size_t>(1, n / kMinCasesPerThread);
    const std::size_t parts = std::min<std::size_t>(std::max(threads, 1u), byCost);
    Interruption interruption;
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](std::size_t part, bool caller) {
        try {
            const DefaultFpEnvironment environment;
            // A case's status tells of the overflowing power that the math
            // library would otherwise report on standard error, once per case.
            const QuietMathErrorsHere quiet;
            const std::size_t end = n * (part + 1) / parts;
            for (std::size_t first = n * part / parts; first < end && !interruption.stopped();
                 first += kCasesAtATime) {
                work(first, std::min(end, first + kCasesAtATime));
                if (caller) interruption.poll();
            }
        } catch (...) {
            errors[part] = std::current_exception();
            interruption.stop();
        }
    };
    {
        py::gil_scoped_release unlocked;
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
        std::vector<std::thread> helpers;
        std::size_t started = 1;
        for (; started < parts; ++started) {
            {
                const std::lock_guard lock(mutex);
                ++running;
            }
            try {
                helpers.emplace_back([&, part = started] {
                    run(part, false);
                    const std::lock_guard lock(mutex);
                    --running;
                    finished.notify_one();
                });
            } catch (const std::system_error&) {
                const std::lock_guard lock(mutex);
                --running;
                break;
            }
        }
        run(0, true);
        for (std::size_t part = started; part < parts; ++part) run(part, true);
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, kSignalInterval, [&] { return running == 0; })) {
            lock.unlock();
            interruption.poll();
            lock.lock();
        }
        lock.unlock();
        for (std::thread& helper : helpers) helper.join();
    }
    if (interruption.raised()) throw py::error_already_set();
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

py::array_t<double> resultRows(std::size_t rows, std::size_t n) {
    return py::array_t<double>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(n)});
}

template <class T>
py::array_t<T> resultColumn(std::size_t n) {
    return py::array_t<T>(static_cast<py::ssize_t>(n));
}

// ---- Calculate -------------------------------------------------------------

// The twelve derived values in the order of the package's results.
constexpr std::array<const StateValue*, 12> kDerived = [] {
    std::array<const StateValue*, 12> derived{};
    std::size_t n = 0;
    for (const StateValue& value : kStateValues) {
        if (!value.isInput()) derived.at(n++) = &value;
    }
    return derived;
}();
constexpr std::size_t kBowenRow = 10;
static_assert(kDerived[kBowenRow]->member == &CalcState::Bowen);

py::tuple solve(const std::vector<py::array>& inputs, unsigned threads) {
    const std::size_t n = commonLength(inputs);
    const auto in = columns<10>(inputs, n, "solve");
    auto values = resultRows(kDerived.size(), n);
    auto passes = resultColumn<std::int32_t>(n);
    auto imbalance = resultColumn<double>(n);
    auto status = resultColumn<std::uint8_t>(n);
    double* v = values.mutable_data();
    std::int32_t* p = passes.mutable_data();
    double* r = imbalance.mutable_data();
    std::uint8_t* s = status.mutable_data();

    forEachPart(n, threads, [&](std::size_t begin, std::size_t end) {
        std::array<InputMemory, kCasesAtATime> memory;
        std::array<CalcState, kCasesAtATime> states;
        std::array<SolveOutcome, kCasesAtATime> outcomes;
        const std::size_t count = end - begin;
        for (std::size_t j = 0; j < count; ++j) {
            for (std::size_t k = 0; k < kInputValues.size(); ++k) {
                memory[j].*kInputValues[k].memory = in[k][begin + j];
            }
        }
        solveInputsMany(std::span(memory.data(), count), std::span(states.data(), count),
                        std::span(outcomes.data(), count));
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = begin + j;
            const bool ok = outcomes[j].status == SolveStatus::Ok;
            for (std::size_t k = 0; k < kDerived.size(); ++k) {
                v[k * n + i] = ok ? states[j].*kDerived[k]->member : kNaN;
            }
            // The window hides the marker of a zero LE behind "***"; as a number
            // it would be summed and averaged like a ratio.
            if (ok && states[j].LE == 0.0) v[kBowenRow * n + i] = kNaN;
            p[i] = static_cast<std::int32_t>(outcomes[j].passes);
            r[i] = outcomes[j].imbalance;
            s[i] = static_cast<std::uint8_t>(outcomes[j].status);
        }
    });
    return py::make_tuple(values, passes, imbalance, status);
}

// ---- The formula library ---------------------------------------------------

template <std::size_t M>
using Values = std::array<double, M>;

/// Applies `formula` (N doubles in, M out) to every case as one checked step.
template <std::size_t N, std::size_t M, class Formula>
py::tuple mapFormula(const char* name, const std::vector<py::array>& inputs, unsigned threads,
                     Formula formula) {
    const std::size_t n = commonLength(inputs);
    const auto in = columns<N>(inputs, n, name);
    auto values = resultRows(M, n);
    auto status = resultColumn<std::uint8_t>(n);
    double* v = values.mutable_data();
    std::uint8_t* s = status.mutable_data();

    std::atomic<std::size_t> tdewWarnings = 0;
    forEachPart(n, threads, [&](std::size_t begin, std::size_t end) {
        std::size_t warnings = 0;
        const CountTdewWarningsHere count(warnings);
        for (std::size_t i = begin; i < end; ++i) {
            Values<N> x;
            for (std::size_t k = 0; k < N; ++k) x[k] = in[k][i];
            Values<M> y;
            SolveStatus outcome = SolveStatus::Ok;
            try {
                y = checkedStep([&] {
                    materialise(x);
                    return formula(x);
                });
            } catch (const FloatingPointError& e) {
                outcome = statusOf(e.fault());
            } catch (const NonConvergenceError&) {
                outcome = SolveStatus::NoConvergence;
            }
            if (outcome != SolveStatus::Ok) y.fill(kNaN);
            for (std::size_t k = 0; k < M; ++k) v[k * n + i] = y[k];
            s[i] = static_cast<std::uint8_t>(outcome);
        }
        tdewWarnings += warnings;
    });
    // One line for the call, not one per element.
    if (const std::size_t count = tdewWarnings; n == 1 && count == 1) {
        PySys_WriteStderr("getTdew: warning: \"e\" is 0.0 (hPa).\n");
    } else if (count > 0) {
        PySys_WriteStderr("getTdew: warning: \"e\" is 0.0 (hPa) in %zu of %zu elements.\n", count,
                          n);
    }
    return py::make_tuple(values, status);
}

/// Binds `formula` as `name`(inputs, threads) -> (values (M, n), status (n)).
template <std::size_t N, std::size_t M, class Formula>
void bindFormula(py::module_& m, const char* name, Formula formula) {
    m.def(
        name,
        [name, formula](const std::vector<py::array>& inputs, unsigned threads) {
            return mapFormula<N, M>(name, inputs, threads, formula);
        },
        py::arg("inputs"), py::arg("threads"));
}

template <double (*F)(double)>
Values<1> unary(const Values<1>& x) {
    return {F(x[0])};
}

template <double (*F)(double, double)>
Values<1> binary(const Values<2>& x) {
    return {F(x[0], x[1])};
}

template <double (*F)(double, double, double)>
Values<1> ternary(const Values<3>& x) {
    return {F(x[0], x[1], x[2])};
}

void bindFormulas(py::module_& m) {
    bindFormula<3, 1>(m, "getRho", ternary<getRho>);
    bindFormula<1, 1>(m, "getCp", unary<getCp>);
    bindFormula<1, 1>(m, "getLv", unary<getLv>);
    bindFormula<1, 1>(m, "getEsat", unary<getEsat>);
    bindFormula<2, 1>(m, "getQsat", binary<getQsat>);
    bindFormula<2, 1>(m, "getQ", binary<getQ>);
    bindFormula<2, 1>(m, "getE", binary<getE>);
    bindFormula<2, 1>(m, "getEfromRh", binary<getEfromRh>);
    bindFormula<3, 1>(m, "getPz", ternary<getPz>);
    bindFormula<1, 1>(m, "getDesdT", unary<getDesdT>);
    bindFormula<2, 1>(m, "getDqsdT", binary<getDqsdT>);
    bindFormula<2, 1>(m, "getRhov", binary<getRhov>);
    bindFormula<2, 1>(m, "getEfromRhov", binary<getEfromRhov>);
    bindFormula<2, 1>(m, "getRhfromE", binary<getRhfromE>);
    bindFormula<3, 1>(m, "getEpsy", ternary<getEpsy>);
    bindFormula<1, 1>(m, "getTdew", unary<getTdew>);
    bindFormula<2, 1>(m, "getLdownClear", binary<getLdownClear>);
    bindFormula<3, 1>(m, "getLdown", ternary<getLdown>);
    bindFormula<2, 1>(m, "getScaledProduct", binary<getScaledProduct>);
    bindFormula<1, 1>(m, "getW", unary<getW>);
    bindFormula<1, 1>(m, "getW2", unary<getW2>);
    bindFormula<1, 1>(m, "getW2fromW", unary<getW2fromW>);
    bindFormula<1, 1>(m, "getWfromW2", unary<getWfromW2>);
    bindFormula<3, 4>(m, "getTsEq", [](const Values<3>& x) {
        Values<4> y{};
        y[0] = getTsEq(x[0], x[1], x[2], y[1], y[2], y[3]);
        return y;
    });
    bindFormula<4, 1>(m, "getEpenman", [](const Values<4>& x) {
        return Values<1>{getEpenman(x[0], x[1], x[2], x[3])};
    });
    bindFormula<2, 1>(m, "getEpt", binary<getEpt>);
    // The solver checks its own steps; the step around it adds only the final test.
    bindFormula<7, 4>(m, "solveTs", [](const Values<7>& x) {
        Values<4> y{};
        y[0] = solveTs(x[0], x[1], x[2], x[3], x[4], x[5], x[6], y[1], y[2], y[3]);
        return y;
    });
    bindFormula<8, 5>(m, "solveTsGroundFraction", [](const Values<8>& x) {
        Values<5> y{};
        y[0] = solveTsGroundFraction(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y[1], y[2],
                                     y[3], y[4]);
        return y;
    });
}

}  // namespace

}  // namespace valdenta::python

PYBIND11_MODULE(_valdenta, m) {
    using namespace valdenta;
    m.doc() = "Compiled core of the valdenta package; use the functions of valdenta instead.";
    python::mainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.def("solve", &python::solve, py::arg("inputs"), py::arg("threads"));
    python::bindFormulas(m);
    python::bindWeather(m);

    py::dict status;
    status["OK"] = static_cast<int>(SolveStatus::Ok);
    status["DIVIDE_BY_ZERO"] = static_cast<int>(SolveStatus::DivideByZero);
    status["OVERFLOW"] = static_cast<int>(SolveStatus::Overflow);
    status["INVALID"] = static_cast<int>(SolveStatus::Invalid);
    status["NO_CONVERGENCE"] = static_cast<int>(SolveStatus::NoConvergence);
    status["OUT_OF_RANGE"] = static_cast<int>(SolveStatus::OutOfRange);
    m.attr("STATUS") = status;
    py::list inputs, results;
    for (const StateValue& value : kStateValues)
        (value.isInput() ? inputs : results).append(value.name);
    m.attr("INPUTS") = py::tuple(inputs);
    m.attr("RESULTS") = py::tuple(results);
    m.attr("MAX_SOLVER_PASSES") = kMaxSolverPasses;
    m.attr("version") = VALDENTA_VERSION;
    py::dict defaults;
    const InputMemory builtIn = defaultInputs();
    for (const InputValue& in : kInputValues) defaults[py::str(in.name)] = builtIn.*in.memory;
    m.attr("DEFAULTS") = defaults;
    m.attr("hardware_threads") = std::max(1u, std::thread::hardware_concurrency());
}
