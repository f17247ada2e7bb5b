// The power term's route in software: each transcendental step against an exact oracle
// (GMP integers with some 400 bits), the whole route on worked cases, and on x86-64 the route
// against the x87 unit's, with how often their last bits differ and how often that moves the
// product that follows it.

#include "numbers/soft_power.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "support/test_numbers.h"

namespace {

using namespace soft_core;

// Fixed point with this many fraction bits.
constexpr unsigned oracle_bits = 400;

class mpz {
  public:
    mpz() { mpz_init(v); }
    ~mpz() { mpz_clear(v); }
    mpz(const mpz&) = delete;
    mpz& operator=(const mpz&) = delete;
    mpz_t v;
};

// ln 2 = sum 1 / (k 2^k), in fixed point.
const mpz& oracle_ln2() {
    static mpz ln2;
    static bool done = false;
    if (!done) {
        mpz term;
        for (unsigned k = 1; k < oracle_bits + 16; ++k) {
            mpz_set_ui(term.v, 1);
            mpz_mul_2exp(term.v, term.v, oracle_bits - k + 16);
            mpz_tdiv_q_ui(term.v, term.v, k);
            mpz_add(ln2.v, ln2.v, term.v);
        }
        mpz_tdiv_q_2exp(ln2.v, ln2.v, 16);
        done = true;
    }
    return ln2;
}

// The 64-bit rounding of value * 2^-fraction_bits (value > 0 known to within `slack` units):
// false when the slack leaves it open.
bool round_exactly(const mpz& value, unsigned fraction_bits, unsigned long slack, bool negative,
                   soft_value& out) {
    const size_t length = mpz_sizeinbase(value.v, 2);
    if (length <= 64 + 20) return false;  // never so short here
    const unsigned long shift = length - 64;
    mpz kept, rest;
    mpz_tdiv_q_2exp(kept.v, value.v, shift);
    mpz_tdiv_r_2exp(rest.v, value.v, shift);
    mpz half;
    mpz_set_ui(half.v, 1);
    mpz_mul_2exp(half.v, half.v, shift - 1);
    mpz distance;
    mpz_sub(distance.v, rest.v, half.v);
    mpz_abs(distance.v, distance.v);
    if (mpz_cmp_ui(distance.v, slack) <= 0) return false;
    if (mpz_cmp(rest.v, half.v) > 0) mpz_add_ui(kept.v, kept.v, 1);
    int exponent = static_cast<int>(shift) - static_cast<int>(fraction_bits) + 63;
    if (mpz_sizeinbase(kept.v, 2) > 64) {
        mpz_tdiv_q_2exp(kept.v, kept.v, 1);
        ++exponent;
    }
    out = {value_class::finite, negative, exponent, mpz_get_ui(kept.v)};
    return true;
}

// round64(log2 x) for x = significand * 2^(exponent - 63): the bits of log2 m, m in [1, 2),
// by repeated squaring.
bool oracle_log2(std::uint64_t significand, int exponent, soft_value& out) {
    constexpr unsigned log_bits = 200;
    mpz y, two, result;
    mpz_set_ui(y.v, significand);
    mpz_mul_2exp(y.v, y.v, oracle_bits - 63);
    mpz_set_ui(two.v, 2);
    mpz_mul_2exp(two.v, two.v, oracle_bits);
    for (unsigned i = 0; i < log_bits; ++i) {
        mpz_mul(y.v, y.v, y.v);
        mpz_tdiv_q_2exp(y.v, y.v, oracle_bits);
        mpz_mul_2exp(result.v, result.v, 1);
        if (mpz_cmp(y.v, two.v) >= 0) {
            mpz_add_ui(result.v, result.v, 1);
            mpz_tdiv_q_2exp(y.v, y.v, 1);
        }
    }
    // exponent + fraction, as a magnitude with its sign.
    mpz whole;
    mpz_set_si(whole.v, exponent);
    mpz_mul_2exp(whole.v, whole.v, log_bits);
    mpz_add(whole.v, whole.v, result.v);
    const bool negative = mpz_sgn(whole.v) < 0;
    mpz_abs(whole.v, whole.v);
    return round_exactly(whole, log_bits, 4, negative, out);
}

// round64(2^g - 1) for g = significand * 2^(exponent - 63) in (0, 1].
bool oracle_exp2_minus_one(std::uint64_t significand, int exponent, soft_value& out) {
    mpz y, term, sum;
    mpz_set_ui(y.v, significand);
    mpz_mul(y.v, y.v, oracle_ln2().v);
    mpz_tdiv_q_2exp(y.v, y.v, static_cast<unsigned long>(63 - exponent));
    mpz_set(term.v, y.v);
    mpz_set(sum.v, y.v);
    for (unsigned k = 2; mpz_sgn(term.v) != 0; ++k) {
        mpz_mul(term.v, term.v, y.v);
        mpz_tdiv_q_2exp(term.v, term.v, oracle_bits);
        mpz_tdiv_q_ui(term.v, term.v, k);
        mpz_add(sum.v, sum.v, term.v);
    }
    return round_exactly(sum, oracle_bits, 4096, false, out);
}

soft_value random_magnitude(std::uint64_t& state, int exponent_span) {
    const std::uint64_t r = splitmix64(state);
    std::uint64_t significand = splitmix64(state) | (std::uint64_t{1} << 63);
    // 53-bit bases as the core forms them, 64-bit ones too; some right beside 1.
    if (r & 1) significand &= ~std::uint64_t{0x7FF};
    if ((r & 6) == 6) significand = (std::uint64_t{1} << 63) | (significand >> (20 + r % 40));
    const int exponent = static_cast<int>((r >> 8) % (2 * exponent_span + 1)) - exponent_span;
    return {value_class::finite, false, ((r & 6) == 6 && (r & 8)) ? 0 : exponent, significand};
}

TEST(SoftPower, LogarithmCorrectlyRounded) {
    std::uint64_t state = 2;
    int compared = 0, undecided = 0;
    for (int k = 0; k < 100000; ++k) {
        const soft_value x = random_magnitude(state, 2200);
        rounding_doubt doubt;
        const soft_value t = twice_log2(x, doubt);
        soft_value expected;
        if (!oracle_log2(x.significand, x.exponent, expected)) continue;
        ASSERT_FALSE(doubt.undecided);
        ASSERT_EQ(scale(t, -1), expected)
            << std::hex << x.significand << " p" << std::dec << x.exponent;
        ++compared;
    }
    // Exact cases: log2 of a power of two is its exponent.
    rounding_doubt doubt;
    EXPECT_EQ(twice_log2({value_class::finite, false, -7, std::uint64_t{1} << 63}, doubt),
              from_double(-14));
    EXPECT_EQ(twice_log2({value_class::finite, false, 0, std::uint64_t{1} << 63}, doubt),
              soft_value{});
    EXPECT_GT(compared, 99000);
    RecordProperty("undecided_by_oracle", std::to_string(undecided));
}

TEST(SoftPower, ExponentialCorrectlyRounded) {
    std::uint64_t state = 3;
    int compared = 0;
    for (int k = 0; k < 100000; ++k) {
        const std::uint64_t r = splitmix64(state);
        // g as the route forms it: t - n with |g| <= 1/2, t of up to 13 integer bits.
        const int exponent = -static_cast<int>(1 + (r & 15) + ((r & 16) ? (r >> 8) % 50 : 0));
        const soft_value g{value_class::finite, false, exponent,
                           splitmix64(state) | (std::uint64_t{1} << 63)};
        rounding_doubt doubt;
        const soft_value f = exp2_minus_one(g, doubt);
        soft_value expected;
        if (!oracle_exp2_minus_one(g.significand, g.exponent, expected)) continue;
        ASSERT_FALSE(doubt.undecided);
        ASSERT_EQ(f, expected) << std::hex << g.significand << " p" << std::dec << g.exponent;
        ++compared;
    }
    EXPECT_GT(compared, 99000);
}

TEST(SoftPower, ExactPathAgreesWithTheOracle) {
    // The path that decides a rounding near a tie, taken here on every input: the same
    // 64-bit results as the oracle, for both signs of log2 and of the exponent, bases right
    // beside 1 and the smallest fractions.
    std::uint64_t state = 4;
    int compared = 0;
    for (int k = 0; k < 2000; ++k) {
        const soft_value x = random_magnitude(state, 2200);
        soft_value expected;
        if (oracle_log2(x.significand, x.exponent, expected)) {
            ASSERT_EQ(scale(twice_log2_exactly(x), -1), expected)
                << std::hex << x.significand << " p" << std::dec << x.exponent;
            ++compared;
        }
        const std::uint64_t r = splitmix64(state);
        const soft_value g{value_class::finite, false, -static_cast<int>(1 + r % 64),
                           splitmix64(state) | (std::uint64_t{1} << 63)};
        if (oracle_exp2_minus_one(g.significand, g.exponent, expected)) {
            ASSERT_EQ(exp2_minus_one_exactly(g), expected)
                << std::hex << g.significand << " p" << std::dec << g.exponent;
            ++compared;
        }
    }
    EXPECT_GT(compared, 3900);
}

TEST(SoftPower, RouteOnWorkedCases) {
    struct {
        double q, square;
    } const cases[] = {{2, 4}, {-0.5, 0.25}, {3, 9}, {1, 1}, {0x1p-530, 0x1p-1060}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        rounding_doubt doubt;
        const power_steps s = power_route(from_double(c.q), doubt);
        unsigned flags = 0;
        EXPECT_EQ(to_double(s.term, flags), c.square);
        EXPECT_FALSE(doubt.undecided);
    }
    // 3^2: t = 2 log2 3 = 3.17, n = 3, g = 0.17: 2^g from 2^g - 1, then scaled by 8.
    rounding_doubt doubt;
    const power_steps s = power_route(from_double(3), doubt);
    EXPECT_EQ(s.n, from_double(3));
    EXPECT_FALSE(s.g.negative);
    // 1.5^2: t = 1.17, n = 1, g = 0.17; 0.75^2: t = -0.83, n = -1, g = 0.17 again: the
    // same 2^g, scaled apart by 4.
    const power_steps up = power_route(from_double(1.5), doubt);
    const power_steps down = power_route(from_double(0.75), doubt);
    EXPECT_EQ(up.scaled, down.scaled);
    EXPECT_EQ(scale(up.term, -2), down.term);
    // 0.6^2: t = -1.47, n = -1, g < 0: the inversion.
    const power_steps inverted = power_route(from_double(0.6), doubt);
    EXPECT_TRUE(inverted.g.negative);
    unsigned flags = 0;
    EXPECT_NEAR(to_double(inverted.term, flags), 0.36, 1e-16);
}

#if defined(__x86_64__)

void load_control_word(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

// The steps of the x87 routine at 64-bit precision, everything masked.
struct x87_steps {
    soft_value t, power_of_fraction, term;
};
x87_steps x87_route(const soft_value& q) {
    load_control_word(0x037F);
    const long double magnitude = to_x87(q) < 0 ? -to_x87(q) : to_x87(q);
    long double t, n, power_of_fraction, p;
    asm volatile("fyl2x" : "=t"(t) : "0"(magnitude), "u"(2.0L) : "st(1)");
    asm volatile("frndint" : "=t"(n) : "0"(t));
    const long double g = t - n;
    asm volatile("f2xm1" : "=t"(power_of_fraction) : "0"(g < 0 ? -g : g));
    long double scaled = power_of_fraction + 1;
    if (g < 0) scaled = 1 / scaled;
    asm volatile("fscale" : "=t"(p) : "0"(scaled), "u"(n));
    return {from_x87(t), from_x87(power_of_fraction), from_x87(p)};
}

// Difference in units of the 64-bit last place (same exponent, or a step of a binade).
long units_apart(const soft_value& a, const soft_value& b) {
    if (a.exponent == b.exponent)
        return std::labs(static_cast<long>(a.significand - b.significand));
    return 1000000;
}

TEST(SoftPowerAgainstX87, LastBitsOfTheRouteAndOfTheProduct) {
    std::uint64_t state = 1987;
    constexpr int count = 300000;
    int t_differs = 0, exp_differs = 0, term_differs = 0, product_differs = 0;
    long worst = 0, beyond_bound = 0;
    for (int k = 0; k < count; ++k) {
        // 53-bit bases from 2^-500 to 2^500, most of them between 1/8 and 8 as in the runs.
        soft_value q = random_magnitude(state, (k & 3) ? 3 : 500);
        q.significand &= ~std::uint64_t{0x7FF};
        q.negative = (k & 4) != 0;
        rounding_doubt doubt;
        const power_steps soft = power_route(q, doubt);
        const x87_steps unit = x87_route(q);
        // The exponential compared where both had the same t, so the same fraction.
        if (!(soft.t == unit.t))
            ++t_differs;
        else if (!(soft.power_of_fraction == unit.power_of_fraction))
            ++exp_differs;
        if (!(soft.term == unit.term)) {
            ++term_differs;
            const long apart = units_apart(soft.term, unit.term);
            worst = std::max(worst, apart);
            // A unit of t moves the term by up to 2 ln 2 |t| units of its last place.
            unsigned no_flags = 0;
            const double t = std::fabs(to_double(soft.t, no_flags));
            if (static_cast<double>(apart) > 4 + 2 * t) ++beyond_bound;
        }
        // The product that follows, P * r rounded once to 53 bits, with a random r.
        const soft_value r{value_class::finite, false, -2,
                           (splitmix64(state) | (std::uint64_t{1} << 63)) & ~std::uint64_t{0x7FF}};
        unsigned flags = 0;
        if (!(multiply(soft.term, r, double_precision, flags) ==
              multiply(unit.term, r, double_precision, flags)))
            ++product_differs;
    }
    load_control_word(0x037F);
    std::cout << "power route over " << count << " bases, software against the x87 unit: t "
              << t_differs << ", 2^g - 1 (same t) " << exp_differs << ", term " << term_differs
              << " (at most " << worst << " units apart), product rounded to 53 bits "
              << product_differs << "\n";
    // The unit's logarithm and exponential are off by a unit now and then, which moves the
    // term by up to 2 ln 2 |t| units, and the rounded product rarely.
    EXPECT_GT(term_differs, 0);
    EXPECT_EQ(beyond_bound, 0);
    EXPECT_LT(product_differs, count / 100);
}

#endif

}  // namespace
