// power10() against the math library's pow(10.0, x), on every path this CPU
// runs: the values bit for bit, and the overflow, underflow, invalid and
// divide-by-zero flags and errno over each group of eight arguments (the
// width of the widest vector path).  The math library must be glibc's FMA
// variant, the one an x86-64 CPU with FMA runs.
//
//   power10-compare [COUNT]
//
// checks the special values, exponents where pow rounds a tie to an integer,
// the exponents of Tetens' formula around the ends
// of the temperatures it can get (and its poles), COUNT random exponents where
// 10^x is a finite normal double, and COUNT / 10 near the overflow and
// underflow edges.  It prints the differences per path and set and exits with
// 1 if there is one.  The inexact flag is counted apart: the checks never
// test it.  Each line ends with a digest of the values, the same on every
// machine for the same COUNT: built for WebAssembly, where there is no glibc
// to compare with, the program prints only the digests of power10(), to be
// compared with those of pow here.

#include <array>
#include <cerrno>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formulas/air_forms.h"
#include "formulas/power10.h"

namespace {

using valdenta::PowerPath;

constexpr std::size_t kGroup = 8;
#ifdef __EMSCRIPTEN__
// WebAssembly has no floating-point flags.
constexpr int kTestedFlags = 0;
constexpr int kInexact = 0;
void clearFlags() {}
int flags() { return 0; }
#else
constexpr int kTestedFlags = FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID | FE_DIVBYZERO;
constexpr int kInexact = FE_INEXACT;
void clearFlags() { std::feclearexcept(FE_ALL_EXCEPT); }
int flags() { return std::fetestexcept(FE_ALL_EXCEPT); }
#endif

// pow as an opaque call: the compiler may not fold it.
double (*volatile libraryPow)(double, double) = &std::pow;

struct Outcome {
    std::array<double, kGroup> values;
    int flags;
    int error;
};

template <class F>
Outcome run(const double* x, F&& compute) {
    Outcome o{};
    errno = 0;
    clearFlags();
    compute(x, o.values.data());
    o.flags = flags();
    o.error = errno;
    return o;
}

// The builtin: the libc++ of emscripten has no std::bit_cast.
std::uint64_t bits(double x) { return __builtin_bit_cast(std::uint64_t, x); }
double fromBits(std::uint64_t b) { return __builtin_bit_cast(double, b); }

#ifdef __EMSCRIPTEN__
constexpr bool kCompare = false;
#else
constexpr bool kCompare = true;
#endif

// FNV-1a over the bits of the values.
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325;
    void add(const double* values) {
        for (std::size_t i = 0; i < kGroup; ++i) value = (value ^ bits(values[i])) * 0x100000001b3;
    }
};

struct Counts {
    std::uint64_t values = 0, valueDiffs = 0, flagDiffs = 0, errnoDiffs = 0, inexactDiffs = 0;
    Digest digest;
};

struct Path {
    std::string name;
    void (*compute)(const double*, double*, PowerPath);
    PowerPath path;
};

void scalarInUse(const double* x, double* out, PowerPath) {
    for (std::size_t i = 0; i < kGroup; ++i) out[i] = valdenta::power10(x[i]);
}

void manyOn(const double* x, double* out, PowerPath path) {
    valdenta::power10ManyOn(path, std::span(x, kGroup), std::span(out, kGroup));
}

void reference(const double* x, double* out) {
    for (std::size_t i = 0; i < kGroup; ++i) out[i] = libraryPow(10.0, x[i]);
}

void report(const char* set, const Path& p, const double* x, const Outcome& want,
            const Outcome& got, std::uint64_t shown) {
    if (shown >= 5) return;
    for (std::size_t i = 0; i < kGroup; ++i) {
        if (bits(want.values[i]) != bits(got.values[i])) {
            std::printf("  %s %s: x = %a: pow %a, power10 %a\n", set, p.name.c_str(), x[i],
                        want.values[i], got.values[i]);
        }
    }
    if ((want.flags & kTestedFlags) != (got.flags & kTestedFlags) || want.error != got.error) {
        std::printf("  %s %s: group at x = %a: flags %#x / %#x, errno %d / %d\n", set,
                    p.name.c_str(), x[0], want.flags, got.flags, want.error, got.error);
    }
}

// The counts of one set of arguments, per path.
class Comparison {
public:
    Comparison(const char* set, const std::vector<Path>& paths)
        : set_(set), paths_(paths), counts_(paths.size()) {}

    // Compares every path on `xs` (padded to whole groups with copies of its first value).
    void add(std::vector<double> xs) {
        while (xs.size() % kGroup != 0) xs.push_back(xs.front());
        for (std::size_t g = 0; g < xs.size(); g += kGroup) {
            const double* x = xs.data() + g;
            const Outcome want = kCompare ? run(x, reference) : Outcome{};
            reference_.add(want.values.data());
            for (std::size_t p = 0; p < paths_.size(); ++p) {
                const Outcome got = run(x, [&](const double* in, double* out) {
                    paths_[p].compute(in, out, paths_[p].path);
                });
                tally(counts_[p], paths_[p], x, want, got);
            }
        }
    }

    // Prints the counts; true if nothing differed.
    bool print() const {
        bool same = true;
        if (kCompare) {
            std::printf("%-10s %-15s %11" PRIu64 " values, digest %016" PRIx64 "\n", set_, "pow",
                        counts_.front().values, reference_.value);
        }
        for (std::size_t p = 0; p < paths_.size(); ++p) {
            const Counts& c = counts_[p];
            if (!kCompare) {
                std::printf("%-10s %-15s %11" PRIu64 " values, digest %016" PRIx64 "\n", set_,
                            paths_[p].name.c_str(), c.values, c.digest.value);
                continue;
            }
            std::printf("%-10s %-15s %11" PRIu64 " values: %" PRIu64
                        " differ; groups with other flags %" PRIu64 ", other errno %" PRIu64
                        " (other inexact %" PRIu64 "), digest %016" PRIx64 "\n",
                        set_, paths_[p].name.c_str(), c.values, c.valueDiffs, c.flagDiffs,
                        c.errnoDiffs, c.inexactDiffs, c.digest.value);
            same = same && c.valueDiffs == 0 && c.flagDiffs == 0 && c.errnoDiffs == 0;
        }
        std::fflush(stdout);
        return same;
    }

private:
    void tally(Counts& c, const Path& path, const double* x, const Outcome& want,
               const Outcome& got) const {
        c.digest.add(got.values.data());
        if (!kCompare) {
            c.values += kGroup;
            return;
        }
        const std::uint64_t before = c.valueDiffs + c.flagDiffs + c.errnoDiffs;
        for (std::size_t i = 0; i < kGroup; ++i) {
            c.values += 1;
            c.valueDiffs += bits(want.values[i]) != bits(got.values[i]);
        }
        c.flagDiffs += (want.flags & kTestedFlags) != (got.flags & kTestedFlags);
        c.errnoDiffs += want.error != got.error;
        c.inexactDiffs += (want.flags & kInexact) != (got.flags & kInexact);
        if (c.valueDiffs + c.flagDiffs + c.errnoDiffs != before)
            report(set_, path, x, want, got, before);
    }

    const char* set_;
    const std::vector<Path>& paths_;
    std::vector<Counts> counts_;
    Digest reference_;
};

// x and its `n` neighbours on either side.
void around(std::vector<double>& xs, double x, int n) {
    double up = x, down = x;
    xs.push_back(x);
    for (int i = 0; i < n; ++i) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        xs.push_back(up);
        xs.push_back(down);
    }
}

std::vector<double> specialValues() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {0.0,
                              -0.0,
                              inf,
                              -inf,
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::signaling_NaN()};
    // The ends of pow's cases (|x| of 2^-65 and 2^63, x · ln 10 of 2^-54, 512
    // and 1024), of the vector paths' range, of the range of a double (10^x
    // of the largest, smallest normal and smallest subnormal double) and of a
    // double itself, as constants: the math libraries may round their
    // logarithms differently.
    const double ends[] = {0x1p-65,
                           0x1p63,
                           0x1.bcb7b1526e50dp-56,  // 2^-54 / ln 10
                           0x1.bcb7b1526e50dp+7,   // 512 / ln 10
                           0x1.bcb7b1526e50dp+8,   // 1024 / ln 10
                           0x1p-55,
                           222.0,
                           0x1.34413509f79ffp+8,   // log10(DBL_MAX)
                           -0x1.33a7146f72a42p+8,  // log10(DBL_MIN)
                           -0x1.434e6420f4374p+8,  // log10 of the smallest subnormal
                           -0x1.43ce6420f4374p+8,  // and 0.5 below
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           1.0,
                           2.0,
                           22.0,
                           23.0};
    for (double e : ends) {
        around(xs, e, 2000);
        around(xs, -e, 2000);
    }
    for (int k = -330; k <= 330; ++k) around(xs, k, 64);  // the exact powers and their neighbours
    return xs;
}

// Tetens' exponent 7.5·T / (T + 237.3) around the ends of the temperatures:
// the largest doubles of either sign, absolute zero, the first trial and the
// poles of the singular points, where it leaves the range of a double.
std::vector<double> solverExponents() {
    std::vector<double> ts;
    const double max = std::numeric_limits<double>::max();
    const double ends[] = {max,    -max,    1e300,  -1e300, 1e6,  -1e6, -273.15, -263.15,
                           -237.3, -243.22, -243.3, 60.0,   70.0, 0.0,  -0.0};
    for (double t : ends) around(ts, t, 1000);
    for (int i = 0; i <= 1000000; ++i) ts.push_back(-250.0 + 20.0 * i / 1000000);
    std::vector<double> xs;
    for (double t : ts) xs.push_back(valdenta::forms::esatExponent(t));
    return xs;
}

// Exponents x whose x · ln 10 · N / ln 2 (rounded as pow rounds them) lies
// halfway between two integers, where the emulated fused multiply-add that
// rounds it to an integer needs its exact form.
std::vector<double> roundingTies() {
    const double ln10 = 0x1.26bb1bbb55516p+1;  // the double nearest ln 10
    const double nOverLn2 = 0x1.71547652b82fep0 * 128;
    std::vector<double> xs;
    for (int m = -94000; m <= 94000; ++m) {
        std::vector<double> products;
        around(products, (m + 0.5) / nOverLn2, 8);
        for (double product : products) {
            if (product * nOverLn2 != m + 0.5) continue;
            std::vector<double> candidates;
            around(candidates, product / ln10, 8);
            for (double x : candidates) {
                if (x * ln10 == product) xs.push_back(x);
            }
        }
    }
    return xs;
}

// Random exponents in [low, high]: half spread evenly with random low bits,
// half of random bits, which reach every binade down to the smallest
// subnormal if the range holds 0.
std::vector<double> randomExponents(std::mt19937_64& random, double low, double high,
                                    std::size_t n) {
    // Not uniform_real_distribution, whose values differ between C++ libraries.
    const auto even = [&] {
        return low + (high - low) * (static_cast<double>(random() >> 11) * 0x1p-53);
    };
    const bool everyBinade = low < 0 && high > 0;
    std::vector<double> xs;
    xs.reserve(n);
    while (xs.size() < n) {
        double x = fromBits(bits(even()) ^ (random() & 0xfffff));
        if (everyBinade && xs.size() % 2 == 1) x = fromBits(random());
        if (x >= low && x <= high) xs.push_back(x);
    }
    return xs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count =
        argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10)) : 1000000;
    std::vector<Path> paths = {
        {std::string("scalar-") + valdenta::powerPathName(valdenta::powerPath()), &scalarInUse,
         valdenta::powerPath()}};
    for (PowerPath p : {PowerPath::Baseline, PowerPath::Avx2, PowerPath::Avx512}) {
        if (valdenta::powerPathSupported(p))
            paths.push_back({valdenta::powerPathName(p), &manyOn, p});
    }
    std::mt19937_64 random(20261213);
    Comparison special("special", paths);
    special.add(specialValues());
    Comparison ties("ties", paths);
    ties.add(roundingTies());
    Comparison solver("solver", paths);
    solver.add(solverExponents());
    // 10^x is finite and normal for x in [log10(DBL_MIN), log10(DBL_MAX)].
    Comparison finite("random", paths);
    Comparison overflow("overflow", paths);
    Comparison underflow("underflow", paths);
    constexpr std::size_t kChunk = 1 << 22;
    for (std::size_t done = 0; done < count; done += kChunk)
        finite.add(randomExponents(random, -307.65, 308.25, std::min(kChunk, count - done)));
    for (std::size_t done = 0; done < count / 10; done += kChunk) {
        const std::size_t n = std::min(kChunk, count / 10 - done);
        overflow.add(randomExponents(random, 307.5, 309.0, n / 2));
        underflow.add(randomExponents(random, -325.0, -307.0, n - n / 2));
    }
    bool same = special.print();
    same = ties.print() && same;
    same = solver.print() && same;
    same = finite.print() && same;
    same = overflow.print() && same;
    same = underflow.print() && same;
    if (!kCompare)
        std::puts("digests only: compare them with those of pow on x86-64 with FMA");
    else
        std::puts(same ? "no differences" : "DIFFERENCES");
    return same ? 0 : 1;
}
