#include "numbers/number_conversion.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numbers/oracles/conversion_oracle.h"
#include "support/test_numbers.h"

namespace {


constexpr std::uint64_t largest_double_bits = 0x7FEFFFFFFFFFFFFFull;

// ---------------------------------------------------------------------------------------
// Table cases.

struct real_case {
    const char* text;
    std::uint64_t bits;  // expected double bits when failure is 0
    int failure;
};

real_case ok(const char* text, double value) { return {text, bits(value), 0}; }
real_case ok_bits(const char* text, std::uint64_t bits) { return {text, bits, 0}; }
real_case fails(const char* text, int failure) { return {text, 0, failure}; }

TEST(ConvertReal, Table) {
    const real_case cases[] = {
        // Exponent forms.
        ok("1.5+3", 1500.0),
        ok("1.5e3", 1500.0),
        ok("1.5E+3", 1500.0),
        ok("1.5d3", 1500.0),
        ok("1.5D+03", 1500.0),
        ok("1.5e-03", 0.0015),
        ok("2-1", 0.2),
        ok("-.5", -0.5),
        ok("5.", 5.0),
        ok("5.e1", 50.0),
        ok("+7", 7.0),
        ok("0.1", 0.1),
        ok("1e-6", 1e-6),
        ok("000123.4500", 123.45),
        // Signed zeros, whatever the exponent.
        ok_bits("-0", 0x8000000000000000ull),
        ok_bits("-0.0", 0x8000000000000000ull),
        ok_bits("0e9999", 0),
        ok_bits("-0e-9999", 0x8000000000000000ull),
        ok_bits(".0", 0),
        // Underflow is never a failure.
        ok_bits("1e-400", 0),
        ok_bits("-1e-400", 0x8000000000000000ull),
        ok("1e-310", 1e-310),
        ok_bits("4.9406564584124654e-324", 1),
        // Half the smallest subnormal goes to zero (tie), a hair above it does not.
        ok_bits("2.47032822920623272088284e-324", 0),
        ok_bits("2.47032822920623272088285e-324", 1),
        // Largest double, the halfway point above it (a tie: stays), and beyond.
        ok_bits("1.7976931348623157e308", largest_double_bits),
        ok_bits("1.7976931348623158e308", largest_double_bits),
        fails("1.7976931348623159e308", 6102),
        ok_bits("179769313486231580793728e285", largest_double_bits),
        fails("179769313486231580793729e285", 6102),
        // Near the edge the raised 24th digit decides.
        ok_bits("179769313486231580793728499e282", largest_double_bits),
        fails("179769313486231580793728500e282", 6102),
        fails("1e309", 6102),
        fails("1e5201", 6102),
        fails("-1e309", 6102),
        // Exact ties go to the smaller magnitude.
        ok("9007199254740993", 9007199254740992.0),
        ok("9007199254740995", 9007199254740994.0),
        ok("-9007199254740993", -9007199254740992.0),
        ok("9007199254740993.0000001", 9007199254740994.0),
        // 25 and more digits: the 24th is raised by a 25th of 5 or more, the rest only scale.
        ok("1.00000000000000000000000499999", 1.0),
        ok("123456789012345678901234567890", 123456789012345678901235000000.0),
        ok("123456789012345678901234467890", 123456789012345678901234000000.0),
        ok("0.999999999999999999999999599", 1.0),
        ok("999999999999999999999999999e-27", 1.0),
        // Syntax failures.
        fails(".", 6103),
        fails("+", 6103),
        fails("-", 6103),
        fails("", 6103),
        fails("1e", 6103),
        fails("1.5e+", 6103),
        fails("1.2.3", 6103),
        fails("1.5Q3", 6103),
        fails("1.5x", 6103),
        fails("0x10", 6103),
        fails("1 000", 6103),
        fails("e5", 6103),
        fails(".e5", 6103),
        fails("1e5\x1a", 6103),
        fails("\xef\xbb\xbf"
              "1.0",
              6103),
        fails("1.5-", 6103),
        // The valid beginning's range failure wins over the text after it.
        fails("1e9999x", 6102),
        fails("1e400.5", 6102),
        fails("1e-9999x", 6103),
        fails("0e9999x", 6103),
    };
    for (const real_case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const real_conversion result = convert_real(c.text);
        EXPECT_EQ(number_of(result.error), c.failure);
        if (c.failure == 0) {
            EXPECT_EQ(bits(result.value), c.bits) << result.value;
        }
    }
}

TEST(ConvertReal, ExponentSaturatesAndScaleLimits) {
    // The exponent counts as 5201 once beyond 5200; the point and dropped digits then move
    // the scale, and only a scale beyond 5200 is out of range.
    EXPECT_EQ(number_of(convert_real("1e5200").error), 6102);
    EXPECT_EQ(number_of(convert_real("1e99999999999999999999").error), 6102);
    EXPECT_EQ(bits(convert_real("1e-99999999999999999999").value), 0u);
    EXPECT_EQ(bits(convert_real("1e-5200").value), 0u);
    EXPECT_EQ(number_of(convert_real("1e-5200").error), 0);
    const std::string long_zeros = "0." + std::string(250, '0') + "1e+5300";
    EXPECT_EQ(number_of(convert_real(long_zeros).error), 6102);
    const std::string many_zeros = "0." + std::string(256, '0') + "1";
    EXPECT_EQ(many_zeros.size(), 259u);
    EXPECT_EQ(convert_real(many_zeros).value, 1e-257);
    EXPECT_EQ(number_of(convert_real(many_zeros).error), 0);
    const std::string scaled_back = "0." + std::string(250, '0') + "15e251";
    EXPECT_EQ(convert_real(scaled_back).value, 1.5);
    // 300 integer digits after 24 kept: the value is 10^299 times the kept part.
    const std::string long_integer = "1" + std::string(299, '0');
    EXPECT_EQ(convert_real(long_integer).value, 1e299);
}

struct integer_case {
    const char* text;
    std::int32_t value;
    int failure;
};

TEST(ConvertInteger, Table) {
    const integer_case cases[] = {
        {"10", 10, 0},
        {"+10", 10, 0},
        {"-3", -3, 0},
        {"007", 7, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"#", 0, 0},
        {"16#FF", 255, 0},
        {"#ff", 255, 0},
        {"2#1010", 10, 0},
        {"-8#17", -15, 0},
        {"36#zZ", 35 * 36 + 35, 0},
        {"16#7FFFFFFF", 2147483647, 0},
        {"2147483647", 2147483647, 0},
        {"-2147483647", -2147483647, 0},
        {"-2147483648", -2147483647 - 1, 0},
        {"10\x1a", 10, 0},
        {"10\x1a"
         "abc",
         10, 0},
        {"2147483648", 0, 6100},
        {"-2147483649", 0, 6100},
        {"-02147483648", 0, 6100},
        {"+2147483648", 0, 6100},
        {"99999999999999999999", 0, 6100},
        {"16#80000000", 0, 6100},
        {"2#"
         "1111111111111111111111111111111111",
         0, 6100},
        {"10.0", 0, 6101},
        {"1e2", 0, 6101},
        {"1e1", 0, 6101},
        {"1-", 0, 6101},
        {"--1", 0, 6101},
        {"2#102", 0, 6101},
        {"16#1G", 0, 6101},
        {"16#1\x1a", 0, 6101},
        {"16#F#F", 0, 6302},
        {"1#0", 0, 6303},
        {"37#0", 0, 6303},
        {"37#1", 0, 6303},
        {"0#1", 0, 6303},
        {"0037#1", 0, 6303},
    };
    for (const integer_case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const integer_conversion result = convert_integer(c.text);
        EXPECT_EQ(number_of(result.error), c.failure);
        if (c.failure == 0) {
            EXPECT_EQ(result.value, c.value);
        }
    }
}

TEST(ConvertInteger, NulEndsTheNumber) {
    // The decimal part and the based part both end at a NUL.
    EXPECT_EQ(convert_integer(std::string_view("12\0x", 4)).value, 12);
    EXPECT_EQ(number_of(convert_integer(std::string_view("12\0x", 4)).error), 0);
    EXPECT_EQ(convert_integer(std::string_view("16#1f\0#", 7)).value, 31);
    EXPECT_EQ(number_of(convert_integer(std::string_view("16#1f\0#", 7)).error), 0);
}

// ---------------------------------------------------------------------------------------
// Differential test against an exact oracle built on GMP integers.

// The exact oracle of the real conversion is shared with the fuzz targets.
using oracles::oracle_result;
using oracles::written_number;
using exact_oracle = oracles::conversion_oracle;

// Exact decimal digits of the halfway point just above the positive double with these bits:
// digits * 10^exponent.
struct exact_decimal {
    std::string digits;
    long exponent;
};

exact_decimal halfway_above(std::uint64_t bits) {
    const std::uint64_t biased = bits >> 52;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const long grid = biased == 0 ? -1074 : static_cast<long>(biased) - 1075;
    // (2m + 1) * 2^(grid - 1)
    mpz_t v;
    mpz_init_set_ui(v, m);
    mpz_mul_2exp(v, v, 1);
    mpz_add_ui(v, v, 1);
    long exponent = 0;
    if (grid - 1 >= 0) {
        mpz_mul_2exp(v, v, static_cast<unsigned long>(grid - 1));
    } else {
        const unsigned long j = static_cast<unsigned long>(1 - grid);
        mpz_t five;
        mpz_init(five);
        mpz_ui_pow_ui(five, 5, j);
        mpz_mul(v, v, five);
        mpz_clear(five);
        exponent = -static_cast<long>(j);
    }
    std::vector<char> buffer(mpz_sizeinbase(v, 10) + 2);
    mpz_get_str(buffer.data(), 10, v);
    mpz_clear(v);
    return {buffer.data(), exponent};
}

// Writes digits * 10^exponent in one of many equivalent forms.
class text_writer {
  public:
    explicit text_writer(std::mt19937_64& random) : random_(random) {}

    written_number write(std::string digits, long exponent, bool negative) {
        written_number w;
        w.negative = negative;
        const auto pick = [&](unsigned n) { return static_cast<unsigned>(random_() % n); };
        // Where the point goes among the digits, and zeros in front of them.
        const unsigned point_at = pick(static_cast<unsigned>(digits.size()) + 1);
        std::string leading(pick(4) == 0 ? pick(200) : pick(3), '0');
        const bool fraction_zeros = point_at == 0 && pick(2) == 0;
        if (fraction_zeros) {
            w.fraction_digits = leading + digits;
            w.integer_digits = pick(2) == 0 ? "0" : "";
        } else {
            w.integer_digits = leading + digits.substr(0, point_at);
            w.fraction_digits = digits.substr(point_at);
        }
        if (pick(4) == 0) w.fraction_digits += std::string(pick(5), '0');
        w.point = !w.fraction_digits.empty() || pick(2) == 0;
        if (w.integer_digits.empty() && w.fraction_digits.empty()) w.integer_digits = "0";
        if (!w.point) {
            // Without a point the fraction digits join the integer part.
            w.integer_digits += w.fraction_digits;
            w.fraction_digits.clear();
        }
        const long written_exponent = exponent + static_cast<long>(w.fraction_digits.size());
        if (written_exponent != 0 || pick(3) == 0) {
            w.negative_exponent = written_exponent < 0;
            const long magnitude = written_exponent < 0 ? -written_exponent : written_exponent;
            w.exponent_digits =
                std::string(pick(5) == 0 ? pick(4) : 0, '0') + std::to_string(magnitude);
        }
        return w;
    }

    std::string text_of(const written_number& w) {
        const auto pick = [&](unsigned n) { return static_cast<unsigned>(random_() % n); };
        std::string text;
        if (w.negative) {
            text += '-';
        } else if (pick(4) == 0) {
            text += '+';
        }
        text += w.integer_digits;
        if (w.point) text += '.';
        text += w.fraction_digits;
        if (!w.exponent_digits.empty()) {
            static const char* const letters[] = {"E", "e", "D", "d", ""};
            const char* letter = letters[pick(5)];
            text += letter;
            if (w.negative_exponent) {
                text += '-';
            } else if (*letter == '\0' || pick(2) == 0) {
                text += '+';
            }
            text += w.exponent_digits;
        }
        return text;
    }

  private:
    std::mt19937_64& random_;
};

std::string random_digits(std::mt19937_64& random, unsigned count) {
    std::string s;
    for (unsigned i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
    if (!s.empty() && s[0] == '0') s[0] = static_cast<char>('1' + random() % 9);
    return s;
}

// The decimal digits of an exact value cut to `count` digits, optionally raised by one in
// the last place: the numbers just below and just above it.
exact_decimal cut(const exact_decimal& d, unsigned count, bool raise) {
    if (d.digits.size() <= count) return d;
    exact_decimal c{d.digits.substr(0, count),
                    d.exponent + static_cast<long>(d.digits.size() - count)};
    if (raise) {
        int i = static_cast<int>(c.digits.size()) - 1;
        while (i >= 0 && c.digits[static_cast<std::size_t>(i)] == '9')
            c.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            c.digits.insert(c.digits.begin(), '1');
        } else {
            ++c.digits[static_cast<std::size_t>(i)];
        }
    }
    return c;
}

// The regions a conversion gets wrong, each a test of its own so that they run side by side.
enum class region {
    plain,          // 1 to 30 random digits over the whole range
    halfway,        // halfway points of random doubles, exact or cut to 17..30 digits
    subnormal,      // the same for the subnormals
    exact_ties,     // products N * 10^E built to lie exactly halfway
    edges,          // half the smallest subnormal, the smallest normal, the largest double
    wide_exponent,  // 17 to 30 digits near the subnormals, the overflow edge, the scale limit
    carries,        // runs of 9s and of zeros that the 25th digit rounds or carries
    short_texts,    // at most 19 significant digits near the scale of one, as most values
                    // are written, with the halfway points of such numbers among them
};

struct region_run {
    region kind;
    int count;
    const char* name;
};

void PrintTo(const region_run& run, std::ostream* os) { *os << run.name; }

class ConvertRealDifferential : public testing::TestWithParam<region_run> {};

TEST_P(ConvertRealDifferential, AgreesWithExactOracle) {
    const region_run run = GetParam();
    std::mt19937_64 random(20240611 + static_cast<unsigned>(run.kind));
    exact_oracle oracle;
    text_writer writer(random);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    const auto random_in = [&](std::uint64_t low, std::uint64_t high) {
        return low + random() % (high - low + 1);
    };
    std::map<std::uint64_t, exact_decimal> edge_halves;
    const auto near_edge = [&](std::uint64_t bits) {
        auto found = edge_halves.find(bits);
        if (found == edge_halves.end())
            found = edge_halves.emplace(bits, halfway_above(bits)).first;
        const exact_decimal& half = found->second;
        return pick(3) == 0 ? half : cut(half, 17 + pick(14), pick(2) == 0);
    };
    const auto near_halfway = [&](std::uint64_t bits) {
        const exact_decimal half = halfway_above(bits);
        return pick(3) == 0 ? half : cut(half, 17 + pick(14), pick(2) == 0);
    };

    int mismatches = 0;
    int exact_ties = 0, subnormals = 0, overflows = 0;
    for (int iteration = 0; iteration < run.count && mismatches < 20; ++iteration) {
        exact_decimal d;
        switch (run.kind) {
            case region::plain:
                d = {random_digits(random, 1 + pick(30)), static_cast<long>(pick(700)) - 350};
                break;
            case region::halfway:
                if (pick(2) == 0) {
                    d = near_halfway(random_in(1, largest_double_bits - 1));
                } else {
                    // Binades whose halfway points have few digits.
                    d = near_halfway(random_in(0x4290000000000000ull, 0x44E0000000000000ull));
                }
                break;
            case region::subnormal:
                d = near_halfway(random_in(1, 0x000FFFFFFFFFFFFFull));
                break;
            case region::exact_ties: {
                // t * 2^j with t odd of 54 bits: exactly halfway between two doubles. With
                // t = u * 5^E it is N * 10^E for N = u * 2^(j - E).
                const unsigned e = pick(24);
                const std::uint64_t five_e = [&] {
                    std::uint64_t p = 1;
                    for (unsigned i = 0; i < e; ++i) p *= 5;
                    return p;
                }();
                const std::uint64_t low = ((std::uint64_t{1} << 53) + five_e - 1) / five_e;
                const std::uint64_t high = ((std::uint64_t{1} << 54) - 1) / five_e;
                std::uint64_t u = random_in(low, high) | 1;
                if (u > high) u -= 2;
                const unsigned u_bits = 64 - static_cast<unsigned>(std::countl_zero(u));
                const unsigned shift = pick(80 - u_bits);
                unsigned __int128 n = static_cast<unsigned __int128>(u) << shift;
                std::string digits;
                while (n != 0) {
                    digits.insert(digits.begin(),
                                  static_cast<char>('0' + static_cast<int>(n % 10)));
                    n /= 10;
                }
                if (digits.size() > 24) {
                    --iteration;
                    continue;
                }
                d = {digits, static_cast<long>(e)};
                ++exact_ties;
                break;
            }
            case region::edges:
                switch (pick(4)) {
                    case 0:
                        d = near_edge(0);
                        break;
                    case 1:
                        d = near_edge(0x000FFFFFFFFFFFFFull);
                        break;
                    case 2:
                        d = near_edge(largest_double_bits - pick(4));
                        break;
                    default:
                        d = near_edge(random_in(1, 64));
                        break;
                }
                break;
            case region::wide_exponent:
                switch (pick(3)) {
                    case 0:
                        d = {random_digits(random, 17 + pick(14)),
                             -330 - static_cast<long>(pick(30))};
                        break;
                    case 1:
                        d = {random_digits(random, 17 + pick(14)),
                             280 + static_cast<long>(pick(10))};
                        break;
                    default:
                        d = {random_digits(random, 1 + pick(30)),
                             (pick(2) == 0 ? 1 : -1) * (5150 + static_cast<long>(pick(100)))};
                        break;
                }
                break;
            case region::short_texts:
                if (pick(3) == 0) {
                    // Halfway points of doubles of a few digits' binades: 17 to 19 digits
                    // cut or raised, and exact where they are that short.
                    const exact_decimal half =
                        halfway_above(random_in(0x3E00000000000000ull, 0x4400000000000000ull));
                    d = cut(half, 17 + pick(3), pick(2) == 0);
                    if (half.digits.size() <= 19) ++exact_ties;
                } else {
                    d = {random_digits(random, 1 + pick(19)), static_cast<long>(pick(60)) - 40};
                }
                break;
            case region::carries: {
                std::string s(24 + pick(4), '9');
                if (pick(2) == 0)
                    s = "1" + std::string(22 + pick(4), '0') + std::to_string(pick(10));
                d = {s, static_cast<long>(pick(640)) - 330};
                break;
            }
        }
        if (run.kind == region::halfway && d.digits.size() <= 24) {
            // Counted only as a sign that the generator reaches short halfway points.
            ++exact_ties;
        }

        const written_number w = writer.write(d.digits, d.exponent, pick(4) == 0);
        const std::string text = writer.text_of(w);
        const oracle_result expected = oracle.evaluate(w);
        const real_conversion got = convert_real(text);
        if (expected.out_of_range) {
            ++overflows;
        } else if ((expected.bits & 0x7FF0000000000000ull) == 0 &&
                   (expected.bits & 0x000FFFFFFFFFFFFFull) != 0) {
            ++subnormals;
        }
        const bool agree = expected.out_of_range
                               ? number_of(got.error) == 6102
                               : number_of(got.error) == 0 && bits(got.value) == expected.bits;
        if (!agree) {
            ++mismatches;
            ADD_FAILURE() << "text \"" << text << "\": expected "
                          << (expected.out_of_range
                                  ? std::string("6102")
                                  : testing::PrintToString(from_bits(expected.bits)))
                          << " bits " << std::hex << expected.bits << ", got failure " << std::dec
                          << number_of(got.error) << " bits " << std::hex << bits(got.value);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The generator really reached what its region is about.
    switch (run.kind) {
        case region::halfway:
        case region::exact_ties:
            EXPECT_GT(exact_ties, run.count / 20);
            break;
        case region::subnormal:
            EXPECT_GT(subnormals, run.count / 2);
            break;
        case region::edges:
            EXPECT_GT(subnormals, run.count / 4);
            EXPECT_GT(overflows, run.count / 20);
            break;
        case region::wide_exponent:
            EXPECT_GT(subnormals, run.count / 10);
            EXPECT_GT(overflows, run.count / 4);
            break;
        default:
            break;
    }
}

// Over a million texts in all.
INSTANTIATE_TEST_SUITE_P(
    Regions, ConvertRealDifferential,
    testing::Values(region_run{region::plain, 200'000, "plain"},
                    region_run{region::halfway, 250'000, "halfway"},
                    region_run{region::subnormal, 150'000, "subnormal"},
                    region_run{region::exact_ties, 150'000, "exact_ties"},
                    region_run{region::edges, 150'000, "edges"},
                    region_run{region::wide_exponent, 150'000, "wide_exponent"},
                    region_run{region::carries, 100'000, "carries"},
                    region_run{region::short_texts, 300'000, "short_texts"}),
    [](const testing::TestParamInfo<region_run>& info) { return std::string(info.param.name); });

// The longest beginning of `text` that is a number, by a state machine written from the
// grammar: 0 start, 1 sign, 2 integer digits, 3 point after digits, 4 fraction digits,
// 5 point before any digit, 6 exponent letter, 7 exponent sign, 8 exponent digits.
std::size_t longest_number(const std::string& text) {
    const auto next_state = [](int state, char c) {
        const bool digit = c >= '0' && c <= '9';
        const bool sign = c == '+' || c == '-';
        const bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd';
        switch (state) {
            case 0:
                return sign ? 1 : digit ? 2 : c == '.' ? 5 : -1;
            case 1:
                return digit ? 2 : c == '.' ? 5 : -1;
            case 2:
                return digit ? 2 : c == '.' ? 3 : letter ? 6 : sign ? 7 : -1;
            case 3:
            case 4:
                return digit ? 4 : letter ? 6 : sign ? 7 : -1;
            case 5:
                return digit ? 4 : -1;
            case 6:
                return sign ? 7 : digit ? 8 : -1;
            case 7:
            case 8:
                return digit ? 8 : -1;
        }
        return -1;
    };
    std::size_t longest = 0;
    int state = 0;
    for (std::size_t i = 0; i < text.size() && state >= 0; ++i) {
        state = next_state(state, text[i]);
        if (state == 2 || state == 3 || state == 4 || state == 8) longest = i + 1;
    }
    return longest;
}

// Splits a text that is a number into its written parts.
written_number parts_of(const std::string& number) {
    written_number w;
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
        return number.substr(from, i - from);
    };
    if (number[i] == '+' || number[i] == '-') w.negative = number[i++] == '-';
    w.integer_digits = digits();
    if (i < number.size() && number[i] == '.') {
        w.point = true;
        ++i;
        w.fraction_digits = digits();
    }
    if (i < number.size() && std::strchr("EeDd", number[i]) != nullptr) ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
        w.negative_exponent = number[i++] == '-';
    }
    w.exponent_digits = digits();
    return w;
}

// Short random texts over the characters of numbers: the longest valid beginning, and the
// range failure of that beginning reported first.
TEST(ConvertRealSyntax, LongestValidBeginning) {
    const char alphabet[] = "0123456789..eEdD++--x 9";
    std::mt19937_64 random(7);
    exact_oracle oracle;
    for (int iteration = 0; iteration < 200000; ++iteration) {
        std::string text;
        const unsigned length = 1 + random() % 8;
        for (unsigned i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
        SCOPED_TRACE(testing::Message() << '"' << text << '"');

        const std::size_t valid = longest_number(text);
        const real_conversion got = convert_real(text);
        if (valid == 0) {
            ASSERT_EQ(number_of(got.error), 6103);
            continue;
        }
        const oracle_result expected = oracle.evaluate(parts_of(text.substr(0, valid)));
        if (expected.out_of_range) {
            ASSERT_EQ(number_of(got.error), 6102);
        } else if (valid != text.size()) {
            ASSERT_EQ(number_of(got.error), 6103);
        } else {
            ASSERT_EQ(got.error, failure::none);
            ASSERT_EQ(bits(got.value), expected.bits);
        }
    }
}

}  // namespace
