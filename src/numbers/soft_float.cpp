#include "numbers/soft_float.h"

#include <algorithm>
#include <bit>

#include "numbers/bit_length.h"

namespace soft_core {
namespace {

using u128 = unsigned __int128;

soft_value zero(bool negative) { return {value_class::zero, negative, 0, 0}; }
soft_value infinity(bool negative) { return {value_class::infinite, negative, 0, 0}; }
soft_value not_a_number() { return {value_class::not_a_number, false, 0, 0}; }

bool is(const soft_value& v, value_class kind) { return v.kind == kind; }

// A finite value already held with more bits than `precision`, rounded to it.
soft_value round_value(const soft_value& v, int precision, unsigned& flags) {
    if (!is(v, value_class::finite)) return v;
    return round_pack(v.negative, v.significand, v.exponent - 63, expression_grid(precision),
                      flags);
}

bool magnitude_below(const soft_value& a, const soft_value& b) {
    return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

}  // namespace

soft_value round_pack(bool negative, u128 magnitude, int place_of_bit0, const rounding_grid& grid,
                      unsigned& flags) {
    if (magnitude == 0) return zero(negative);
    const int top = place_of_bit0 + static_cast<int>(bit_length(magnitude)) - 1;
    // The place of the last bit kept: `precision` places from the top, or the grid's lowest.
    const int last = std::max(top - (grid.precision - 1), grid.lowest_place);
    const int drop = last - place_of_bit0;
    u128 kept = magnitude;
    int place = place_of_bit0;
    if (drop > 128) {
        kept = 0;  // the magnitude, below 2^128, is less than half a unit of the last place
    } else if (drop > 0) {
        kept = drop == 128 ? 0 : magnitude >> drop;
        const u128 rest = drop == 128 ? magnitude : magnitude & ((u128{1} << drop) - 1);
        const u128 half = u128{1} << (drop - 1);
        if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
        place = last;
    }
    if (kept == 0) return zero(negative);
    // A carry out of the kept bits makes one bit more, a power of two.
    const int kept_top = static_cast<int>(bit_length(kept)) - 1;
    const int exponent = place + kept_top;
    if (exponent > grid.highest_exponent) {
        flags |= overflow_flag;
        return infinity(negative);
    }
    const u128 aligned = kept_top > 63 ? kept >> (kept_top - 63) : kept << (63 - kept_top);
    return {value_class::finite, negative, exponent, static_cast<std::uint64_t>(aligned)};
}

soft_value from_double(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return fraction != 0 ? not_a_number() : infinity(negative);
    // Exact: a double has at most 53 bits, and its exponent lies well inside the wide one.
    const std::uint64_t significand = biased == 0 ? fraction : (std::uint64_t{1} << 52) | fraction;
    unsigned no_flags = 0;
    return round_pack(negative, significand, std::max(biased, 1) - 1075,
                      expression_grid(extended_precision), no_flags);
}

soft_value negate(soft_value value) {
    if (!is(value, value_class::not_a_number)) value.negative = !value.negative;
    return value;
}

soft_value add(const soft_value& a, const soft_value& b, int precision, unsigned& flags) {
    if (is(a, value_class::not_a_number) || is(b, value_class::not_a_number)) return not_a_number();
    if (is(a, value_class::infinite) || is(b, value_class::infinite)) {
        if (is(a, value_class::infinite) && is(b, value_class::infinite) &&
            a.negative != b.negative) {
            flags |= invalid_flag;
            return not_a_number();
        }
        return is(a, value_class::infinite) ? a : b;
    }
    if (is(a, value_class::zero) && is(b, value_class::zero)) return zero(a.negative && b.negative);
    if (is(a, value_class::zero)) return round_value(b, precision, flags);
    if (is(b, value_class::zero)) return round_value(a, precision, flags);

    const bool swap = magnitude_below(a, b);
    const soft_value& big = swap ? b : a;
    const soft_value& small = swap ? a : b;
    // 62 guard bits below the larger significand: a difference of exponents up to 1 is then
    // exact, and beyond that the lost bits only need to show as a sticky bit.
    const u128 big_bits = u128{big.significand} << 62;
    u128 small_bits = u128{small.significand} << 62;
    const int distance = big.exponent - small.exponent;
    if (distance >= 126) {
        small_bits = 1;
    } else if (distance > 0) {
        const bool lost = (small_bits & ((u128{1} << distance) - 1)) != 0;
        small_bits = (small_bits >> distance) | (lost ? 1 : 0);
    }
    const u128 magnitude =
        big.negative == small.negative ? big_bits + small_bits : big_bits - small_bits;
    // Equal magnitudes of opposite signs: +0, rounding to nearest.
    if (magnitude == 0) return zero(false);
    return round_pack(big.negative, magnitude, big.exponent - 63 - 62, expression_grid(precision),
                      flags);
}

soft_value subtract(const soft_value& a, const soft_value& b, int precision, unsigned& flags) {
    return add(a, negate(b), precision, flags);
}

soft_value multiply(const soft_value& a, const soft_value& b, int precision, unsigned& flags) {
    const bool negative = a.negative != b.negative;
    if (is(a, value_class::not_a_number) || is(b, value_class::not_a_number)) return not_a_number();
    if (is(a, value_class::infinite) || is(b, value_class::infinite)) {
        if (is(a, value_class::zero) || is(b, value_class::zero)) {
            flags |= invalid_flag;
            return not_a_number();
        }
        return infinity(negative);
    }
    if (is(a, value_class::zero) || is(b, value_class::zero)) return zero(negative);
    const u128 product = u128{a.significand} * b.significand;
    return round_pack(negative, product, a.exponent - 63 + b.exponent - 63,
                      expression_grid(precision), flags);
}

soft_value divide(const soft_value& a, const soft_value& b, int precision, unsigned& flags) {
    const bool negative = a.negative != b.negative;
    if (is(a, value_class::not_a_number) || is(b, value_class::not_a_number)) return not_a_number();
    if (is(a, value_class::infinite)) {
        if (is(b, value_class::infinite)) {
            flags |= invalid_flag;
            return not_a_number();
        }
        return infinity(negative);
    }
    if (is(b, value_class::infinite)) return zero(negative);
    if (is(b, value_class::zero)) {
        if (is(a, value_class::zero)) {
            flags |= invalid_flag;
            return not_a_number();
        }
        flags |= divide_by_zero_flag;
        return infinity(negative);
    }
    if (is(a, value_class::zero)) return zero(negative);

    // The quotient of the significands to 64 or 65 bits, then one bit more and the sticky
    // bit of the remainder: enough to round exactly at either width.
    const u128 numerator = u128{a.significand} << 64;
    u128 quotient = numerator / b.significand;
    u128 remainder = (numerator % b.significand) << 1;
    const bool next_bit = remainder >= b.significand;
    if (next_bit) remainder -= b.significand;
    quotient = (quotient << 2) | (next_bit ? 2 : 0) | (remainder != 0 ? 1 : 0);
    return round_pack(negative, quotient, a.exponent - b.exponent - 66, expression_grid(precision),
                      flags);
}

soft_value round_to_integer(const soft_value& value) {
    if (!is(value, value_class::finite)) return value;
    unsigned no_flags = 0;  // an integer of the 64-bit format cannot overflow
    return round_pack(value.negative, value.significand, value.exponent - 63, integer_grid,
                      no_flags);
}

soft_value scale(soft_value value, int n) {
    if (is(value, value_class::finite)) value.exponent += n;
    return value;
}

double to_double(const soft_value& value, unsigned& flags) {
    const std::uint64_t sign = value.negative ? std::uint64_t{1} << 63 : 0;
    constexpr std::uint64_t infinity_bits = std::uint64_t{0x7FF} << 52;
    if (is(value, value_class::not_a_number)) return std::bit_cast<double>(std::uint64_t{0x7FF8} << 48);
    const soft_value r =
        is(value, value_class::finite)
            ? round_pack(value.negative, value.significand, value.exponent - 63, double_grid, flags)
            : value;
    if (is(r, value_class::zero)) return std::bit_cast<double>(sign);
    if (is(r, value_class::infinite)) return std::bit_cast<double>(sign | infinity_bits);
    // On the double grid now: a normal double's 52 fraction bits below its leading one, or a
    // subnormal's multiple of 2^-1074 (its exponent field zero).
    if (r.exponent >= -1022) {
        return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(r.exponent + 1023) << 52) |
                                     ((r.significand >> 11) & ((std::uint64_t{1} << 52) - 1)));
    }
    return std::bit_cast<double>(sign | (r.significand >> (-1011 - r.exponent)));
}

bool is_double_of_normal_range(const soft_value& value) {
    if (is(value, value_class::zero)) return true;
    return is(value, value_class::finite) && value.exponent >= -1022 && value.exponent <= 1023 &&
           (value.significand & 0x7FF) == 0;
}

}  // namespace soft_core
