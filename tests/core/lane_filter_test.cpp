// The lanes' power filter against the scalar one (product_without_power_route with the x87
// route's bound and fused products): the same verdict and, where it decides, the same bits
// of m, four lanes at a time, on every kind of quotient and factor the filter tells apart
// (zero, subnormal, near one, far beyond its range, near a rounding boundary, either sign);
// and no SSE flag raised where the scalar filter raises none.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/lane_filter.h"
#include "numbers/double_checks.h"
#include "support/random_bits.h"

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

namespace {

double random_operand(std::uint64_t& state) {
    const std::uint64_t bits = splitmix64(state);
    const std::uint64_t sign = (bits & 1) << 63;
    const std::uint64_t fraction = splitmix64(state) & ((1ull << 52) - 1);
    std::uint64_t field;
    switch ((bits >> 1) % 10) {
        case 0: return std::bit_cast<double>(sign);                       // a zero
        case 1: field = 0; break;                                           // subnormal
        case 2: field = 1 + (bits >> 8) % 2046; break;                      // anywhere
        case 3: field = 600 + (bits >> 8) % 850; break;                     // about the range's ends
        default: field = 1023 - 6 + (bits >> 8) % 12; break;                // near one
    }
    return std::bit_cast<double>(sign | (field << 52) | fraction);
}

// The lanes' filter on four lanes, called from code built for the vector unit.
[[gnu::target("avx2,fma")]] void filter_in_lanes(const double* q, const double* r, double* m,
                                                 bool* decided) {
    using namespace lane_filter;
    v4d vq, vr;
    for (int i = 0; i < 4; ++i) {
        vq[i] = q[i];
        vr[i] = r[i];
    }
    v4i verdict;
    const v4d vm = product_in_lanes(vq, vr, reach_factors().data(), verdict);
    for (int i = 0; i < 4; ++i) {
        m[i] = vm[i];
        decided[i] = verdict[i] != 0;
    }
}

TEST(LaneFilter, the_scalar_filters_verdicts_and_bits) {
    if (!fused_multiply_add_available()) GTEST_SKIP() << "no fused multiply-add";
    lane_filter::reach_factors();  // formed before any flag is read
    std::uint64_t state = 0x66696C746572u;
    std::int64_t decided_count = 0, declined_count = 0, flagged_lanes = 0;
    for (int round = 0; round < 250000; ++round) {
        double q[4], r[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = random_operand(state);
            r[i] = random_operand(state);
        }
        // The scalar filter lane by lane, noting whether it raised a flag.
        bool scalar_decided[4];
        double scalar_m[4];
        bool scalar_flags = false;
        for (int i = 0; i < 4; ++i) {
            clear_out_of_range_flags(sse_status());
            scalar_m[i] = 0;
            scalar_decided[i] = fused_products::decide<x87_power_route>(q[i], r[i], scalar_m[i]);
            scalar_flags |= (sse_status() & out_of_range_flags) != 0;
        }
        clear_out_of_range_flags(sse_status());
        double m[4];
        bool decided[4];
        filter_in_lanes(q, r, m, decided);
        const bool lane_flags = (sse_status() & out_of_range_flags) != 0;
        clear_out_of_range_flags(sse_status());
        if (!scalar_flags) {
            EXPECT_FALSE(lane_flags) << "q " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
        }
        flagged_lanes += scalar_flags;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(decided[i], scalar_decided[i]) << "q " << q[i] << " r " << r[i];
            if (scalar_decided[i]) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(m[i]), std::bit_cast<std::uint64_t>(scalar_m[i]))
                    << "q " << q[i] << " r " << r[i];
                ++decided_count;
            } else {
                ++declined_count;
            }
        }
    }
    // Both verdicts in numbers, and blocks where the scalar filter itself raised a flag.
    EXPECT_GT(decided_count, 100000);
    EXPECT_GT(declined_count, 100000);
    EXPECT_GT(flagged_lanes, 0);
}

}  // namespace

#endif
