// One surface temperature solve, as Calculate runs it.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "formulas/air.h"
#include "formulas/solver.h"

namespace {

// The fields are in the order of solveTs()'s arguments, which solve() passes them in.
struct Inputs {
    double Avail, U, Ta, Qa, P, Ch, Beta;
};

// The built-in defaults of the calculator: 26 passes.
constexpr Inputs kDefaults{520, 2, 15, 0.006305069931833698, 1013.2, 0.001, 0.2};
// A wet, windy surface (Ta 25, Rh 50 %, P 1000): 35 passes.
Inputs wetWindy() {
    // Qa is the specific humidity of air at 50 % relative humidity, 25 °C and 1000 hPa, and Beta
    // is 1.
    return {960, 3, 25, valdenta::getQ(valdenta::getEfromRh(0.5, 25), 1000), 1000, 0.005, 1};
}

void solve(benchmark::State& state, Inputs in) {
    double Lu = 0, H = 0, LE = 0;
    valdenta::SolveStats stats;
    for (auto _ : state) {
        // Hiding `in` from the compiler on every iteration stops the solve from being hoisted out
        // of the loop.
        benchmark::DoNotOptimize(in);
        const double Ts = valdenta::solveTs(in.Avail, in.U, in.Ta, in.Qa, in.P, in.Ch, in.Beta, Lu,
                                            H, LE, &stats);
        benchmark::DoNotOptimize(Ts);
    }
    // The counter shows the pass count left in stats after the last iteration.
    state.counters["passes"] = static_cast<double>(stats.passes);
    // Passes × iterations counted as an inverted rate gives the time of one solver pass.
    state.counters["time_per_pass"] = benchmark::Counter(
        static_cast<double>(stats.passes) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The unchecked searches of the block calculation, 64 at a time as it runs
// them, on varied weather: time per search.
void blockSearches(benchmark::State& state) {
    // A fixed seed gives the same 4,096 tasks on every run.
    std::mt19937_64 random(7);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // 4,096 is 64 groups of 64, so each span below lies inside the vector.
    std::vector<valdenta::SolveTask> tasks(4096);
    for (valdenta::SolveTask& t : tasks) {
        const double ta = uniform(-10, 35);
        const double p = uniform(950, 1030);
        // Resetting the task first leaves no stale field before the inputs are set.
        t = valdenta::SolveTask{};
        t.Avail = uniform(100, 900);
        t.U = uniform(0.5, 8);
        t.Ta = ta;
        // Qa is drawn from a relative humidity of 20 to 100 % at the task's own temperature and
        // pressure.
        t.Qa = valdenta::getQ(valdenta::getEfromRh(uniform(0.2, 1), ta), p);
        t.P = p;
        t.Ch = uniform(0.001, 0.01);
        t.Beta = uniform(0.1, 1);
    }
    // The solver writes into `work`, so `tasks` keeps the inputs as generated.
    std::vector<valdenta::SolveTask> work = tasks;
    for (auto _ : state) {
        for (std::size_t first = 0; first < work.size(); first += 64)
            valdenta::solveTsUncheckedMany(std::span(work.data() + first, 64));
        benchmark::DoNotOptimize(work.data());
    }
    // Iterations × 4,096 searches counted as an inverted rate gives the time per search.
    state.counters["ns_per_search"] =
        benchmark::Counter(static_cast<double>(state.iterations() * work.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(blockSearches);
BENCHMARK_CAPTURE(solve, defaults, kDefaults);
BENCHMARK_CAPTURE(solve, wet_windy, wetWindy());
