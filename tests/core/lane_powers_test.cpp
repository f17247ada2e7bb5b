// The power terms of many quotients under one control-word load against the unit's own
// routine one at a time: the same bits for every kind of q (near one, far from it, below
// the normal range, zero, either sign), the same place for the first overflow, and the
// caller's control word back after either.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/lane_powers.h"
#include "numbers/machine_arithmetic.h"
#include "runtime/fp_environment.h"
#include "support/random_bits.h"

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

namespace {

unsigned short control_word() {
    unsigned short word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Quotients of every magnitude the residuals can form without the square overflowing.
std::vector<double> quotients(std::size_t count) {
    std::uint64_t state = 0x706F77657273u;
    std::vector<double> q;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t bits = splitmix64(state);
        const std::uint64_t kind = bits % 8;
        std::uint64_t exponent;
        if (kind < 4) {
            exponent = 1023 - 8 + (bits >> 8) % 16;  // near one, where the filter declines most
        } else if (kind < 7) {
            exponent = 1 + (bits >> 8) % 1534;       // up to 2^511: the square stays a double
        } else {
            exponent = 0;                            // subnormal
        }
        const std::uint64_t sign = (bits >> 20) & 1;
        q.push_back(std::bit_cast<double>((sign << 63) | (exponent << 52) |
                                          (splitmix64(state) & ((1ull << 52) - 1))));
    }
    q.push_back(0.0);
    q.push_back(-0.0);
    q.push_back(0x1p-537);  // its square underflows to a subnormal or zero double
    return q;
}

TEST(LanePowers, the_unit_routine_bits_for_every_kind_of_quotient) {
    set_up_floating_point();
    const std::vector<double> q = quotients(200000);
    std::vector<long double> many(q.size());
    const unsigned short before = control_word();
    ASSERT_EQ(x87_powers_real_two(q.data(), many.data(), q.size()), q.size());
    EXPECT_EQ(control_word(), before);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (!same_bits(many[i], x87_power_real_two(q[i])) && ++differing <= 5)
            ADD_FAILURE() << "q = " << q[i];
    EXPECT_EQ(differing, 0u);
}

TEST(LanePowers, stops_at_the_first_overflow) {
    set_up_floating_point();
    const double q[] = {0.75, 0x1p600, 3.0, 0x1p700};
    long double p[4];
    const unsigned short before = control_word();
    EXPECT_EQ(x87_powers_real_two(q, p, 4), 1u);
    EXPECT_EQ(control_word(), before);
    EXPECT_TRUE(same_bits(p[0], x87_power_real_two(0.75)));
    // No flag left standing that the caller's word traps: the next operation runs.
    volatile double a = 1.5, b = 2.5;
    EXPECT_EQ(store(ext(a) * b), 3.75);
}

}  // namespace

#endif
