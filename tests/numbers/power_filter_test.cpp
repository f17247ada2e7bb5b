// The power filter against the route it stands in for, on random bases over the whole
// range of the route and on products built to lie at chosen distances from a rounding
// boundary: the route's value always lies within its bound of the exact square, and a
// decided product is always the route's. A filter with too tight a bound must be caught
// by the same comparison. Each route with its own bound (the x87 unit's where the program
// has it, the software route everywhere), each with the filter's products by fused
// multiply-add (where the processor has it) and split. PRINCIPAL03_POWER_FILTER_SAMPLES
// sets the number of random bases (10^6 by default; a quarter as many built products).

#include "numbers/power_filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numbers/x87_arithmetic.h"
#include "numbers/soft_float.h"
#include "numbers/soft_power.h"
#include "support/test_numbers.h"

namespace {

using u128 = unsigned __int128;
using soft_core::soft_value;
using soft_core::value_class;

std::int64_t sample_count() {
    if (const char* text = std::getenv("PRINCIPAL03_POWER_FILTER_SAMPLES")) {
        const long long n = std::atoll(text);
        if (n > 0) return n;
    }
    return 1'000'000;
}

int bit_length(u128 v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    return high != 0 ? 128 - std::countl_zero(high)
                     : 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// The software route's term for a finite q != 0, before any judgement as a double.
soft_value soft_route_term(double q) {
    soft_core::rounding_doubt doubt;
    return soft_core::power_route(soft_core::from_double(q), doubt).term;
}

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE
// The x87 routine's term, read from the bytes of the extended format.
soft_value x87_route_term(double q) {
    const long double x = x87_power_real_two(q);
    std::uint64_t significand;
    std::uint16_t biased;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&biased, reinterpret_cast<const char*>(&x) + 8, sizeof biased);
    if (significand == 0) return {};
    return {value_class::finite, false, (biased & 0x7FFF) - 16383, significand};
}
#endif

// The route's m: P x r rounded once to 53 bits in the model (the software model's multiply,
// which the differential tests hold to the x87 unit's), as a double where it lies in the
// normal range; elsewhere NaN, which no decided product may equal.
double route_product(const soft_value& power, double r) {
    unsigned flags = 0;
    const soft_value m =
        soft_core::multiply(power, soft_core::from_double(r), soft_core::double_precision, flags);
    if (m.kind == value_class::zero) return std::signbit(r) ? -0.0 : 0.0;
    if (m.kind != value_class::finite || m.exponent >= 1024 || m.exponent < -1022) return NAN;
    return soft_core::to_double(m, flags);
}

// |P - q^2| / q^2 in units of the bound, for q = A 2^(k-52) with the 53-bit integer A.
// P = S 2^(e-63) with the 64-bit significand S and the exponent e. Brought to the unit
// 2^(2k-104) of A^2, both are integers below 2^107.
double route_error_in_bound_units(const soft_value& power, std::uint64_t a, int k,
                                  std::uint64_t bound, bool& within) {
    const int shift = power.exponent - 2 * k + 41;
    const u128 square = static_cast<u128>(a) * a;
    const u128 p = static_cast<u128>(power.significand) << shift;
    const u128 difference = p > square ? p - square : square - p;
    // The bound is in units of 2^-64 of q^2.
    within = (difference << 64) <= static_cast<u128>(bound) * square;
    return std::ldexp(static_cast<double>(difference), 64) /
           (static_cast<double>(bound) * static_cast<double>(square));
}

// A route with its bound, and the filter's products.
template <class Route, class Products, soft_value (*Term)(double)>
struct filter_form {
    using route = Route;
    static constexpr bool fused = !Products::split;
    static soft_value term(double q) { return Term(q); }
    // The filter as the program compiles it for these products.
    static bool filter(double q, double r, double& m, unsigned safety) {
        return Products::template decide<Route>(q, r, m, safety);
    }
};

using forms = ::testing::Types<
#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE
    filter_form<x87_power_route, fused_products, x87_route_term>,
    filter_form<x87_power_route, split_products, x87_route_term>,
#endif
    filter_form<soft_power_route, fused_products, soft_route_term>,
    filter_form<soft_power_route, split_products, soft_route_term>>;

template <class Form>
class PowerFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Form::fused && !fused_multiply_add_available())
            GTEST_SKIP() << "the processor has no fused multiply-add";
    }
};
TYPED_TEST_SUITE(PowerFilter, forms);

// What one comparison of the filter against the route found.
struct tally {
    std::int64_t decided = 0, declined = 0, mismatched = 0;
    std::int64_t tight_mismatched = 0;       // the filter with no margin at all
    std::int64_t documented_mismatched = 0;  // the filter at the documented accuracy alone
    double first_q = 0, first_r = 0;         // the first mismatch of the program's filter
};

template <class Form>
void compare(double q, double r, const soft_value& power, tally& t) {
    const double expected = route_product(power, r);
    double m = 0;
    if (Form::filter(q, r, m, Form::route::safety)) {
        ++t.decided;
        if (bits(m) != bits(expected) && t.mismatched++ == 0) {
            t.first_q = q;
            t.first_r = r;
        }
    } else {
        ++t.declined;
    }
    if (Form::filter(q, r, m, 0) && bits(m) != bits(expected)) ++t.tight_mismatched;
    if (Form::filter(q, r, m, 1) && bits(m) != bits(expected))
        ++t.documented_mismatched;
}

TYPED_TEST(PowerFilter, RouteWithinItsBoundAndDecidedProductsAreTheRoutes) {
    using Form = TypeParam;
    const std::int64_t n = sample_count();
    std::uint64_t state = 0x15F11E7u;
    tally t;
    // The largest route error seen near 1 and over the whole range.
    double worst[2] = {0, 0};
    double worst_q[2] = {0, 0};
    for (std::int64_t i = 0; i < n; ++i) {
        // Half the bases near 1, where the data of a run lie, half over the whole range in
        // which the route returns its 64-bit value (the square neither overflows nor falls
        // below the normal range).
        const std::uint64_t x = splitmix64(state);
        const int k = (i % 2 == 0) ? static_cast<int>(x % 7) - 3 : static_cast<int>(x % 1021) - 510;
        const std::uint64_t a = (1ull << 52) | (splitmix64(state) >> 12);
        const double q = std::ldexp(static_cast<double>(a), k - 52) * ((x >> 40) & 1 ? -1 : 1);
        const soft_value power = Form::term(q);

        bool within = false;
        const double error =
            route_error_in_bound_units(power, a, k, Form::route::error_bound(q), within);
        ASSERT_TRUE(within) << std::hexfloat << q << " error " << error << " of the bound";
        if (error > worst[i % 2]) {
            worst[i % 2] = error;
            worst_q[i % 2] = q;
        }

        const std::uint64_t y = splitmix64(state);
        const int kr = static_cast<int>(y % 81) - 40;
        const std::uint64_t b = (1ull << 52) | (splitmix64(state) >> 12);
        const double r = std::ldexp(static_cast<double>(b), kr - 52) * ((y >> 40) & 1 ? -1 : 1);
        compare<Form>(q, r, power, t);
    }
    std::printf(
        "random bases %lld: worst route error %.4f of the bound near 1 (q = %a), %.4f over the "
        "whole range (q = %a); products decided "
        "%lld, declined %lld, mismatched %lld; with no margin %lld, at the documented accuracy "
        "%lld mismatched\n",
        static_cast<long long>(n), worst[0], worst_q[0], worst[1], worst_q[1],
        static_cast<long long>(t.decided), static_cast<long long>(t.declined),
        static_cast<long long>(t.mismatched), static_cast<long long>(t.tight_mismatched),
        static_cast<long long>(t.documented_mismatched));
    this->RecordProperty("worst_route_error_near_1", std::to_string(worst[0]));
    this->RecordProperty("worst_route_error", std::to_string(worst[1]));
    EXPECT_EQ(t.mismatched, 0) << std::hexfloat << t.first_q << " " << t.first_r;
    EXPECT_GT(t.decided, n / 2);
    EXPECT_GT(t.declined, 0);
    // The route is not the square rounded once: it errs by more than half a unit of its
    // 64 bits somewhere, so the bound is doing work.
    EXPECT_GT(worst[0], 0.05);
}

// A product q^2 r at a chosen distance from the midpoint of two 53-bit values: q = A 2^e
// with A odd and at most 25 bits, so that C = A^2 is exact, and r = B 2^f whose low bits
// are solved for: C B mod 2^j, the j bits below the leading 53, is 2^(j-1) + d.
struct built_product {
    double q = 0, r = 0;
    double rounded = 0;  // q^2 r rounded once to 53 bits, ties to even
    std::int64_t d = 0;  // the distance in units of 2^-j of a unit in the last place
    int j = 0;
};

bool build_product(std::uint64_t& state, built_product& out) {
    const int a_bits = 8 + static_cast<int>(splitmix64(state) % 18);  // 8 to 25 bits
    const std::uint64_t a = (splitmix64(state) >> (64 - a_bits)) | (1ull << (a_bits - 1)) | 1;
    const std::uint64_t c = a * a;
    std::uint64_t b = (1ull << 52) | (splitmix64(state) >> 12);
    const int j = bit_length(static_cast<u128>(c) * b) - 53;
    if (j < 2 || j > 51) return false;
    const std::uint64_t mask = (1ull << j) - 1;
    // d: zero (a midpoint exactly) or from one unit of 2^-j up to a quarter of a unit in the
    // last place, spread over the scales; either sign.
    const std::uint64_t pick = splitmix64(state);
    std::int64_t d = 0;
    if (pick % 8 != 0) {
        const int scale = static_cast<int>((pick >> 8) % static_cast<std::uint64_t>(j - 2));
        // 1 <= d < 2^(scale+1) <= 2^(j-2)
        d = static_cast<std::int64_t>((splitmix64(state) >> (63 - scale)) | 1);
        if ((pick >> 4) & 1) d = -d;
    }
    const std::uint64_t target = ((1ull << (j - 1)) + static_cast<std::uint64_t>(d)) & mask;
    // The inverse of the odd c modulo 2^64 by Newton's iteration.
    std::uint64_t inverse = c;
    for (int i = 0; i < 6; ++i) inverse *= 2 - c * inverse;
    b = (b & ~mask) | ((target * inverse) & mask);
    const u128 x = static_cast<u128>(c) * b;
    if (bit_length(x) - 53 != j) return false;
    const std::uint64_t leading = static_cast<std::uint64_t>(x >> j);
    const std::uint64_t fraction = static_cast<std::uint64_t>(x) & mask;
    const std::uint64_t half = 1ull << (j - 1);
    const bool up = fraction > half || (fraction == half && (leading & 1) != 0);

    const int kq = static_cast<int>(splitmix64(state) % 9) - 4;
    const int kr = static_cast<int>(splitmix64(state) % 41) - 20;
    const bool negative_q = splitmix64(state) & 1, negative_r = splitmix64(state) & 1;
    out.q = std::ldexp(static_cast<double>(a), kq - (a_bits - 1)) * (negative_q ? -1 : 1);
    out.r = std::ldexp(static_cast<double>(b), kr - 52) * (negative_r ? -1 : 1);
    // q^2 r = x 2^(2 (kq - a_bits + 1) + kr - 52) = (leading + F) 2^(j + that).
    out.rounded = std::ldexp(static_cast<double>(leading + (up ? 1 : 0)),
                             j + 2 * (kq - a_bits + 1) + kr - 52) *
                  (negative_r ? -1 : 1);
    out.d = d;
    out.j = j;
    return true;
}

TYPED_TEST(PowerFilter, ProductsBuiltNearARoundingBoundary) {
    using Form = TypeParam;
    const std::int64_t n = sample_count() / 4;
    std::uint64_t state = 0xB0B0u;
    tally t;
    std::int64_t built = 0, midpoints = 0, midpoints_decided = 0, route_off_the_square = 0;
    while (built < n) {
        built_product p;
        if (!build_product(state, p)) continue;
        ++built;
        const soft_value power = Form::term(p.q);
        const double expected = route_product(power, p.r);
        // The route's last bits carried the product across the boundary.
        if (bits(expected) != bits(p.rounded)) ++route_off_the_square;
        double m = 0;
        if (p.d == 0) {
            ++midpoints;
            if (Form::filter(p.q, p.r, m, Form::route::safety)) ++midpoints_decided;
        }
        compare<Form>(p.q, p.r, power, t);
    }
    std::printf(
        "built products %lld (%lld exact midpoints): the route off the rounded square in %lld; "
        "decided %lld, declined %lld, mismatched %lld; with no margin %lld, at the documented "
        "accuracy %lld mismatched\n",
        static_cast<long long>(built), static_cast<long long>(midpoints),
        static_cast<long long>(route_off_the_square), static_cast<long long>(t.decided),
        static_cast<long long>(t.declined), static_cast<long long>(t.mismatched),
        static_cast<long long>(t.tight_mismatched),
        static_cast<long long>(t.documented_mismatched));
    EXPECT_EQ(t.mismatched, 0) << std::hexfloat << t.first_q << " " << t.first_r;
    EXPECT_EQ(midpoints_decided, 0);
    // The set holds products whose rounding the route's last bits decide, and a filter
    // without a margin is caught deciding some of them wrongly.
    EXPECT_GT(route_off_the_square, 0);
    EXPECT_GT(t.tight_mismatched, 0);
    EXPECT_GT(t.decided, 0);
    EXPECT_GT(t.declined, 0);
}

TYPED_TEST(PowerFilter, ZerosAndTheEdgesOfTheRange) {
    using Form = TypeParam;
    // The route is never run here for a square it would judge: only its known value.
    struct {
        const char* name;
        double q, r;
        bool decided;
        double m;
    } const cases[] = {
        {"zero base, negative r", 0.0, -1.5, true, -0.0},
        {"negative zero base", -0.0, 1.5, true, 0.0},
        {"zero base and negative zero r", 0.0, -0.0, true, -0.0},
        {"zero r", 3.0, 0.0, true, 0.0},
        {"negative zero r", -3.0, -0.0, true, -0.0},
        {"zero r, base far from 1", 0x1p300, -0.0, true, -0.0},
        {"base beyond 2^500", 0x1p500, 1.0, false, 0},
        {"base below 2^-500", 0x1.8p-501, 1.0, false, 0},
        {"subnormal base", 0x0.0000000000003p-1022, 1.0, false, 0},
        {"subnormal r", 1.25, 0x0.8p-1022, false, 0},
        {"product beyond the double range", 0x1p30, 0x1p1000, false, 0},
        {"product below the normal range", 0x1p-30, 0x1p-1000, false, 0},
        {"product near the top of the range", 0x1p10, 0x1.4p990, true, 0x1.4p1010},
        {"product too near the top of the range", 0x1p10, 0x1.4p1002, false, 0},
        {"a square exact in 53 bits", 3.0, 0.5, true, 4.5},
        // 9 (1 + 2^-50) is 9 and 4.5 units of 2^-49, the last place at 9: a midpoint.
        {"a midpoint", 3.0, 0x1.0000000000004p0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double m = 12345;
        EXPECT_EQ(Form::filter(c.q, c.r, m, Form::route::safety), c.decided);
        if (c.decided) {
            EXPECT_EQ(bits(m), bits(c.m)) << std::hexfloat << m;
            const soft_value power = c.q == 0 ? soft_value{} : Form::term(c.q);
            EXPECT_EQ(bits(m), bits(route_product(power, c.r)));
        } else {
            EXPECT_EQ(m, 12345);
        }
    }
}

}  // namespace
