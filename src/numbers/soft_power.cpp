#include "numbers/soft_power.h"

#include "numbers/big_number.h"
#include "numbers/bit_length.h"
#include "numbers/power_route_tables.h"

namespace soft_core {
namespace {

using u128 = unsigned __int128;

constexpr u128 make_u128(std::uint64_t high, std::uint64_t low) { return (u128{high} << 64) | low; }

constexpr int top_bit(u128 v) { return static_cast<int>(bit_length(v)) - 1; }

// A working value with a 128-bit significand: significand * 2^(exponent - 127), bit 127 of
// the significand set, or zero. Every operation truncates, losing less than a unit of the
// last place (2^-127 of the value); the error budget below counts them.
using wide = route_tables::entry;

constexpr wide normalized(bool negative, int exponent, u128 significand) {
    if (significand == 0) return {};
    const int shift = 127 - top_bit(significand);
    return {negative, exponent - shift, significand << shift};
}

wide from_soft(const soft_value& v) {
    if (v.kind != value_class::finite) return {};
    return {v.negative, v.exponent, u128{v.significand} << 64};
}

wide from_integer(long long n) {
    const bool negative = n < 0;
    const u128 magnitude = static_cast<unsigned long long>(negative ? -n : n);
    return normalized(negative, 127, magnitude);
}

wide multiply(const wide& a, const wide& b) {
    if (a.significand == 0 || b.significand == 0) return {};
    const auto al = static_cast<std::uint64_t>(a.significand);
    const auto ah = static_cast<std::uint64_t>(a.significand >> 64);
    const auto bl = static_cast<std::uint64_t>(b.significand);
    const auto bh = static_cast<std::uint64_t>(b.significand >> 64);
    const u128 ll = u128{al} * bl, lh = u128{al} * bh, hl = u128{ah} * bl, hh = u128{ah} * bh;
    const u128 middle =
        (ll >> 64) + static_cast<std::uint64_t>(lh) + static_cast<std::uint64_t>(hl);
    const u128 low = (middle << 64) | static_cast<std::uint64_t>(ll);
    const u128 high = hh + (lh >> 64) + (hl >> 64) + (middle >> 64);
    const bool negative = a.negative != b.negative;
    if ((high >> 127) != 0) return {negative, a.exponent + b.exponent + 1, high};
    return {negative, a.exponent + b.exponent, (high << 1) | (low >> 127)};
}

wide add(const wide& a, const wide& b) {
    if (b.significand == 0) return a;
    if (a.significand == 0) return b;
    const bool a_larger =
        a.exponent != b.exponent ? a.exponent > b.exponent : a.significand >= b.significand;
    const wide& big = a_larger ? a : b;
    const wide& small = a_larger ? b : a;
    const int distance = big.exponent - small.exponent;
    const u128 aligned = distance >= 128 ? 0 : small.significand >> distance;
    if (big.negative == small.negative) {
        const u128 sum = big.significand + aligned;
        if (sum < big.significand)  // carried out of bit 127
            return {big.negative, big.exponent + 1, (sum >> 1) | (u128{1} << 127)};
        return {big.negative, big.exponent, sum};
    }
    return normalized(big.negative, big.exponent, big.significand - aligned);
}

constexpr wide divide_by_small(const wide& a, unsigned k) {
    const u128 quotient = a.significand / k;
    const u128 remainder = a.significand % k;
    const int shift = 127 - top_bit(quotient);
    return {a.negative, a.exponent - shift, (quotient << shift) | ((remainder << shift) / k)};
}

// ln 2 and 1 / ln 2 to 128 bits, rounded to nearest.
constexpr wide ln2{false, -1, make_u128(0xb17217f7d1cf79ab, 0xc9e3b39803f2f6af)};
constexpr wide inverse_ln2{false, 0, make_u128(0xb8aa3b295c17f0bb, 0xbe87fed0691d3e89)};

bool negligible(const wide& addend, const wide& sum) {
    return addend.significand == 0 || addend.exponent < sum.exponent - 130;
}

// The exact path's fixed point: a non-negative value v * 2^-bits held as the integer v,
// each operation truncating (less than a unit of 2^-bits lost).
big_number add(big_number a, const big_number& b) {
    a.add(b);
    return a;
}
bool negligible(const big_number& addend, const big_number&) { return addend.is_zero(); }

// The one series of the route: the sum over k >= 1 of weight(term_k, k), with term_1 = first
// and term_k = next(term_(k-1), k), up to the first addend negligible beside the sum. The
// same loop sums in 128-bit floating point (`wide`) and in the exact path's fixed point.
template <typename Number, typename Next, typename Weight>
Number series(const Number& first, Next next, Weight weight) {
    Number term = first;
    Number sum = weight(term, 1u);
    for (unsigned k = 2;; ++k) {
        term = next(term, k);
        const Number addend = weight(term, k);
        if (negligible(addend, sum)) return sum;
        sum = add(sum, addend);
    }
}

// 1/k and 1/k! for the short series of the fast path, formed at compile time.
constexpr unsigned series_terms = 24;
struct reciprocals {
    wide of_k[series_terms + 1];
    wide of_factorial[series_terms + 1];
};
constexpr reciprocals series_reciprocals = [] {
    reciprocals t;
    const wide one{false, 0, u128{1} << 127};
    t.of_k[1] = t.of_factorial[1] = one;
    for (unsigned k = 2; k <= series_terms; ++k) {
        t.of_k[k] = divide_by_small(one, k);
        t.of_factorial[k] = divide_by_small(t.of_factorial[k - 1], k);
    }
    return t;
}();

// log(1 + y) = y - y^2/2 + y^3/3 - ... for |y| < 2^-8: at most 16 terms.
wide log1p_series(const wide& y) {
    if (y.significand == 0) return {};
    return series(
        y, [&](const wide& power, unsigned) { return multiply(power, y); },
        [](const wide& power, unsigned k) {
            if (k > series_terms) return wide{};  // not reached for |y| < 2^-8
            wide addend = multiply(power, series_reciprocals.of_k[k]);
            if (k % 2 == 0) addend.negative = !addend.negative;
            return addend;
        });
}

// e^y - 1 = y + y^2/2! + ... for 0 <= y < 2^-8: at most 14 terms.
wide expm1_series(const wide& y) {
    if (y.significand == 0) return {};
    return series(
        y, [&](const wide& power, unsigned) { return multiply(power, y); },
        [](const wide& power, unsigned k) {
            if (k > series_terms) return wide{};  // not reached for y < 2^-8
            return multiply(power, series_reciprocals.of_factorial[k]);
        });
}

big_number fixed_product(big_number a, const big_number& b, unsigned bits) {
    a.multiply(b);
    a.shift_right(bits);
    return a;
}

// num / den in fixed point, for 0 <= num < den < 2^126 and `bits` a multiple of 32.
big_number fixed_quotient(u128 num, u128 den, unsigned bits) {
    big_number q;
    for (unsigned done = 0; done < bits; done += 32) {
        std::uint32_t chunk = 0;
        for (int i = 0; i < 32; ++i) {
            num <<= 1;
            chunk <<= 1;
            if (num >= den) {
                num -= den;
                chunk |= 1;
            }
        }
        q.shift_left(32);
        q.add_small(chunk);
    }
    return q;
}

// atanh z = z + z^3/3 + z^5/5 + ... for 0 <= z <= 1/3, in fixed point.
big_number fixed_atanh(const big_number& z, unsigned bits) {
    const big_number z2 = fixed_product(z, z, bits);
    return series(
        z, [&](const big_number& power, unsigned) { return fixed_product(power, z2, bits); },
        [](big_number power, unsigned k) {
            power.divide_small(2 * k - 1);
            return power;
        });
}

// e^y - 1 = y + y^2/2! + ... for 0 <= y < 1, in fixed point.
big_number fixed_expm1(const big_number& y, unsigned bits) {
    return series(
        y,
        [&](const big_number& term, unsigned k) {
            big_number next = fixed_product(term, y, bits);
            next.divide_small(k);
            return next;
        },
        [](const big_number& term, unsigned) { return term; });
}

big_number fixed_ln2(unsigned bits) {
    big_number ln2 = fixed_atanh(fixed_quotient(1, 3, bits), bits);
    ln2.shift_left(1);
    return ln2;
}

// A signed fixed-point value, for the one difference the logarithm's decision needs.
struct signed_fixed {
    bool negative = false;
    big_number magnitude;
};

signed_fixed difference(const signed_fixed& a, const signed_fixed& b) {
    if (a.negative != b.negative) return {a.negative, add(a.magnitude, b.magnitude)};
    if (!(compare(a.magnitude, b.magnitude) < 0)) {
        big_number m = a.magnitude;
        m.subtract(b.magnitude);
        return {a.negative, m};
    }
    big_number m = b.magnitude;
    m.subtract(a.magnitude);
    return {!a.negative, m};
}

// The exact path: which side of a midpoint between two 64-bit values the true value lies
// on, computed in fixed point with `bits` fraction bits, first 256 and twice as many while
// undecided. Neither quantity the route rounds can be a midpoint (log2 of a value that is
// not a power of two, and 2^g for a g strictly between integers, are irrational, a
// midpoint is a binary fraction), so a precision that settles it exists for every input.
//
// Error budget in units of 2^-bits: a truncated quotient, product or division by a small
// integer loses less than 1; atanh over at most bits/3 + 1 terms (z <= 1/3, each term at
// least 3 bits below the last), each term within 3, plus its tail, within bits + 11;
// ln 2 = 2 atanh(1/3) and ln m = 2 atanh z within 2 bits + 22 each; c ln 2 for |c| <= 1
// within 2 bits + 23, so the logarithm's difference within 4 bits + 45. For the exponential,
// y = g ln 2 (g <= 1, exact) within 2 bits + 23, e^y - 1 (slope below e) within
// 2.72 (2 bits + 23) from y and bits + 10 from its own series (at most bits/2 + 4 terms),
// within 7 bits + 73 in all. `decided` allows 8 bits + 128.
constexpr unsigned first_exact_bits = 256;
// The largest precision tried; at it the path would have to be within 2^-1000 of a
// midpoint to stay open, and the candidate the fast path rounded to is kept.
constexpr unsigned last_exact_bits = 1024;

// Whether |d| exceeds the error allowance at this precision.
bool decided(const big_number& d, unsigned bits) {
    return compare(d, big_number(8 * std::uint64_t{bits} + 128)) > 0;
}

// m / 2^64 with m of 65 bits, 2^63 < m < 2^65: whether e + log2(m / 2^64) lies above the
// signed midpoint (2 kept + 1) * 2^place: 1 above, -1 below, 0 while the precision leaves
// it open.
int log_side(u128 m, long long e, bool negative, std::uint64_t kept, int place, unsigned bits) {
    if (place + static_cast<int>(bits) < 0) return 0;
    const u128 unit = u128{1} << 64;
    const bool below_one = m < unit;
    signed_fixed ln_m{below_one, fixed_atanh(fixed_quotient(below_one ? unit - m : m - unit,
                                                            m + unit, bits),
                                             bits)};
    ln_m.magnitude.shift_left(1);
    // c = midpoint - e, exact at this precision.
    big_number midpoint = big_number::from_u128((u128{kept} << 1) | 1);
    midpoint.shift_left(static_cast<unsigned>(place + static_cast<int>(bits)));
    big_number whole(static_cast<std::uint64_t>(e < 0 ? -e : e));
    whole.shift_left(bits);
    const signed_fixed c = difference({negative, midpoint}, {e < 0, whole});
    const signed_fixed d =
        difference(ln_m, {c.negative, fixed_product(c.magnitude, fixed_ln2(bits), bits)});
    if (!decided(d.magnitude, bits)) return 0;
    return d.negative ? -1 : 1;
}

// 2^g - 1 against the midpoint (2 kept + 1) * 2^place, for g = significand * 2^(exponent - 63).
int exp_side(const soft_value& g, std::uint64_t kept, int place, unsigned bits) {
    if (place + static_cast<int>(bits) < 0 || static_cast<int>(bits) + g.exponent - 63 < 0)
        return 0;
    big_number fixed_g(g.significand);
    fixed_g.shift_left(static_cast<unsigned>(static_cast<int>(bits) + g.exponent - 63));
    const big_number value = fixed_expm1(fixed_product(fixed_g, fixed_ln2(bits), bits), bits);
    big_number midpoint = big_number::from_u128((u128{kept} << 1) | 1);
    midpoint.shift_left(static_cast<unsigned>(place + static_cast<int>(bits)));
    const int order = compare(value, midpoint);
    big_number d = order >= 0 ? value : midpoint;
    d.subtract(order >= 0 ? midpoint : value);
    if (!decided(d, bits)) return 0;
    return order;
}

// The fast paths' results carry an error of less than 2^9 units of the 128-bit last place
// (the budget beside twice_log2 and exp2_minus_one); a rounding whose dropped bits lie
// within doubt_margin units of a tie goes to the exact path.
constexpr std::uint64_t doubt_margin = std::uint64_t{1} << 16;

// w rounded to 64 bits. Near a tie, side(kept, place, bits) says on which side of the
// midpoint (2 kept + 1) * 2^place the true value lies: 1 above, -1 below (as signed
// values), 0 while that precision leaves it open.
template <typename Side>
soft_value round_to_64(const wide& w, rounding_doubt& doubt, Side side, bool exact_always) {
    if (w.significand == 0) return {};
    u128 magnitude = w.significand;
    int place_of_bit0 = w.exponent - 127;
    const auto dropped = static_cast<std::uint64_t>(w.significand);
    const std::uint64_t half = std::uint64_t{1} << 63;
    const std::uint64_t distance = dropped > half ? dropped - half : half - dropped;
    if (distance <= doubt_margin || exact_always) {
        if (distance <= doubt_margin) doubt.undecided = true;
        const auto kept = static_cast<std::uint64_t>(w.significand >> 64);
        int order = 0;
        for (unsigned bits = first_exact_bits; order == 0 && bits <= last_exact_bits; bits *= 2)
            order = side(kept, w.exponent - 64, bits);
        if (order != 0) {
            // Just above or below the midpoint in magnitude: the rounding bit and a sticky
            // bit, for round_pack to round.
            const bool above = (order > 0) != w.negative;
            magnitude = (u128{kept} << 2) | (above ? 3 : 1);
            place_of_bit0 = w.exponent - 63 - 2;
        }
    }
    unsigned flags = 0;
    return round_pack(w.negative, magnitude, place_of_bit0, expression_grid(extended_precision),
                      flags);
}

// The significand of sqrt(2), rounded up: a significand above it is halved first.
constexpr std::uint64_t sqrt2_significand = 0xB504F333F9DE6485;

// The error of the fast path, in units of 2^-127 of the value each result is rounded from
// (a truncated product, quotient by a small integer or addition loses less than 1 of its
// result, a sum of like signs up to 2 of its own; the tables and constants are rounded to
// nearest, within 1/2).
//
// twice_log2: y is exact, log(1 + y) over at most 16 terms within 32 of itself, times
// 1/ln 2 within 34: A = log2(1 + y). B = log2(256/K) within 1/2, and A + B within 37 of
// the larger of |A| and |B|. With K = 256, B = 0; otherwise |B| >= log2(256/255) and |A| <
// 1.443 * 2^-8.5, so |A + B| is at least 1/3.4 of the larger: within 126 of log2 m. Adding
// the exponent e (|e + log2 m| >= |e| / 2 for e != 0) adds 4: within 130 of the sum,
// which is under 2^9 units of its 128-bit last place (worth 2^-128 to 2^-127 of it).
//
// exp2_minus_one: h and j exact, y = h ln 2 within 3/2, e^y - 1 within 32, 2^(j/256) times
// that within 34, plus 2^(j/256) - 1 (all terms positive): within 36 of the result, under
// 2^7 units of its last place.

soft_value twice_log2_by(const soft_value& x, rounding_doubt& doubt, bool exact_always) {
    long long exponent = x.exponent;
    if (x.significand == std::uint64_t{1} << 63)
        return from_double(static_cast<double>(2 * exponent));
    // x = m * 2^exponent with m in [1/sqrt 2, sqrt 2), so that log2 m is small beside any
    // nonzero exponent; in units of 2^-64, m is M.
    const bool halve = x.significand > sqrt2_significand;
    if (halve) ++exponent;
    const u128 m = u128{x.significand} << (halve ? 0 : 1);
    // m * K/256 = 1 + y with K the nearest integer to 256/m, exactly: |y| < 2^-8.5, and
    // log2 m = log2(1 + y) + log2(256/K).
    const u128 k = ((u128{1} << 72) + m / 2) / m;
    const u128 product = m * k;
    const u128 unit = u128{1} << 72;
    const bool below_one = product < unit;
    const wide y = normalized(below_one, 127 - 72, below_one ? unit - product : product - unit);
    const wide log2_m = add(multiply(log1p_series(y), inverse_ln2),
                            route_tables::log2_of_256_over_k[static_cast<unsigned>(k) -
                                                             route_tables::first_k]);
    const wide sum = add(from_integer(exponent), log2_m);
    const soft_value rounded =
        round_to_64(sum, doubt, [&](std::uint64_t kept, int place, unsigned bits) {
            return log_side(m, exponent, sum.negative, kept, place, bits);
        }, exact_always);
    return scale(rounded, 1);
}

soft_value exp2_minus_one_by(const soft_value& g, rounding_doubt& doubt, bool exact_always) {
    if (g.kind != value_class::finite) return g;
    // g = j/256 + h with 0 <= h < 1/256, exactly; 2^g - 1 = (2^(j/256) - 1) + 2^(j/256) (2^h - 1).
    unsigned j = 0;
    wide h = from_soft(g);
    if (g.exponent >= -8) {
        const int fraction_bits = 63 - g.exponent - 8;
        j = static_cast<unsigned>(g.significand >> fraction_bits);
        const std::uint64_t rest = g.significand & ((std::uint64_t{1} << fraction_bits) - 1);
        h = normalized(false, g.exponent, u128{rest} << 64);
    }
    const wide small = expm1_series(multiply(h, ln2));
    const route_tables::power_of_two_step& step = route_tables::power_of_two_steps[j];
    const wide result = j == 0 ? small : add(step.minus_one, multiply(step.value, small));
    return round_to_64(result, doubt, [&](std::uint64_t kept, int place, unsigned bits) {
        return exp_side(g, kept, place, bits);
    }, exact_always);
}

}  // namespace

soft_value twice_log2(const soft_value& x, rounding_doubt& doubt) {
    return twice_log2_by(x, doubt, false);
}

soft_value exp2_minus_one(const soft_value& g, rounding_doubt& doubt) {
    return exp2_minus_one_by(g, doubt, false);
}

soft_value twice_log2_exactly(const soft_value& x) {
    rounding_doubt doubt;
    return twice_log2_by(x, doubt, true);
}

soft_value exp2_minus_one_exactly(const soft_value& g) {
    rounding_doubt doubt;
    return exp2_minus_one_by(g, doubt, true);
}

power_steps power_route(const soft_value& q, rounding_doubt& doubt) {
    unsigned flags = 0;
    const soft_value one = from_double(1.0);
    power_steps s;
    soft_value magnitude = q;
    magnitude.negative = false;
    s.t = twice_log2(magnitude, doubt);
    s.n = round_to_integer(s.t);
    s.g = subtract(s.t, s.n, extended_precision, flags);
    soft_value magnitude_of_g = s.g;
    magnitude_of_g.negative = false;
    s.power_of_fraction = exp2_minus_one(magnitude_of_g, doubt);
    s.scaled = add(s.power_of_fraction, one, extended_precision, flags);
    if (s.g.kind == value_class::finite && s.g.negative)
        s.scaled = divide(one, s.scaled, extended_precision, flags);
    // n is an integer of at most a few thousand here: q is a quotient of two doubles.
    int n = 0;
    if (s.n.kind == value_class::finite)
        n = static_cast<int>(s.n.significand >> (63 - s.n.exponent)) * (s.n.negative ? -1 : 1);
    s.term = scale(s.scaled, n);
    return s;
}

}  // namespace soft_core
