#include "numbers/number_conversion.h"

#include <bit>
#include <optional>

#include "numbers/big_number.h"
#include "numbers/bit_length.h"
#include "numbers/character_classes.h"
#include "numbers/power_tables.h"

namespace {

using u128 = unsigned __int128;

// Digits kept of a real value's mantissa; the next one only rounds the last kept digit.
// This is the reader's rule (25 collected, the 25th rounding the 24th), and what the
// arithmetic below is sized by: N <= 10^24 < 2^80, so N * 5^E is formed in 128 bits
// for E up to 20 (10^24 * 5^20 < 2^127) and the small quotient's numerator, about
// 2^52 * 5^k for 5^k < 2^63, stays below 2^128.
constexpr int kept_digits = 24;
// Decimal scales beyond this are out of range (above) or zero (below): the reader's rule,
// applied before any arithmetic. The exponent's digits saturate at one past it, so a long
// exponent never overflows; and since 10^309 is beyond the largest double and
// 10^24 * 10^-350 is below half the smallest subnormal, every scale between 350 and the
// limit is decided by magnitude alone, without forming a power of it.
constexpr int scale_limit = 5200;

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t infinity_bits = std::uint64_t{0x7FF} << 52;
// The binary scale of a double's last significand bit: -1074 for the subnormals and the
// smallest normals, 971 for the largest finite doubles.
constexpr int lowest_grid = -1074;
constexpr int highest_grid = 971;

using power_tables::powers_of_5;

// A positive magnitude m * 2^grid, its grid already chosen so that m < 2^53 is the rounded
// significand (m == 2^53 after a carry). Normal doubles have m >= 2^52; below that only the
// lowest grid is used, which gives the subnormals. The encoding is monotonic, so the carry
// into the next binade or from the subnormals into the normals needs no special case.
struct grid_value {
    std::uint64_t m;
    int grid;
};

// Double bits of a grid value, or infinity_bits when it lies beyond the largest double.
std::uint64_t encode(grid_value v) {
    if (v.m == 0) return 0;
    if (v.grid > highest_grid) return infinity_bits;
    const std::uint64_t bits = (static_cast<std::uint64_t>(v.grid - lowest_grid) << 52) + v.m;
    return bits >= infinity_bits ? infinity_bits : bits;
}

// Rounds a quotient's fraction: up only when the remainder is more than half the divisor;
// an exact half goes to the smaller magnitude.
bool remainder_rounds_up(u128 remainder, u128 divisor) { return remainder > divisor - remainder; }

// m * 2^shift for an integer magnitude held in 128 bits.
grid_value round_integer(u128 magnitude, int shift) {
    const unsigned length = bit_length(magnitude);
    if (length <= 53) {
        return {static_cast<std::uint64_t>(magnitude << (53 - length)),
                shift - static_cast<int>(53 - length)};
    }
    const unsigned dropped = length - 53;
    auto m = static_cast<std::uint64_t>(magnitude >> dropped);
    const u128 rest = magnitude & ((u128{1} << dropped) - 1);
    if (remainder_rounds_up(rest, u128{1} << dropped)) ++m;
    return {m, shift + static_cast<int>(dropped)};
}

grid_value round_big_integer(const big_number& magnitude, int shift) {
    const unsigned length = magnitude.bit_length();
    if (length <= 53) {
        return {magnitude.top_bits(53), shift - static_cast<int>(53 - length)};
    }
    const unsigned dropped = length - 53;
    std::uint64_t m = magnitude.top_bits(53);
    if (magnitude.bit(dropped - 1) && magnitude.any_bit_below(dropped - 1)) ++m;
    return {m, shift + static_cast<int>(dropped)};
}

bool operator<(const big_number& a, const big_number& b) { return compare(a, b) < 0; }

big_number shifted_left(big_number v, unsigned bits) {
    v.shift_left(bits);
    return v;
}

// floor(log2(n / d)) for positive n and d.
template <typename Number, typename Shift, typename Length>
int floor_log2_of_ratio(const Number& n, const Number& d, Shift shifted, Length length) {
    const int difference = static_cast<int>(length(n)) - static_cast<int>(length(d));
    const bool at_least = difference >= 0 ? !(n < shifted(d, unsigned(difference)))
                                          : !(shifted(n, unsigned(-difference)) < d);
    return at_least ? difference : difference - 1;
}

// The grid and the left shift of the numerator for n / (5^k * 2^k): the grid is the one
// of the result's binade (or the lowest one), and floor(n * 2^shift / 5^k) is then the
// significand before rounding.
struct quotient_plan {
    int grid;
    int shift;
};

quotient_plan plan_quotient(int floor_log2, unsigned k) {
    const int exponent = floor_log2 - static_cast<int>(k);
    const int grid = exponent - 52 < lowest_grid ? lowest_grid : exponent - 52;
    return {grid, -static_cast<int>(k) - grid};
}

// n / 10^k for 5^k below 2^63: everything fits 128 bits.
grid_value round_small_quotient(u128 n, unsigned k) {
    const u128 five_k = powers_of_5[k];
    const int log2 = floor_log2_of_ratio(
        n, five_k, [](u128 v, unsigned s) { return v << s; }, bit_length);
    const quotient_plan plan = plan_quotient(log2, k);
    u128 numerator = n;
    u128 divisor = five_k;
    if (plan.shift >= 0) {
        numerator <<= plan.shift;
    } else {
        divisor <<= -plan.shift;
    }
    auto m = static_cast<std::uint64_t>(numerator / divisor);
    if (remainder_rounds_up(numerator % divisor, divisor)) ++m;
    return {m, plan.grid};
}

// floor(numerator / divisor), known to be below 2^54, and whether the remainder is more
// than half the divisor. The quotient is estimated from the leading 64 bits of both
// (within one of the true one) and then settled by exact products.
struct settled_quotient {
    std::uint64_t quotient;
    bool rounds_up;
};

settled_quotient divide_bounded(const big_number& numerator, const big_number& divisor) {
    const int length_difference =
        static_cast<int>(numerator.bit_length()) - static_cast<int>(divisor.bit_length());
    std::uint64_t q = 0;
    if (length_difference >= 0) {
        const u128 estimate =
            (u128{numerator.top_bits(64)} << length_difference) / divisor.top_bits(64);
        q = static_cast<std::uint64_t>(estimate);
    }
    big_number product = divisor;
    product.multiply(big_number(q));
    while (numerator < product) {
        --q;
        product.subtract(divisor);
    }
    big_number remainder = numerator;
    remainder.subtract(product);
    while (!(remainder < divisor)) {
        ++q;
        remainder.subtract(divisor);
    }
    remainder.shift_left(1);
    return {q, divisor < remainder};
}

grid_value round_big_quotient(u128 n, unsigned k) {
    const big_number numerator = big_number::from_u128(n);
    big_number five_k(1);
    five_k.multiply_power_of_5(k);
    const int log2 = floor_log2_of_ratio(numerator, five_k, shifted_left,
                                         [](const big_number& v) { return v.bit_length(); });
    const quotient_plan plan = plan_quotient(log2, k);
    const settled_quotient q =
        plan.shift >= 0 ? divide_bounded(shifted_left(numerator, unsigned(plan.shift)), five_k)
                        : divide_bounded(numerator, shifted_left(five_k, unsigned(-plan.shift)));
    return {q.quotient + (q.rounds_up ? 1 : 0), plan.grid};
}

// N * 10^E with 0 < N <= 10^24 and |E| <= 5200, as double bits (infinity_bits beyond the
// largest double). 10^E = 5^E * 2^E: the power of two only moves the grid.
std::uint64_t nearest_double_bits(u128 n, int e) {
    if (e >= 0) {
        // 10^309 alone is beyond the largest double.
        if (e > 308) return infinity_bits;
        u128 product = 0;
        if (e < static_cast<int>(powers_of_5.size()) &&
            !__builtin_mul_overflow(n, powers_of_5[e], &product)) {
            return encode(round_integer(product, e));
        }
        big_number magnitude = big_number::from_u128(n);
        magnitude.multiply_power_of_5(static_cast<unsigned>(e));
        return encode(round_big_integer(magnitude, e));
    }
    const auto k = static_cast<unsigned>(-e);
    // 10^24 * 10^-350 is below half the smallest subnormal.
    if (k >= 350) return 0;
    if (k <= 27) return encode(round_small_quotient(n, k));
    return encode(round_big_quotient(n, k));
}

real_conversion signed_result(std::uint64_t magnitude_bits, bool negative, bool whole) {
    if (magnitude_bits == infinity_bits) return {0.0, failure::real_out_of_range};
    if (!whole) return {0.0, failure::real_not_a_number};
    return {std::bit_cast<double>(magnitude_bits | (negative ? sign_bit : 0)), failure::none};
}

// N * 10^e, read from the text as a whole (or not), with its sign: zero whatever the
// scale, then the scale's limits, then the nearest double.
real_conversion rounded(u128 n, long long e, bool negative, bool whole) {
    if (n == 0) return signed_result(0, negative, whole);
    if (e > scale_limit) return {0.0, failure::real_out_of_range};
    if (e < -scale_limit) return signed_result(0, negative, whole);
    return signed_result(nearest_double_bits(n, static_cast<int>(e)), negative, whole);
}

// The texts most values are written as: a sign, at most 19 significant digits with or
// without a point, an exponent of at most four digits and nothing after them. Their digits
// fit 64 bits, the 25th digit's rounding cannot arise and no exponent saturates, so they
// are read in one pass without the general reading's bookkeeping, and rounded by the same
// arithmetic. Anything else (more digits, a longer exponent, text left over, no digits at
// all) is left to the general reading: nothing.
std::optional<real_conversion> short_decimal(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    bool negative = false;
    if (at < end && (*at == '+' || *at == '-')) {
        negative = *at == '-';
        ++at;
    }
    // Every digit goes into n, leading zeros too (they add nothing); `significant` counts
    // those from the first nonzero one, and n is only used when they are at most 19 (it
    // wraps round beyond, so it cannot tell them itself).
    std::uint64_t n = 0;
    int significant = 0, fraction = 0;
    bool started = false;
    const auto take = [&](char c) {
        const auto digit = static_cast<unsigned>(c - '0');
        n = n * 10 + digit;
        started = started || digit != 0;
        significant += started ? 1 : 0;
    };
    const char* const first_digit = at;
    for (; at < end && is_digit(*at); ++at) take(*at);
    bool digits = at != first_digit;
    if (at < end && *at == '.') {
        const char* const point = ++at;
        for (; at < end && is_digit(*at); ++at) take(*at);
        fraction = static_cast<int>(at - point);
        digits = digits || fraction > 0;
    }
    if (!digits || significant > 19) return std::nullopt;
    int exponent = 0;
    if (at < end) {
        // An exponent letter, then an optional sign; or the sign alone.
        if (*at == 'E' || *at == 'e' || *at == 'D' || *at == 'd')
            ++at;
        else if (*at != '+' && *at != '-')
            return std::nullopt;
        bool negative_exponent = false;
        if (at < end && (*at == '+' || *at == '-')) {
            negative_exponent = *at == '-';
            ++at;
        }
        const char* const first = at;
        for (; at < end && at - first < 4 && is_digit(*at); ++at)
            exponent = exponent * 10 + (*at - '0');
        if (at == first || at != end) return std::nullopt;
        if (negative_exponent) exponent = -exponent;
    }
    return rounded(n, exponent - fraction, negative, true);
}

}  // namespace

real_conversion convert_real(std::string_view text) {
    if (const std::optional<real_conversion> quick = short_decimal(text)) return *quick;

    std::size_t i = 0;
    const std::size_t size = text.size();
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // N collects at most 24 significant digits; `scale` is the power of ten it stands for.
    u128 n = 0;
    int collected = 0;
    bool raise_last = false;
    long long scale = 0;
    auto take_digit = [&](int digit, bool in_fraction) {
        if (collected == 0 && digit == 0) {
            if (in_fraction) --scale;
        } else if (collected < kept_digits) {
            n = n * 10 + static_cast<unsigned>(digit);
            ++collected;
            if (in_fraction) --scale;
        } else {
            if (collected == kept_digits) raise_last = digit >= 5;
            collected = kept_digits + 1;
            if (!in_fraction) ++scale;
        }
    };

    bool mantissa_digits = false;
    for (; i < size && is_digit(text[i]); ++i) {
        take_digit(text[i] - '0', false);
        mantissa_digits = true;
    }
    if (i < size && text[i] == '.' &&
        (mantissa_digits || (i + 1 < size && is_digit(text[i + 1])))) {
        for (++i; i < size && is_digit(text[i]); ++i) {
            take_digit(text[i] - '0', true);
            mantissa_digits = true;
        }
    }
    if (!mantissa_digits) return {0.0, failure::real_not_a_number};
    if (raise_last) ++n;

    // An exponent letter or sign counts only when digits follow it.
    long long exponent = 0;
    if (i < size) {
        std::size_t j = i;
        const char c = text[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            ++j;
            if (j < size && (text[j] == '+' || text[j] == '-')) ++j;
        } else if (c == '+' || c == '-') {
            ++j;
        }
        if (j > i && j < size && is_digit(text[j])) {
            const bool negative_exponent = text[j - 1] == '-';
            for (; j < size && is_digit(text[j]); ++j) {
                exponent = exponent * 10 + (text[j] - '0');
                if (exponent > scale_limit) exponent = scale_limit + 1;
            }
            if (negative_exponent) exponent = -exponent;
            i = j;
        }
    }
    const bool whole = i == size;

    return rounded(n, scale + exponent, negative, whole);
}

integer_conversion convert_integer(std::string_view text) {
    if (text == "-2147483648") return {-2147483647 - 1, failure::none};
    constexpr std::uint64_t largest = 2147483647;

    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    bool digits = false;
    bool based = false;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The decimal part stops at a NUL byte, where a terminated text would end, and at a
        // byte 26 (Ctrl+Z), the end-of-text mark of a text file; whatever follows is
        // ignored, so "10" and a byte 26 give 10. The based part stops at NUL alone.
        if (c == 0 || c == 26) break;
        if (c == '#') {
            based = true;
            ++i;
            break;
        }
        if (!is_digit(c)) return {0, failure::integer_bad_character};
        value = value * 10 + (c - '0');
        digits = true;
        if (value > largest) return {0, failure::integer_out_of_range};
    }
    if (based) {
        const std::uint64_t base = digits ? value : 16;
        if (base < 2 || base > 36) return {0, failure::base_out_of_range};
        value = 0;
        for (; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0) break;
            if (c == '#') return {0, failure::second_base_mark};
            std::uint64_t worth = 36;
            if (c >= '0' && c <= '9') worth = c - '0';
            if (c >= 'a' && c <= 'z') worth = c - 'a' + 10;
            if (c >= 'A' && c <= 'Z') worth = c - 'A' + 10;
            if (worth >= base) return {0, failure::integer_bad_character};
            value = value * base + worth;
            if (value > largest) return {0, failure::integer_out_of_range};
        }
    }
    const auto magnitude = static_cast<std::int32_t>(value);
    return {negative ? -magnitude : magnitude, failure::none};
}
