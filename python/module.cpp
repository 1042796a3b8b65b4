// The compiled part of the Python package: Calculate and the formula library
// over whole arrays, on several threads, without the interpreter's lock.
//
// The package's Python code broadcasts and converts the arguments; here every
// input is a one-dimensional float64 array of the same length (a stride of 0
// repeats one value).  A case that fails gets NaN results and its status.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <vector>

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

// Cases solved together (solveInputsMany()): enough for its groups of searches.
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

/// Runs work(begin, end) over [0, n) in up to `threads` contiguous parts, the
/// first on the calling thread, without the interpreter's lock.  Each part
/// runs in the default floating-point environment, so neither the modes nor
/// the flags of the interpreter's thread (which new threads inherit) reach it,
/// and the calling thread gets its own back.
template <class Work>
void forEachPart(std::size_t n, unsigned threads, const Work& work) {
    const std::size_t byCost = std::max<std::size_t>(1, n / kMinCasesPerThread);
    const std::size_t parts = std::min<std::size_t>(std::max(threads, 1u), byCost);
    const auto run = [&](std::size_t part) {
        const DefaultFpEnvironment environment;
        // A case's status tells of the overflowing power that the math
        // library would otherwise report on standard error, once per case.
        const QuietMathErrorsHere quiet;
        work(n * part / parts, n * (part + 1) / parts);
    };
    py::gil_scoped_release unlocked;
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> errors(parts);
    for (std::size_t part = 1; part < parts; ++part) {
        helpers.emplace_back([&, part] {
            try {
                run(part);
            } catch (...) {
                errors[part] = std::current_exception();
            }
        });
    }
    try {
        run(0);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (std::thread& helper : helpers) helper.join();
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
constexpr std::array<double CalcState::*, 12> kDerived{
    &CalcState::Ea,   &CalcState::Qa, &CalcState::Ts,    &CalcState::EsTs,
    &CalcState::QsTs, &CalcState::Su, &CalcState::Lu,    &CalcState::Rn,
    &CalcState::H,    &CalcState::LE, &CalcState::Bowen, &CalcState::Evap};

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
        for (std::size_t first = begin; first < end; first += kCasesAtATime) {
            const std::size_t count = std::min(kCasesAtATime, end - first);
            for (std::size_t j = 0; j < count; ++j) {
                for (std::size_t k = 0; k < kInputValues.size(); ++k) {
                    memory[j].*kInputValues[k].memory = in[k][first + j];
                }
            }
            solveInputsMany(std::span(memory.data(), count), std::span(states.data(), count),
                            std::span(outcomes.data(), count));
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t i = first + j;
                const bool ok = outcomes[j].status == SolveStatus::Ok;
                for (std::size_t k = 0; k < kDerived.size(); ++k) {
                    v[k * n + i] = ok ? states[j].*kDerived[k] : kNaN;
                }
                p[i] = static_cast<std::int32_t>(outcomes[j].passes);
                r[i] = outcomes[j].imbalance;
                s[i] = static_cast<std::uint8_t>(outcomes[j].status);
            }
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

    forEachPart(n, threads, [&](std::size_t begin, std::size_t end) {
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
    });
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
    m.attr("MAX_SOLVER_PASSES") = kMaxSolverPasses;
    m.attr("hardware_threads") = std::max(1u, std::thread::hardware_concurrency());
}
