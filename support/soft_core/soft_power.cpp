#include "support/soft_core/soft_power.h"

#include <bit>

namespace soft_core {
namespace {

using u128 = unsigned __int128;

constexpr u128 make_u128(std::uint64_t high, std::uint64_t low) { return (u128{high} << 64) | low; }

constexpr int top_bit(u128 v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    return high != 0 ? 127 - std::countl_zero(high)
                     : 63 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// A working value with a 128-bit significand: significand * 2^(exponent - 127), bit 127 of
// the significand set, or zero. Every operation truncates, losing at most a unit or two of
// the last place; the series below stay far from needing more.
struct wide {
    bool negative = false;
    int exponent = 0;
    u128 significand = 0;
};

wide normalized(bool negative, int exponent, u128 significand) {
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

wide divide_by_small(const wide& a, unsigned k) {
    const u128 quotient = a.significand / k;
    const u128 remainder = a.significand % k;
    const int shift = 127 - top_bit(quotient);
    return {a.negative, a.exponent - shift, (quotient << shift) | ((remainder << shift) / k)};
}

// ln 2 and 1 / ln 2 to 128 bits, rounded to nearest.
const wide ln2{false, -1, make_u128(0xb17217f7d1cf79ab, 0xc9e3b39803f2f6af)};
const wide inverse_ln2{false, 0, make_u128(0xb8aa3b295c17f0bb, 0xbe87fed0691d3e89)};

// The approximations carry far more than the 1 or 2 units of error their rounding could
// tolerate; within this many units of the 128-bit last place of a tie the rounding is
// called undecided.
constexpr std::uint64_t doubt_margin = std::uint64_t{1} << 16;

soft_value round_to_64(const wide& w, rounding_doubt& doubt) {
    if (w.significand == 0) return {};
    const auto dropped = static_cast<std::uint64_t>(w.significand);
    const std::uint64_t half = std::uint64_t{1} << 63;
    const std::uint64_t distance = dropped > half ? dropped - half : half - dropped;
    if (distance <= doubt_margin) doubt.undecided = true;
    unsigned flags = 0;
    soft_value truncated{value_class::finite, w.negative, w.exponent,
                         static_cast<std::uint64_t>(w.significand >> 64)};
    if (dropped < half || (dropped == half && (truncated.significand & 1) == 0)) return truncated;
    // One unit up, through the exact addition of a 64-bit unit.
    const soft_value unit{value_class::finite, w.negative, w.exponent - 63, std::uint64_t{1} << 63};
    return soft_core::add(truncated, unit, extended_precision, flags);
}

// num / den for 0 < num, den < 2^100, to 128 bits.
wide quotient(u128 num, u128 den) {
    const int e = top_bit(num) - top_bit(den);
    u128 remainder = e >= 0 ? num : num << -e;
    const u128 divisor = e >= 0 ? den << e : den;
    u128 q = 0;
    int produced = 0;
    while ((q >> 127) == 0) {
        q <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            q |= 1;
        }
        remainder <<= 1;
        ++produced;
    }
    // remainder / divisor lay in (1/2, 2): q holds its bits from 2^0 (or 2^-1) down.
    return {false, e - produced + 1 + 127, q};
}

// atanh z = z + z^3/3 + z^5/5 + ... for |z| <= 0.18.
wide atanh_series(const wide& z) {
    const wide z2 = multiply(z, z);
    wide term = z;
    wide sum = z;
    for (unsigned k = 3;; k += 2) {
        term = multiply(term, z2);
        const wide addend = divide_by_small(term, k);
        if (addend.exponent < sum.exponent - 130) break;
        sum = add(sum, addend);
    }
    return sum;
}

// 2^y - 1 = e^(y ln 2) - 1 as the series of the exponential without its first term.
wide exp2_minus_one_series(const wide& g) {
    const wide y = multiply(g, ln2);
    wide term = y;
    wide sum = y;
    for (unsigned k = 2;; ++k) {
        term = divide_by_small(multiply(term, y), k);
        if (term.exponent < sum.exponent - 130) break;
        sum = add(sum, term);
    }
    return sum;
}

// 1/k and 1/k! for the short series below.
constexpr unsigned series_terms = 24;
struct reciprocals {
    wide of_k[series_terms + 1];
    wide of_factorial[series_terms + 1];
};
const reciprocals& series_reciprocals() {
    static const reciprocals table = [] {
        reciprocals t;
        const wide one{false, 0, u128{1} << 127};
        t.of_k[1] = t.of_factorial[1] = one;
        for (unsigned k = 2; k <= series_terms; ++k) {
            t.of_k[k] = divide_by_small(one, k);
            t.of_factorial[k] = divide_by_small(t.of_factorial[k - 1], k);
        }
        return t;
    }();
    return table;
}

// log(1 + y) = y - y^2/2 + y^3/3 - ... for |y| < 2^-8.
wide log1p_series(const wide& y) {
    if (y.significand == 0) return {};
    const reciprocals& r = series_reciprocals();
    wide power = y;
    wide sum = y;
    for (unsigned k = 2; k <= series_terms; ++k) {
        power = multiply(power, y);
        wide addend = multiply(power, r.of_k[k]);
        if (addend.exponent < sum.exponent - 130) break;
        if (k % 2 == 0) addend.negative = !addend.negative;
        sum = add(sum, addend);
    }
    return sum;
}

// e^y - 1 = y + y^2/2! + ... for 0 <= y < 2^-8.
wide expm1_series(const wide& y) {
    if (y.significand == 0) return {};
    const reciprocals& r = series_reciprocals();
    wide power = y;
    wide sum = y;
    for (unsigned k = 2; k <= series_terms; ++k) {
        power = multiply(power, y);
        const wide addend = multiply(power, r.of_factorial[k]);
        if (addend.exponent < sum.exponent - 130) break;
        sum = add(sum, addend);
    }
    return sum;
}

// The entries of the reductions, each formed once, on first use, by the long series.
// log2(256/K) for the K of m in [1/sqrt 2, sqrt 2): 181 to 363.
constexpr unsigned first_k = 180, last_k = 364;
wide log2_of_256_over(unsigned k) {
    static wide entries[last_k - first_k + 1];
    static bool formed[last_k - first_k + 1];
    const unsigned at = k - first_k;
    if (!formed[at]) {
        // K = s * 2^e with s in [1, 2); log2 s by the atanh series of (s - 1) / (s + 1).
        const int e = top_bit(k);
        const u128 s = u128{k} << (64 - e);  // s in units of 2^-64
        const u128 unit = u128{1} << 64;
        wide log2_k = from_integer(e);
        if (s != unit) {
            wide log2_s = multiply(atanh_series(quotient(s - unit, s + unit)), inverse_ln2);
            ++log2_s.exponent;
            log2_k = add(log2_k, log2_s);
        }
        log2_k.negative = !log2_k.negative;
        entries[at] = add(from_integer(8), log2_k);
        formed[at] = true;
    }
    return entries[at];
}

// 2^(j/256) and 2^(j/256) - 1 for j = 1 to 256.
struct power_of_two_step {
    wide value, minus_one;
};
const power_of_two_step& power_of_two_at(unsigned j) {
    static power_of_two_step entries[257];
    static bool formed[257];
    if (!formed[j]) {
        const wide fraction = normalized(false, 127 - 8, j);
        entries[j].minus_one = exp2_minus_one_series(fraction);
        entries[j].value = add(entries[j].minus_one, wide{false, 0, u128{1} << 127});
        formed[j] = true;
    }
    return entries[j];
}

// The significand of sqrt(2), rounded up: a significand above it is halved first.
constexpr std::uint64_t sqrt2_significand = 0xB504F333F9DE6485;

}  // namespace

soft_value twice_log2(const soft_value& x, rounding_doubt& doubt) {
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
    const wide log2_m =
        add(multiply(log1p_series(y), inverse_ln2), log2_of_256_over(static_cast<unsigned>(k)));
    soft_value rounded = round_to_64(add(from_integer(exponent), log2_m), doubt);
    return scale(rounded, 1);
}

soft_value exp2_minus_one(const soft_value& g, rounding_doubt& doubt) {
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
    if (j == 0) return round_to_64(small, doubt);
    const power_of_two_step& step = power_of_two_at(j);
    return round_to_64(add(step.minus_one, multiply(step.value, small)), doubt);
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
