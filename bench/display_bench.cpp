// The shortest text of a double per call, as the batch writes every derived
// value: computed values (all 17 digits), values with few digits (inputs
// read back), and small and large magnitudes (scientific notation).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "calculator/display.h"

namespace {

constexpr std::size_t kCount = 4096;

std::vector<double> values(double (*draw)(std::mt19937_64&)) {
    std::mt19937_64 random(21);
    std::vector<double> v(kCount);
    for (double& x : v) x = draw(random);
    return v;
}

double computed(std::mt19937_64& random) {
    return std::uniform_real_distribution<double>(-500.0, 1500.0)(random);
}

double fewDigits(std::mt19937_64& random) {
    return std::round(computed(random) * 10.0) / 10.0;
}

double scientific(std::mt19937_64& random) {
    return computed(random) * 1e-9;
}

void shortest(benchmark::State& state, double (*draw)(std::mt19937_64&)) {
    const std::vector<double> xs = values(draw);
    char buffer[valdenta::kShortestTextRoom];
    for (auto _ : state) {
        for (const double x : xs) {
            benchmark::DoNotOptimize(valdenta::writeShortest(buffer, x));
            benchmark::ClobberMemory();
        }
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCount),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(shortest, computed, computed);
BENCHMARK_CAPTURE(shortest, few_digits, fewDigits);
BENCHMARK_CAPTURE(shortest, scientific, scientific);
