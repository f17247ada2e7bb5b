/*
 * Carries out binary floating-point arithmetic on integers alone, rounding to nearest with ties to
 * even. A finite value holds a 64-bit significand with bit 63 set and stands for significand *
 * 2^(exponent - 63). from_double unpacks into that form; each arithmetic operation settles NaN,
 * infinity and zero first, then builds a 128-bit magnitude, exact or with a sticky bit, and has
 * round_magnitude round it once to the precision asked for. to_double packs the result and applies
 * the narrower range of double, which can mean a second rounding. Faults are or-ed into the
 * caller's flags, which nothing here clears.
 */
#include "support/soft_core/soft_float.h"

#include <bit>

namespace soft_core {
namespace {

using u128 = unsigned __int128;

// Index of the highest set bit; a zero argument gives -1, so callers that shift by the result must
// pass a nonzero value.
constexpr int top_bit(u128 v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    return high != 0 ? 127 - std::countl_zero(high)
                     : 63 - std::countl_zero(static_cast<std::uint64_t>(v));
}

soft_value zero(bool negative) { return {value_class::zero, negative, 0, 0}; }
soft_value infinity(bool negative) { return {value_class::infinite, negative, 0, 0}; }
soft_value not_a_number() { return {value_class::not_a_number, false, 0, 0}; }

bool is(const soft_value& v, value_class kind) { return v.kind == kind; }

// magnitude * 2^bit0 (magnitude nonzero), rounded to `precision` bits. A sticky bit standing
// for lost lower bits may be or-ed into bit 0 when that lies at least two places below the
// last bit kept.
soft_value round_magnitude(bool negative, u128 magnitude, int bit0, int precision,
                           unsigned& flags) {
    const int top = top_bit(magnitude);
    int exponent = bit0 + top;
    // Number of low bits to round away: a top bit at 127 with a precision of 53 gives 75. Zero or
    // less means the magnitude already fits and stays exact.
    const int drop = top - (precision - 1);
    std::uint64_t kept;
    if (drop <= 0) {
        kept = static_cast<std::uint64_t>(magnitude << -drop);
    } else {
        u128 high = magnitude >> drop;
        const u128 rest = magnitude & ((u128{1} << drop) - 1);
        const u128 half = u128{1} << (drop - 1);
        if (rest > half || (rest == half && (high & 1) != 0)) {
            ++high;
            // Rounding up a significand of all ones carries into one bit too many. The result is
            // then a power of two, so the shift loses only a zero bit.
            if ((high >> precision) != 0) {
                high >>= 1;
                ++exponent;
            }
        }
        kept = static_cast<std::uint64_t>(high);
    }
    // Tested after rounding, because the carry above can itself push the exponent past the limit.
    if (exponent > widest_exponent) {
        flags |= overflow_flag;
        return infinity(negative);
    }
    // Aligned to bit 63 at either precision, which the comparisons, shifts and divisions elsewhere
    // rely on.
    return {value_class::finite, negative, exponent, kept << (64 - precision)};
}

// A finite value already held with more bits than `precision`, rounded to it.
soft_value round_value(const soft_value& v, int precision, unsigned& flags) {
    if (!is(v, value_class::finite)) return v;
    return round_magnitude(v.negative, v.significand, v.exponent - 63, precision, flags);
}

// Comparing exponents first is valid only for finite values, whose significands all have bit 63
// set.
bool magnitude_below(const soft_value& a, const soft_value& b) {
    return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

}  // namespace

soft_value from_double(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return fraction != 0 ? not_a_number() : infinity(negative);
    if (biased == 0) {
        if (fraction == 0) return zero(negative);
        // A subnormal is fraction * 2^-1074 with no implicit bit, so its leading bit is moved up
        // to bit 63. A fraction of 1 has shift 63 and gets exponent -1022 - 52 = -1074.
        const int shift = std::countl_zero(fraction);
        return {value_class::finite, negative, -1022 - (shift - 11), fraction << shift};
    }
    return {value_class::finite, negative, biased - 1023,
            ((std::uint64_t{1} << 52) | fraction) << 11};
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
    // The other operand may hold more bits than the precision asked for, so it is rounded even
    // though nothing is added to it.
    if (is(a, value_class::zero)) return round_value(b, precision, flags);
    if (is(b, value_class::zero)) return round_value(a, precision, flags);

    // With the larger magnitude first, the subtraction below cannot go negative and the result
    // takes the sign of big.
    const bool swap = magnitude_below(a, b);
    const soft_value& big = swap ? b : a;
    const soft_value& small = swap ? a : b;
    // 62 guard bits below the larger significand: a difference of exponents up to 1 is then
    // exact, and beyond that the lost bits only need to show as a sticky bit.
    const u128 big_bits = u128{big.significand} << 62;
    u128 small_bits = u128{small.significand} << 62;
    const int distance = big.exponent - small.exponent;
    // The top bit of small_bits is bit 125, so a shift of 126 or more would leave nothing; the 1
    // keeps it present as a sticky bit.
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
    return round_magnitude(big.negative, magnitude, big.exponent - 63 - 62, precision, flags);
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
    // Two 64-bit significands multiply exactly into 128 bits, so the result is rounded only once.
    // For 1.5 * 1.5 the product is 9 * 2^124 with bit 0 worth 2^-126, which gives 2.25.
    const u128 product = u128{a.significand} * b.significand;
    return round_magnitude(negative, product, a.exponent - 63 + b.exponent - 63, precision, flags);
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
        // Only a finite nonzero numerator gets here; infinity over zero has already returned
        // infinity without a flag.
        flags |= divide_by_zero_flag;
        return infinity(negative);
    }
    if (is(a, value_class::zero)) return zero(negative);

    // The quotient of the significands to 64 or 65 bits, then one bit more and the sticky
    // bit of the remainder: enough to round exactly at either width.
    const u128 numerator = u128{a.significand} << 64;
    // Both significands lie in [2^63, 2^64), so their ratio is between 1/2 and 2 and the quotient
    // has its top bit at 63 or 64.
    u128 quotient = numerator / b.significand;
    u128 remainder = (numerator % b.significand) << 1;
    const bool next_bit = remainder >= b.significand;
    if (next_bit) remainder -= b.significand;
    // The two appended bits lower the weight of bit 0 from 2^-64 to 2^-66, hence the 66 below. For
    // 1/3 both are set, which is more than half a unit at 64 bits, so the quotient rounds up.
    quotient = (quotient << 2) | (next_bit ? 2 : 0) | (remainder != 0 ? 1 : 0);
    return round_magnitude(negative, quotient, a.exponent - b.exponent - 66, precision, flags);
}

soft_value round_to_integer(const soft_value& value) {
    // From 2^63 up, the significand has no bits below one, so the value is already an integer.
    if (!is(value, value_class::finite) || value.exponent >= 63) return value;
    // Magnitudes below 1/2 round to a zero that keeps the sign. Exponent -1 goes on, since 0.5 is
    // a tie that goes to 0 while 0.75 becomes 1.
    if (value.exponent < -1) return zero(value.negative);
    // Integer part and the fraction's bits, to nearest, ties to even.
    const int fraction_bits = 63 - value.exponent;
    u128 integer = u128{value.significand} >> fraction_bits;
    const u128 rest = u128{value.significand} & ((u128{1} << fraction_bits) - 1);
    const u128 half = u128{1} << (fraction_bits - 1);
    // 2.5 splits into 2 and an exact half and stays 2, being even; 3.5 goes up to 4.
    if (rest > half || (rest == half && (integer & 1) != 0)) ++integer;
    // round_magnitude needs a nonzero magnitude, so a result of zero leaves here.
    if (integer == 0) return zero(value.negative);
    unsigned no_flags = 0;
    return round_magnitude(value.negative, integer, 0, extended_precision, no_flags);
}

// Multiplies by 2^n exactly by moving the exponent. The range is not checked here, so the caller
// must keep n small enough for the exponent to stay meaningful.
soft_value scale(soft_value value, int n) {
    if (is(value, value_class::finite)) value.exponent += n;
    return value;
}

double to_double(const soft_value& value, unsigned& flags) {
    const std::uint64_t sign = value.negative ? std::uint64_t{1} << 63 : 0;
    switch (value.kind) {
        case value_class::zero:
            return std::bit_cast<double>(sign);
        case value_class::infinite:
            return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
        case value_class::not_a_number:
            return std::bit_cast<double>(std::uint64_t{0x7FF8} << 48);
        case value_class::finite:
            break;
    }
    // Bits kept: 53 in the normal range, fewer below it, down to the place of 2^-1074.
    const int kept_bits = value.exponent >= -1022 ? 53 : value.exponent + 1074 + 1;
    // Stays 0 for magnitudes below 2^-1075, less than half the smallest subnormal, so the result
    // is a zero with the value's sign.
    std::uint64_t kept = 0;
    if (kept_bits >= 0) {
        const int drop = 64 - kept_bits;
        // Widened to 128 bits because drop reaches 64 when no bits are kept, at exponent -1075.
        // There exactly 2^-1075 ties to zero and anything larger rounds up to 2^-1074.
        const u128 significand = value.significand;
        u128 high = significand >> drop;
        const u128 rest = significand & ((u128{1} << drop) - 1);
        const u128 half = u128{1} << (drop - 1);
        if (rest > half || (rest == half && (high & 1) != 0)) ++high;
        kept = static_cast<std::uint64_t>(high);
    }
    std::uint64_t bits;
    if (value.exponent >= -1022) {
        int exponent = value.exponent;
        if ((kept >> 53) != 0) {
            kept >>= 1;
            ++exponent;
        }
        // Checked after the carry, so a value from 2^1024 - 2^970 up, which rounds to 2^1024,
        // counts as overflow too.
        if (exponent > 1023) {
            flags |= overflow_flag;
            return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
        }
        bits = (static_cast<std::uint64_t>(exponent + 1023) << 52) |
               (kept & ((std::uint64_t{1} << 52) - 1));
    } else {
        // A subnormal's bits are its multiple of 2^-1074; one that rounds up to 2^-1022
        // becomes the smallest normal's bits by the same token.
        bits = kept;
    }
    return std::bit_cast<double>(sign | bits);
}

// True when to_double would return the value unchanged and without a flag, as a zero or a normal
// double. The low 11 of the 64 significand bits must be clear, leaving 53; subnormals, infinities
// and NaN give false.
bool is_double_of_normal_range(const soft_value& value) {
    if (is(value, value_class::zero)) return true;
    return is(value, value_class::finite) && value.exponent >= -1022 && value.exponent <= 1023 &&
           (value.significand & 0x7FF) == 0;
}

}  // namespace soft_core
