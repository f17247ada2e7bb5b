// The scientific field against the C library's "%.15E" on the same values. The library
// output differs in layout and rounding; it serves only as a yardstick for the cost.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "numbers/number_rendering.h"
#include "support/random_bits.h"

namespace {

// 4096 doubles with random sign and fraction, biased exponents uniform in [low, high].
std::vector<double> value_set(unsigned low, unsigned high) {
    std::vector<double> values;
    std::uint64_t state = 7;
    for (int i = 0; i < 4096; ++i) {
        const std::uint64_t r = splitmix64(state);
        const std::uint64_t biased = low + splitmix64(state) % (high - low + 1);
        values.push_back(std::bit_cast<double>((r & (std::uint64_t{1} << 63)) | (biased << 52) |
                                               (r & ((std::uint64_t{1} << 52) - 1))));
    }
    return values;
}

// 4096 random 64-bit patterns, the non-finite ones among them.
std::vector<double> random_bit_patterns() {
    std::vector<double> values;
    std::uint64_t state = 11;
    for (int i = 0; i < 4096; ++i) values.push_back(std::bit_cast<double>(splitmix64(state)));
    return values;
}

// Value sets: iterate-like magnitudes (2^-8 to 2^8), moderate (about 1e-15 to 1e38),
// every finite binade, subnormals included, and random bit patterns.
const std::vector<double>& values_for(int set) {
    static const std::vector<double> sets[] = {value_set(1023 - 8, 1023 + 8),
                                               value_set(1023 - 49, 1023 + 126), value_set(0, 2046),
                                               random_bit_patterns()};
    return sets[set];
}

void scientific_field(benchmark::State& state) {
    const auto& values = values_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (double v : values) benchmark::DoNotOptimize(render_scientific_field(v));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void snprintf_15e(benchmark::State& state) {
    const auto& values = values_for(static_cast<int>(state.range(0)));
    char buffer[32];
    for (auto _ : state) {
        for (double v : values) {
            benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.15E", v));
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void integer_field(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t i = 0; i < 4096; ++i) benchmark::DoNotOptimize(render_integer_field(i));
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

BENCHMARK(scientific_field)->ArgName("set")->DenseRange(0, 3);
BENCHMARK(snprintf_15e)->ArgName("set")->DenseRange(0, 3);
BENCHMARK(integer_field);

}  // namespace

BENCHMARK_MAIN();
