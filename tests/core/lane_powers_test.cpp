// The power terms of many quotients under one control-word load against the unit's own
// routine one at a time: the same bits for every kind of q (near one, far from it, below
// the normal range, zero, either sign), the same place for the first overflow, and the
// caller's control word back after either; the same under the route's word kept loaded,
// which gives up where a square leaves the normal range; and the product of a power and
// a factor rounded by integer arithmetic against the unit's own product in the core's word.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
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

TEST(LanePowers, in_the_power_word_the_unit_routine_bits_or_nothing) {
    set_up_floating_point();
    std::vector<double> q;
    for (const double v : quotients(200000))
        if (v != 0) q.push_back(v);
    // One at a time, so that each q's verdict is seen.
    std::size_t kept = 0, differing = 0;
    for (const double v : q) {
        const long double expected = x87_power_real_two(v);
        long double p = 0;
        load_power_control_word();
        const bool made = x87_powers_in_power_word(&v, &p, 1);
        load_core_control_word();
        // The route keeps its square where it is a normal double, and only there.
        const bool normal = expected >= 0x1p-1022L && expected <= 0x1.fffffffffffffp1023L;
        if (made != normal && ++differing <= 5) ADD_FAILURE() << "verdict for q = " << v;
        if (made && !same_bits(p, expected) && ++differing <= 5) ADD_FAILURE() << "q = " << v;
        kept += made;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(kept, q.size() / 2);
    // Many at once, stopping at a square that overflows, with the core's word back after.
    const double row[] = {0.75, -3.5, 0x1p600};
    long double p[3];
    load_power_control_word();
    EXPECT_FALSE(x87_powers_in_power_word(row, p, 3));
    EXPECT_TRUE(x87_powers_in_power_word(row, p, 2));
    load_core_control_word();
    EXPECT_TRUE(same_bits(p[1], x87_power_real_two(-3.5)));
    EXPECT_EQ(control_word(), core_control_word);
    volatile double a = 1.5, b = 2.5;
    EXPECT_EQ(store(ext(a) * b), 3.75);
}

// An extended value from its sign-free significand and biased exponent.
long double extended(std::uint64_t significand, std::uint16_t exponent) {
    long double v = 0;
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &exponent, 2);
    return v;
}

TEST(LanePowers, products_rounded_as_the_unit_rounds_them) {
    set_up_floating_point();
    std::uint64_t state = 0x70726F64756374u;
    struct factors {
        long double p;
        double r;
    };
    std::vector<factors> cases;
    // Ties and carries of the 64-bit significand's rounding to 53 bits, by r = +-1.
    const std::uint64_t top = 1ull << 63;
    for (const std::uint64_t low : {0x400ull, 0xC00ull, 0x3FFull, 0x401ull, 0x7FFull})
        for (const double r : {1.0, -1.0, 0.5, 3.0}) cases.push_back({extended(top | low, 16383), r});
    cases.push_back({extended(~0ull, 16383), 1.0});               // rounds up to 2
    cases.push_back({extended(top, 16383 + 1023), 2.0});          // 2^1024: beyond the range
    cases.push_back({extended(top, 16383 - 1022), 0.5});          // below normal
    cases.push_back({extended(top, 16383 - 1022), 1.0});          // the smallest normal
    cases.push_back({1.5L, 0.0});
    cases.push_back({1.5L, -0.0});
    cases.push_back({1.5L, 0x1p-1070});                            // a subnormal factor
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t bits = splitmix64(state);
        const std::uint16_t exponent =
            static_cast<std::uint16_t>(16383 - 1100 + static_cast<int>((bits >> 8) % 2200));
        const long double p = extended(top | splitmix64(state), exponent);
        const std::uint64_t field = (bits & 1) ? 1023 - 4 + (bits >> 40) % 8 : 1 + (bits >> 40) % 2046;
        const double r = std::bit_cast<double>(((bits >> 1) & 1) << 63 | field << 52 |
                                               (splitmix64(state) & ((1ull << 52) - 1)));
        cases.push_back({p, r});
    }
    std::size_t differing = 0, made_count = 0;
    for (const factors& f : cases) {
        // The core's product: one rounding to 53 bits in the unit's wide exponent.
        volatile long double p = f.p, r = f.r;
        const long double product = p * r;
        const long double magnitude = product < 0 ? -product : product;
        const bool representable =
            magnitude == 0 || (magnitude >= 0x1p-1022L && magnitude <= 0x1.fffffffffffffp1023L);
        const bool subnormal_r = f.r != 0 && std::fabs(f.r) < 0x1p-1022;
        double m = 0;
        const bool made = product_as_the_core_rounds(f.p, f.r, m);
        made_count += made;
        // The product is stored only where it is a double: beyond, the store would trap.
        if (made != (representable && !subnormal_r) ||
            (made && representable &&
             std::bit_cast<std::uint64_t>(m) !=
                 std::bit_cast<std::uint64_t>(static_cast<double>(product)))) {
            if (++differing <= 5)
                ADD_FAILURE() << "p = " << static_cast<double>(f.p) << ", r = " << f.r;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(made_count, cases.size() / 4);
}

}  // namespace

#endif
