#include "numbers/number_rendering.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "numbers/big_number.h"
#include "numbers/power_tables.h"

namespace {

constexpr int significand_bits = 52;
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << significand_bits) - 1;
constexpr std::uint64_t quiet_bit = std::uint64_t{1} << (significand_bits - 1);
// The quiet NaN an invalid operation produces by default: sign set, top fraction bit only.
constexpr std::uint64_t default_nan_bits = 0xFFF8000000000000u;
constexpr int exponent_bias = 1075;  // value = significand * 2^(biased exponent - 1075)
constexpr int all_ones_exponent = 0x7FF;

// The scaled value carries one digit beyond the 17 kept, which decides their rounding.
constexpr int scaled_digits = 18;
constexpr std::uint64_t ten_to_16 = 10000000000000000u;
constexpr std::uint64_t ten_to_17 = 100000000000000000u;
constexpr std::uint64_t ten_to_18 = 1000000000000000000u;

using u128 = unsigned __int128;

using power_tables::largest_power_of_5;
using power_tables::powers_of_5;

// floor(m * 2^e * 10^k) in a big number; `exact` is set to say this path was taken.
std::uint64_t scaled_floor_exactly(std::uint64_t m, int e, int k, bool& exact) {
    exact = true;
    big_number x(m);
    if (e > 0) x.shift_left(static_cast<unsigned>(e));
    if (k > 0) x.multiply_power_of_10(static_cast<unsigned>(k));
    if (k < 0) x.divide_power_of_10(static_cast<unsigned>(-k));
    if (e < 0) x.shift_right(static_cast<unsigned>(-e));
    return x.top_bits(std::max(x.bit_length(), 1u));
}

// floor(m * 2^e * 10^k) from the truncated power, where it is certain. The product
// P = m * significand falls short of the exact m * 10^k * 2^-exponent by m * d < 2^53, so
// its floor at the binary point is the exact one unless P + 2^53 reaches the next
// integer: then (a value that is an integer, or within 2^-64 or so of one) the answer is
// left to the big-number path.
bool scaled_floor_from_table(std::uint64_t m, int e, int k, std::uint64_t& result) {
    if (k < power_tables::lowest_power_of_10 || k > power_tables::highest_power_of_10) return false;
    const power_tables::truncated_power_of_10& power =
        power_tables::powers_of_10[static_cast<std::size_t>(k - power_tables::lowest_power_of_10)];
    const u128 low_product = static_cast<u128>(m) * static_cast<std::uint64_t>(power.significand);
    const u128 high_product =
        static_cast<u128>(m) * static_cast<std::uint64_t>(power.significand >> 64);
    // P = upper * 2^64 + lower, and the binary point lies s bits above its bottom.
    const u128 upper = high_product + (low_product >> 64);
    const auto lower = static_cast<std::uint64_t>(low_product);
    const int s = -(e + power.exponent);
    if (s < 64 || s >= 64 + 128) return false;
    const int shift = s - 64;
    const u128 floor_value = upper >> shift;
    const bool carry = lower + (std::uint64_t{1} << 53) < lower;
    if (carry && ((upper + 1) >> shift) != floor_value) return false;
    if ((floor_value >> 64) != 0) return false;
    result = static_cast<std::uint64_t>(floor_value);
    return true;
}

// floor(m * 2^e * 10^k) for a value whose result lies below 10^19. Where the operands fit
// 128 bits the product is formed there exactly; otherwise from the truncated power of ten
// where that is certain, then by an exact 128-bit quotient or in a big number.
std::uint64_t scaled_floor(std::uint64_t m, int e, int k, bool& exact) {
    if (k >= 0 && k <= 32) {
        // m * 5^k < 2^53 * 2^75; the factor 2^k joins the binary exponent.
        const u128 product = static_cast<u128>(m) * powers_of_5[static_cast<std::size_t>(k)];
        const int shift = e + k;
        if (shift >= 0) return static_cast<std::uint64_t>(product << shift);
        if (shift > -128) return static_cast<std::uint64_t>(product >> -shift);
    }
    std::uint64_t from_table = 0;
    if (scaled_floor_from_table(m, e, k, from_table)) return from_table;
    // Left undecided: mostly values whose scaled value is an integer (a multiple of 5^-k
    // with enough factors of 2), which this quotient takes exactly where it fits.
    if (k < 0 && -k <= largest_power_of_5 && e >= -k && std::bit_width(m) + e + k <= 128) {
        // m * 2^e / 10^j = (m * 2^(e-j)) / 5^j.
        const u128 dividend = static_cast<u128>(m) << (e + k);
        return static_cast<std::uint64_t>(dividend / powers_of_5[static_cast<std::size_t>(-k)]);
    }
    return scaled_floor_exactly(m, e, k, exact);
}

constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// value < 10^8 as exactly eight digits, leading zeros included.
void write_eight_digits(std::uint32_t value, char* out) {
    const std::uint32_t high = value / 10000, low = value % 10000;
    const std::uint32_t parts[4] = {high / 100, high % 100, low / 100, low % 100};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = digit_pairs[2 * parts[i]];
        out[2 * i + 1] = digit_pairs[2 * parts[i] + 1];
    }
}

// value < 10^8 as eight ASCII digits in the bytes of a word, the first in the low byte:
// the value split into two numbers of four digits, each of those into two of two digits,
// each of those into two digits, every lane of a step at once. Each quotient is a product
// and a shift, exact over its lane's range (below 10^4 by 10486 / 2^20, below 100 by
// 103 / 2^10), and no lane's product reaches into the next one's bits that are kept.
std::uint64_t ascii_eight_digits(std::uint32_t value) {
    std::uint64_t v = value / 10000 | static_cast<std::uint64_t>(value % 10000) << 32;
    const std::uint64_t hundreds = (v * 10486 >> 20) & 0x0000007F0000007Fu;
    v = hundreds | (v - hundreds * 100) << 16;
    const std::uint64_t tens = (v * 103 >> 10) & 0x000F000F000F000Fu;
    v = tens | (v - tens * 10) << 8;
    return v + 0x3030303030303030u;
}

// floor(log10(2^x)): 78913 / 2^18 lies 7.9e-7 below log10 2, and over -1650 <= x <= 1650
// (checked against exact powers) that never moves the floor; beyond, it does. Its callers
// ask for the binary exponents of the doubles, -1074 to 1023.
int floor_log10_pow2(int x) {
    assert(x >= -1650 && x <= 1650);
    return (x * 78913) >> 18;
}

// A finite nonzero value's first 18 significant digits, cut off, as an integer
// (10^17 <= digits < 10^18), and p with 10^(p-1) <= value < 10^p.
struct eighteen_digits {
    std::uint64_t digits;
    int p;
};

eighteen_digits digits_of(int biased_exponent, std::uint64_t fraction, bool& by_big_number) {
    // value = m * 2^e exactly; subnormals share the exponent of the smallest normals.
    const std::uint64_t m =
        biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << significand_bits);
    const int e = std::max(biased_exponent, 1) - exponent_bias;

    // From 2^b <= value < 2^(b+1) the estimate of p is p or p - 1; scaling by
    // 10^(18 - estimate) then gives 18 or 19 digits, and the 19th is cut off
    // (floor(floor(x) / 10) = floor(x / 10)).
    int p = floor_log10_pow2(std::bit_width(m) - 1 + e) + 1;
    std::uint64_t scaled = scaled_floor(m, e, scaled_digits - p, by_big_number);
    if (scaled >= ten_to_18) {
        scaled /= 10;
        ++p;
    }
    return {scaled, p};
}

decimal_intermediate not_finite(bool negative, std::string_view text) {
    decimal_intermediate result{};
    result.negative = negative;
    result.finite = false;
    result.fixed_text = text;
    return result;
}

}  // namespace

decimal_intermediate decimal_digits(double value) {
    bool exact = false;
    return decimal_digits(value, exact);
}

decimal_intermediate decimal_digits(double value, bool& by_big_number) {
    by_big_number = false;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased_exponent = static_cast<int>((bits >> significand_bits) & 0x7FF);
    const std::uint64_t fraction = bits & fraction_mask;

    if (biased_exponent == all_ones_exponent) {
        if (fraction == 0) return not_finite(negative, "1#INF");
        if (bits == default_nan_bits) return not_finite(negative, "1#IND");
        if ((fraction & quiet_bit) != 0) return not_finite(negative, "1#QNAN");
        return not_finite(negative, "1#SNAN");
    }

    decimal_intermediate result{};
    result.finite = true;
    if (biased_exponent == 0 && fraction == 0) {
        result.digits[0] = '0';
        result.digit_count = 1;
        return result;
    }
    result.negative = negative;

    const eighteen_digits scaled = digits_of(biased_exponent, fraction, by_big_number);
    // 17 digits, rounded half up on the 18th; a carry out of the first digit leaves "1".
    std::uint64_t kept = (scaled.digits + 5) / 10;
    int p = scaled.p;
    if (kept == ten_to_17) {
        kept = ten_to_16;
        ++p;
    }
    // Eight digits and nine, two at a time: independent chains of short divisions.
    const std::uint64_t high = kept / 1000000000u;
    const auto low = static_cast<std::uint32_t>(kept % 1000000000u);
    write_eight_digits(static_cast<std::uint32_t>(high), result.digits);
    result.digits[8] = static_cast<char>('0' + low / 100000000u);
    write_eight_digits(low % 100000000u, result.digits + 9);
    int count = 17;
    while (result.digits[count - 1] == '0') --count;
    result.digit_count = count;
    result.decimal_exponent = p;
    return result;
}

std::array<char, 25> render_scientific_field(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased_exponent = static_cast<int>((bits >> significand_bits) & 0x7FF);
    const std::uint64_t fraction = bits & fraction_mask;
    std::array<char, 25> field;
    if (biased_exponent == all_ones_exponent) {
        const decimal_intermediate decimal = decimal_digits(value);
        std::fill(field.begin(), field.end(), '.');
        std::copy(decimal.fixed_text.begin(), decimal.fixed_text.end(), field.begin());
        return field;
    }

    // The 16 digits shown, as an integer, and the exponent of the first: the 17 digits,
    // rounded half up on the 18th, rounded again half up on the 17th. For the 18 digits s
    // that is floor((floor((s + 5) / 10) + 5) / 10) = floor((s + 55) / 100), a carry out of
    // the first digit of either rounding showing as 10^16. Zero shows no sign.
    std::uint64_t shown = 0;
    int q = 0;
    bool negative = false;
    if (biased_exponent != 0 || fraction != 0) {
        bool by_big_number = false;
        const eighteen_digits scaled = digits_of(biased_exponent, fraction, by_big_number);
        shown = (scaled.digits + 55) / 100;
        q = scaled.p - 1;
        if (shown == ten_to_16) {
            shown = ten_to_16 / 10;
            ++q;
        }
        negative = (bits >> 63) != 0;
    }
    const std::uint64_t first = ascii_eight_digits(static_cast<std::uint32_t>(shown / 100000000u));
    const std::uint64_t second = ascii_eight_digits(static_cast<std::uint32_t>(shown % 100000000u));

    // "E+dd" / "E-dd", or "+ddd" / "-ddd" from exponent 100 up.
    const int magnitude = q < 0 ? -q : q;
    const std::uint64_t sign = q < 0 ? '-' : '+';
    const auto digit = [](int d) { return static_cast<std::uint64_t>('0' + d); };
    const std::uint64_t exponent =
        magnitude < 100
            ? 'E' | sign << 8 | digit(magnitude / 10) << 16 | digit(magnitude % 10) << 24
            : sign | digit(magnitude / 100) << 8 | digit(magnitude / 10 % 10) << 16 |
                  digit(magnitude % 10) << 24;

    // Every field has the same layout: three blanks, the sign or a fourth, the first digit,
    // the point, fifteen digits and the four bytes of the exponent. Bytes in memory order,
    // the first in the low bits.
    const std::uint64_t blank = ' ', minus = '-', point = '.';
    const std::uint64_t words[3] = {
        blank * 0x010101u | (negative ? minus : blank) << 24 | (first & 0xFF) << 32 | point << 40 |
            (first >> 8) << 48,
        first >> 24 | second << 40,
        second >> 24 | exponent << 40,
    };
    static_assert(std::endian::native == std::endian::little, "the words' bytes in memory order");
    // Straight into the field, word by word: a copy through a buffer would read the words
    // back in other widths, which the processor cannot forward from the stores.
    for (int i = 0; i < 3; ++i) std::memcpy(field.data() + 8 * i, &words[i], 8);
    field[24] = static_cast<char>(exponent >> 24);
    return field;
}

std::array<char, 5> render_integer_field(std::int32_t value) {
    std::array<char, 5> field;
    // A number that needs more than the five places fills the field with stars: every pass
    // of a long run from 100000 on.
    if (value > 99999 || value < -9999) {
        field.fill('*');
        return field;
    }
    field.fill(' ');
    const bool negative = value < 0;
    std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // The digits from the right end of the field, then the sign, which the test above left
    // room for.
    std::size_t position = field.size();
    do {
        field[--position] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) field[--position] = '-';
    return field;
}
