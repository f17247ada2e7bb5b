/*
 * Checks how doubles and 32-bit integers become fixed-width decimal text, first against tables of
 * worked values and then against an exact GMP oracle. decimal_digits is tested for its string of
 * at most 17 digits and its exponent, render_scientific_field for the 25-byte field that shows 16
 * digits after a second rounding. In the last test differential_samples builds over a million bit
 * patterns, and worker threads compare both routines with the oracle on each one. The random
 * generators start from fixed seeds, so a failure comes back on the next run.
 */
#include "numbers/number_rendering.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "numbers/oracles/rendering_oracle.h"
#include "support/random_bits.h"
#include "support/test_numbers.h"

namespace {

// The string is built from the iterator range and holds every byte of the array, so a field needs
// no terminator and one wrong padding byte fails a comparison.
std::string as_string(const std::array<char, 25>& field) { return {field.begin(), field.end()}; }
std::string as_string(const std::array<char, 5>& field) { return {field.begin(), field.end()}; }


struct scientific_case {
    const char* name;
    double value;
    const char* field;  // all 25 bytes
};

TEST(render_scientific_field, worked_values_and_edges) {
    // A minus sign takes the fourth column, and a three-digit exponent drops the E to keep the
    // width at 25. 1/7 shows both roundings: the double is 0.142857142857142849..., its 17 digits
    // are 14285714285714285, and the final 5 lifts the sixteenth digit from 8 to 9. Rounding
    // straight to 16 digits would leave the 8.
    const scientific_case cases[] = {
        {"0.5", 0.5, "    5.000000000000000E-01"},
        {"-1", -1.0, "   -1.000000000000000E+00"},
        {"1/3", 1.0 / 3.0, "    3.333333333333333E-01"},
        {"1/7", 1.0 / 7.0, "    1.428571428571429E-01"},
        {"1e100", 1e100, "    1.000000000000000+100"},
        {"1e-100", 1e-100, "    1.000000000000000-100"},
        {"1e99", 1e99, "    1.000000000000000E+99"},
        {"1e-99", 1e-99, "    1.000000000000000E-99"},
        {"+0", 0.0, "    0.000000000000000E+00"},
        {"-0", -0.0, "    0.000000000000000E+00"},
        {"0.1", 0.1, "    1.000000000000000E-01"},
        {"-0.001", -0.001, "   -1.000000000000000E-03"},
        {"largest double", std::numeric_limits<double>::max(), "    1.797693134862316+308"},
        {"smallest normal", std::numeric_limits<double>::min(), "    2.225073858507201-308"},
        {"smallest subnormal", from_bits(1), "    4.940656458412465-324"},
        {"minus smallest subnormal", -from_bits(1), "   -4.940656458412465-324"},
        {"largest subnormal", from_bits(0x000FFFFFFFFFFFFFu), "    2.225073858507201-308"},
        // The 17th digit is 4 with 5 or more after it: the 17-digit string rounds up to
        // ...5 and that rounds the 16th digit up.
        {"2.9001248530803845", 2.9001248530803845, "    2.900124853080385E+00"},
        {"8.810011305349501", 8.810011305349501, "    8.810011305349502E+00"},
        {"-8.810011305349501", -8.810011305349501, "   -8.810011305349502E+00"},
        {"1 - 2^-53", from_bits(0x3FEFFFFFFFFFFFFFu), "    9.999999999999999E-01"},
        // The double nearest 1e-6 is 9.99999999999999954748e-7: its 17 digits end in 5, and
        // the second rounding carries out of the first digit into the exponent.
        {"1e-6", 1e-6, "    1.000000000000000E-06"},
        {"-1e38", -1e38, "   -1.000000000000000E+38"},
        {"1 + 2^-52", from_bits(0x3FF0000000000001u), "    1.000000000000000E+00"},
        // The largest shown values below the three-digit exponents.
        {"below 1e100", from_bits(std::bit_cast<std::uint64_t>(1e100) - 1),
         "    9.999999999999998E+99"},
        {"below 1e-99", from_bits(std::bit_cast<std::uint64_t>(1e-99) - 1),
         "    9.999999999999998-100"},
        {"-1e-100", -1e-100, "   -1.000000000000000-100"},
        {"123456789", 123456789.0, "    1.234567890000000E+08"},
        {"2^53", 9007199254740992.0, "    9.007199254740992E+15"},
        // The double nearest 1e23 lies below it: 9.99999999999999991611392e22.
        {"1e23", 1e23, "    9.999999999999999E+22"},
        // 1e16 + 2 and its neighbours: exact integers of 17 digits.
        {"10000000000000002", 10000000000000002.0, "    1.000000000000000E+16"},
        {"10000000000000006", 10000000000000006.0, "    1.000000000000001E+16"},
        {"1e300", 1e300, "    1.000000000000000+300"},
        // A subnormal shows the digits of its exact, less precise value.
        {"-2.5e-310", -2.5e-310, "   -2.500000000000017-310"},
        {"+infinity", std::numeric_limits<double>::infinity(), "1#INF...................."},
        {"-infinity", -std::numeric_limits<double>::infinity(), "1#INF...................."},
        {"default NaN", from_bits(0xFFF8000000000000u), "1#IND...................."},
        {"positive default-pattern NaN", from_bits(0x7FF8000000000000u),
         "1#QNAN..................."},
        {"negative quiet NaN with payload", from_bits(0xFFF8000000000001u),
         "1#QNAN..................."},
        {"quiet NaN, all fraction bits", from_bits(0x7FFFFFFFFFFFFFFFu),
         "1#QNAN..................."},
        {"signalling NaN", from_bits(0x7FF0000000000001u), "1#SNAN..................."},
        {"negative signalling NaN", from_bits(0xFFF4000000000000u), "1#SNAN..................."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(as_string(render_scientific_field(c.value)), c.field);
    }
}

struct digits_case {
    const char* name;
    double value;
    bool negative;
    // Trailing zeros are dropped, so 1 is the single digit "1".
    const char* digits;
    // The point stands before the first digit, value = 0.digits * 10^exponent, so 0.5 has exponent
    // 0 and 1 has exponent 1.
    int exponent;
};

TEST(decimal_digits, digit_string_and_exponent) {
    // These digits come before the rounding to 16. 1e99 is 99999999999999997 with exponent 99
    // here, that is 9.9999999999999997E+98, while its field carries to 1.000000000000000E+99.
    const digits_case cases[] = {
        {"0.5", 0.5, false, "5", 0},
        {"-1", -1.0, true, "1", 1},
        {"-0", -0.0, false, "0", 0},
        {"1/7", 1.0 / 7.0, false, "14285714285714285", 0},
        {"1/3", 1.0 / 3.0, false, "33333333333333331", 0},
        {"0.1", 0.1, false, "10000000000000001", 0},
        {"1e99 rounds up to 17 nines then 7", 1e99, false, "99999999999999997", 99},
        {"1 - 2^-53", from_bits(0x3FEFFFFFFFFFFFFFu), false, "99999999999999989", 0},
        {"2^-1074", from_bits(1), false, "49406564584124654", -323},
        // Exact ties: 18 significant digits, the last a 5, round up.
        {"1000000000000000.25", 1000000000000000.25, false, "10000000000000003", 16},
        {"1000000000000000.75", 1000000000000000.75, false, "10000000000000008", 16},
        {"-999999999999999.875", -999999999999999.875, true, "99999999999999988", 15},
        // Just below a power of ten by less than half a unit in the 17th digit: the carry
        // leaves the single digit "1" and raises the exponent (fast and big paths).
        {"1e-14", 1e-14, false, "1", -13},
        {"1e98", 1e98, false, "1", 99},
        {"1e23", 1e23, false, "99999999999999992", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const decimal_intermediate d = decimal_digits(c.value);
        EXPECT_TRUE(d.finite);
        EXPECT_EQ(d.negative, c.negative);
        EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.digit_count)), c.digits);
        EXPECT_EQ(d.decimal_exponent, c.exponent);
    }
}

TEST(decimal_digits, the_big_number_path_is_left_for_values_next_to_an_integer) {
    // Outside the range of the exact 128-bit product the truncated power of ten decides a
    // scaling unless the scaled value lies within about 2^-64 of an integer; the integers
    // themselves go to an exact 128-bit quotient. Random bit patterns, mostly far outside
    // that range, should next to never need the big number.
    std::uint64_t state = 99;
    int by_big_number = 0;
    int outside_product_range = 0;
    for (int i = 0; i < 100000; ++i) {
        // SplitMix64 written out: a fixed odd step and three mixing rounds vary all 64 bits, which
        // spreads the exponent field evenly over the binades.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        const double value = from_bits(z);
        if (!std::isfinite(value)) continue;
        // Zero needs its own test, since it is below 1e-15 and would otherwise count as outside.
        if (value != 0 && (std::abs(value) < 1e-15 || std::abs(value) >= 1e19))
            ++outside_product_range;
        // Reset for each value, so that a flag set by an earlier one cannot be counted again.
        bool exact = false;
        decimal_digits(value, exact);
        by_big_number += exact ? 1 : 0;
    }
    // Keeps the next check from passing on too few hard values. The range from 1e-15 to 1e19 spans
    // about 113 of the 2048 exponent values, so some 94000 of the patterns should fall outside it.
    EXPECT_GT(outside_product_range, 90000);
    EXPECT_LT(by_big_number, 5);
}

TEST(decimal_digits, non_finite_keeps_the_sign_bit) {
    // Written as bit patterns because sign and fraction choose the text: 0xFFF8000000000000 is
    // 1#IND, but the same fraction with a clear sign is 1#QNAN. Both infinities read 1#INF, so
    // only the negative flag tells them apart.
    const struct {
        std::uint64_t bits;
        bool negative;
        const char* text;
    } cases[] = {
        {0x7FF0000000000000u, false, "1#INF"},  {0xFFF0000000000000u, true, "1#INF"},
        {0xFFF8000000000000u, true, "1#IND"},   {0x7FF8000000000000u, false, "1#QNAN"},
        {0x7FF0000000000001u, false, "1#SNAN"}, {0xFFF7FFFFFFFFFFFFu, true, "1#SNAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const decimal_intermediate d = decimal_digits(from_bits(c.bits));
        EXPECT_FALSE(d.finite);
        EXPECT_EQ(d.negative, c.negative);
        EXPECT_EQ(d.fixed_text, c.text);
    }
}

TEST(render_integer_field, widths_signs_and_overflow) {
    // Numbers are right-justified in five columns, and the sign uses one of them: -9999 just fits,
    // while -10000 needs six and becomes asterisks, as 100000 does.
    const struct {
        std::int32_t value;
        const char* field;
    } cases[] = {
        {1, "    1"},          {0, "    0"},
        {-5, "   -5"},         {12345, "12345"},
        {99999, "99999"},      {100000, "*****"},
        {2147483647, "*****"}, {-9999, "-9999"},
        {-10000, "*****"},     {-2147483647 - 1, "*****"},
        {10, "   10"},         {-1, "   -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(as_string(render_integer_field(c.value)), c.field);
    }
}

// Returns raw bit patterns so that NaNs and signed zeros stay distinct. The oracle only helps to
// place samples near decimal boundaries here; it judges nothing yet.
std::vector<std::uint64_t> differential_samples(const oracles::rendering_oracle& oracle) {
    std::vector<std::uint64_t> samples;
    std::uint64_t state = 20240611;
    const std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;
    // Every binade, the non-finite one included, with random fractions and both signs,
    // plus the fraction extremes.
    for (std::uint64_t biased = 0; biased <= 0x7FF; ++biased) {
        for (int i = 0; i < 500; ++i) {
            // One draw gives both the sign, from bit 63, and the fraction, from the low 52 bits.
            const std::uint64_t r = splitmix64(state);
            samples.push_back((r & (std::uint64_t{1} << 63)) | (biased << 52) |
                              (r & fraction_mask));
        }
        // With exponent field 0 these include zero and the smallest and largest subnormals; with
        // 0x7FF they include infinity and both quiet and signalling NaNs.
        for (std::uint64_t fraction : {std::uint64_t{0}, std::uint64_t{1}, fraction_mask,
                                       fraction_mask - 1, fraction_mask >> 1}) {
            samples.push_back((biased << 52) | fraction);
            samples.push_back((std::uint64_t{1} << 63) | (biased << 52) | fraction);
        }
    }
    // Exact ties: m / 2^z with m odd has the expansion m * 5^z / 10^z; where that has 18
    // digits its last is 5.
    std::uint64_t five_to_z = 25;
    // Only these z can give 18 digits. For z = 1, m would have to reach 2 * 10^16, beyond 53 bits,
    // and 5^26 alone already has 19 digits.
    for (int z = 2; z <= 25; ++z, five_to_z *= 5) {
        // low and high bound m so that m * 5^z lies from 10^17 to 10^18 - 1, and m still fits in
        // 53 bits.
        const std::uint64_t low = (100000000000000000u + five_to_z - 1) / five_to_z;
        const std::uint64_t high =
            std::min((1000000000000000000u - 1) / five_to_z, (std::uint64_t{1} << 53) - 1);
        if (low > high) continue;
        for (int i = 0; i < 2000; ++i) {
            // An odd m times a power of five ends in 5, which makes the tie. Setting the low bit
            // can step past high: for z = 24 high is 16, and 16 becomes 17, whose product has 19
            // digits, so the next line drops it.
            const std::uint64_t m = (low + splitmix64(state) % (high - low + 1)) | 1u;
            if (m > high) continue;
            const int width = std::bit_width(m);
            // Moves the leading bit of m to bit 52 and lowers the exponent to match. For m = 3 and
            // z = 25 the shift is 51 and biased is 1075 - 25 - 51 = 999, which encodes 1.5 * 2^-24
            // = 3 / 2^25. The mask below then removes the implicit leading bit.
            const std::uint64_t significand = m << (53 - width);
            const std::uint64_t biased = static_cast<std::uint64_t>(1075 - z - (53 - width));
            samples.push_back((biased << 52) | (significand & fraction_mask));
        }
    }
    // Around decimal boundaries: powers of ten, and 18-digit decimals that sit on a
    // 17- or 16-digit rounding step or a run of nines, with the doubles on either side.
    std::vector<std::pair<std::uint64_t, int>> targets;
    // A target (digits18, p) means digits18 * 10^(p - 18), so these are the powers 10^(p - 1).
    for (int p = -323; p <= 309; ++p) targets.emplace_back(100000000000000000u, p);
    // The 17th and 18th digits of a target. 45 and 49 round the 17th digit up to 5, which then
    // raises the 16th; 95 and 99 carry out of the 17th.
    const std::uint64_t endings[] = {45, 50, 49, 95, 99, 0, 5, 55};
    for (int i = 0; i < 40000; ++i) {
        std::uint64_t prefix = 1000000000000000u + splitmix64(state) % 9000000000000000u;
        // Since 8 divides 16, this prefix always meets the ending 45: the 17 digits become sixteen
        // nines and a 5, and the second rounding carries through to 1 and the next exponent.
        if (i % 16 == 0) prefix = 9999999999999999u;
        if (i % 16 == 1) prefix = 9999999999999990u + splitmix64(state) % 10;
        const int p = -323 + static_cast<int>(splitmix64(state) % 633);
        targets.emplace_back(prefix * 100 + endings[i % 8], p);
    }
    for (const auto& [digits18, p] : targets) {
        const std::uint64_t bits = oracle.double_at_or_below(digits18, p);
        // Zero stands for a target outside the finite range, or one below the smallest subnormal,
        // as 10^-324 is.
        if (bits == 0) continue;
        const std::uint64_t sign = (splitmix64(state) & 1) << 63;
        // Adjacent bit patterns of one sign are adjacent doubles, even across binades, so this
        // covers two below and two above the double found.
        for (std::uint64_t offset = 0; offset <= 4; ++offset) {
            const std::uint64_t neighbour = bits + offset - 2;
            // The first condition rejects a neighbour that wrapped below zero, the second stops
            // before infinity.
            if (bits + offset >= 2 && (neighbour >> 52) < 0x7FF)
                samples.push_back(sign | neighbour);
        }
    }
    return samples;
}

struct mismatch {
    std::uint64_t bits;
    std::string expected, actual;
};

TEST(render_scientific_field, agrees_with_exact_oracle_over_all_binades) {
    const oracles::rendering_oracle oracle;
    const std::vector<std::uint64_t> samples = differential_samples(oracle);
    std::cout << "comparing " << samples.size() << " doubles\n";

    // hardware_concurrency may return 0, which would leave no workers and compare nothing.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // Sized before any thread starts, with one list per worker, so the workers can append without
    // a lock.
    std::vector<std::vector<mismatch>> found(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while earlier workers run; the rest
        // is shared by reference and outlives them until the joins.
        workers.emplace_back([&, t] {
            std::string digits;
            int exponent = 0;
            // Striding by the thread count visits each sample once and gives every worker a mix of
            // binades.
            for (std::size_t i = t; i < samples.size(); i += threads) {
                const std::uint64_t bits = samples[i];
                const std::string expected = oracle.field(bits, digits, exponent);
                std::string actual = as_string(render_scientific_field(from_bits(bits)));
                const decimal_intermediate d = decimal_digits(from_bits(bits));
                // For infinities and NaNs the oracle puts the text in digits and leaves exponent
                // alone, so only the field is compared.
                if (d.finite) {
                    const std::string got(d.digits, static_cast<std::size_t>(d.digit_count));
                    if (got != digits || d.decimal_exponent != exponent) {
                        // The suffix makes actual differ from expected even when the 25 bytes
                        // agree, so the one test below catches wrong digits too.
                        actual += " digits " + got + " p " + std::to_string(d.decimal_exponent);
                    }
                }
                // At most ten per worker are kept, which bounds the output when a change breaks
                // many values.
                if (actual != expected && found[t].size() < 10) {
                    found[t].push_back({bits, expected, actual});
                }
            }
        });
    }
    // All workers must finish before the lists are read, and failures are then reported from this
    // thread alone.
    for (auto& w : workers) w.join();
    for (const auto& list : found) {
        for (const auto& m : list) {
            ADD_FAILURE() << std::hex << "bits 0x" << m.bits << "\n  expected [" << m.expected
                          << "]\n  actual   [" << m.actual << "]";
        }
    }
}

}  // namespace
