// 10^x per call: the math library's pow(10, x) and power10() on each path
// this CPU runs, on the exponents of Tetens' formula (−3 to 3).  Latency: each
// call waits on the one before; throughput: independent calls.  power10()
// alone runs the path in use, which VALDENTA_CPU sets.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "formulas/power10.h"

namespace {

using valdenta::PowerPath;

constexpr std::size_t kCount = 4096;

const std::vector<double>& exponents() {
    static const std::vector<double> xs = [] {
        std::mt19937_64 random(25);
        std::uniform_real_distribution<double> uniform(-3.0, 3.0);
        std::vector<double> v(kCount);
        for (double& x : v) x = uniform(random);
        return v;
    }();
    return xs;
}

void perCall(benchmark::State& state) {
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCount),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each exponent depends on the power before: x + 0 · p, which the compiler may not fold.
template <class F>
void latency(benchmark::State& state, F power) {
    const std::vector<double>& xs = exponents();
    double p = 0;
    for (auto _ : state) {
        for (double x : xs) p = power(x + 0.0 * p);
        benchmark::DoNotOptimize(p);
    }
    perCall(state);
}

template <class F>
void throughput(benchmark::State& state, F power) {
    const std::vector<double>& xs = exponents();
    std::vector<double> out(kCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) out[i] = power(xs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perCall(state);
}

double libm(double x) { return std::pow(10.0, x); }

void libmLatency(benchmark::State& state) { latency(state, libm); }
void libmThroughput(benchmark::State& state) { throughput(state, libm); }
void scalarLatency(benchmark::State& state) { latency(state, valdenta::power10); }
void scalarThroughput(benchmark::State& state) { throughput(state, valdenta::power10); }

// power10ManyOn() over the exponents at once; its latency is that of groups
// of eight, each waiting on the one before.
void manyThroughput(benchmark::State& state, PowerPath path) {
    if (!valdenta::powerPathSupported(path)) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const std::vector<double>& xs = exponents();
    std::vector<double> out(kCount);
    for (auto _ : state) {
        valdenta::power10ManyOn(path, xs, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perCall(state);
}

void manyLatency(benchmark::State& state, PowerPath path) {
    if (!valdenta::powerPathSupported(path)) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const std::vector<double>& xs = exponents();
    double group[8];
    double out[8] = {};
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; i += 8) {
            for (std::size_t l = 0; l < 8; ++l) group[l] = xs[i + l] + 0.0 * out[l];
            valdenta::power10ManyOn(path, group, out);
        }
        benchmark::DoNotOptimize(out);
    }
    perCall(state);
}

}  // namespace

BENCHMARK(libmLatency);
BENCHMARK(libmThroughput);
BENCHMARK(scalarLatency);
BENCHMARK(scalarThroughput);
BENCHMARK_CAPTURE(manyLatency, baseline, PowerPath::Baseline);
BENCHMARK_CAPTURE(manyThroughput, baseline, PowerPath::Baseline);
BENCHMARK_CAPTURE(manyLatency, avx2, PowerPath::Avx2);
BENCHMARK_CAPTURE(manyThroughput, avx2, PowerPath::Avx2);
BENCHMARK_CAPTURE(manyLatency, avx512, PowerPath::Avx512);
BENCHMARK_CAPTURE(manyThroughput, avx512, PowerPath::Avx512);
