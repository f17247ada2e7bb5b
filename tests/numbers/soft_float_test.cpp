// The integer arithmetic of the software core: its operand rules and roundings on cases
// worked by hand, the double form of `ext` against the integer arithmetic, and (on x86-64)
// every operation and the store against the x87 unit itself over millions of operands.

#include "numbers/soft_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numbers/soft_ext.h"
#include "support/test_numbers.h"

namespace {

using namespace soft_core;

soft_value sv(double v) { return from_double(v); }

enum class op { add, subtract, multiply, divide };
const char* const op_names[] = {"+", "-", "*", "/"};

soft_value apply(op o, const soft_value& a, const soft_value& b, int precision, unsigned& flags) {
    switch (o) {
        case op::add:
            return add(a, b, precision, flags);
        case op::subtract:
            return subtract(a, b, precision, flags);
        case op::multiply:
            return multiply(a, b, precision, flags);
        case op::divide:
            return divide(a, b, precision, flags);
    }
    return {};
}

// Cases whose double result and flags follow from the operand rules and the roundings.
TEST(SoftFloat, OperandRulesAndRoundings) {
    const double inf = INFINITY;
    struct {
        op o;
        double a, b;
        double expected;  // the result stored to double; NaN for a NaN
        unsigned flags;
    } const cases[] = {
        {op::divide, 0.0, 0.0, NAN, invalid_flag},
        {op::divide, -0.0, 0.0, NAN, invalid_flag},
        {op::divide, 1.5, 0.0, inf, divide_by_zero_flag},
        {op::divide, -1.5, 0.0, -inf, divide_by_zero_flag},
        {op::divide, 1.5, -0.0, -inf, divide_by_zero_flag},
        {op::divide, inf, 0.0, inf, 0},
        {op::divide, inf, inf, NAN, invalid_flag},
        {op::divide, 0.0, -3.0, -0.0, 0},
        {op::subtract, inf, inf, NAN, invalid_flag},
        {op::add, -inf, inf, NAN, invalid_flag},
        {op::add, inf, inf, inf, 0},
        {op::multiply, 0.0, inf, NAN, invalid_flag},
        {op::multiply, -inf, 0.0, NAN, invalid_flag},
        {op::multiply, -inf, 2.0, -inf, 0},
        {op::multiply, -0.0, 5.0, -0.0, 0},
        // Signs of zero rounding to nearest: x - x and -0 + 0 are +0, -0 - 0 is -0.
        {op::subtract, 3.25, 3.25, 0.0, 0},
        {op::add, -0.0, 0.0, 0.0, 0},
        {op::subtract, -0.0, 0.0, -0.0, 0},
        // Ties to even: 1 + 2^-53 stays 1, (1 + 2^-52) + 2^-53 goes up.
        {op::add, 1.0, 0x1p-53, 1.0, 0},
        {op::add, 1.0 + 0x1p-52, 0x1p-53, 1.0 + 0x1p-51, 0},
        // Just above a tie: the sticky bit of a far smaller operand decides.
        {op::add, 1.0, 0x1p-53 + 0x1p-105, 1.0 + 0x1p-52, 0},
        {op::subtract, 1.0, 0x1p-54 + 0x1p-106, 1.0 - 0x1p-53, 0},
        // The wide exponent: 10^200 * 10^200 is no overflow until it is stored.
        {op::multiply, 1e200, 1e200, inf, overflow_flag},
        // The quotient rounds first to 53 bits, to a tie of the subnormal grid, then to even
        // on the store; a single rounding would give ...48dp-1022.
        {op::divide, -0x1.cc0e95fb3da30p-918, 0x1.ee52bda82b5e6p+104, -0x0.ee4114044948cp-1022, 0},
        // Below half the smallest subnormal: zero; just above it: the smallest subnormal.
        {op::multiply, 0x1p-600, 0x1p-476, 0.0, 0},
        {op::multiply, 0x1.0000000000001p-600, 0x1p-475, 0x1p-1074, 0},
        {op::multiply, 0x1p-600, 0x1p-475, 0.0, 0},
        {op::multiply, 0x1.8p-599, 0x1p-475, 0x1p-1073, 0},  // 1.5 units: to even
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.a << op_names[int(c.o)] << c.b);
        unsigned flags = 0;
        const soft_value r = apply(c.o, sv(c.a), sv(c.b), double_precision, flags);
        const double stored = to_double(r, flags);
        EXPECT_EQ(flags, c.flags);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(r.kind, value_class::not_a_number);
        } else {
            EXPECT_EQ(bits(stored), bits(c.expected)) << std::hexfloat << stored;
        }
    }
}

TEST(SoftFloat, StoreRoundsToTheDoubleGrid) {
    // 64-bit significands rounded to double: to 53 bits in the normal range, to the grid of
    // 2^-1074 below it, and overflowing where the rounding reaches 2^1024.
    struct {
        soft_value v;
        double expected;
        unsigned flags;
    } const cases[] = {
        {{value_class::finite, false, 0, 0x8000000000000400}, 1.0, 0},  // tie, to even
        {{value_class::finite, false, 0, 0x8000000000000C00}, 1.0 + 0x1p-51, 0},
        {{value_class::finite, false, 0, 0x8000000000000401}, 1.0 + 0x1p-52, 0},
        {{value_class::finite, true, 1023, 0xFFFFFFFFFFFFFBFF}, -DBL_MAX, 0},
        {{value_class::finite, true, 1023, 0xFFFFFFFFFFFFFC00}, -INFINITY, overflow_flag},
        {{value_class::finite, false, 1024, 0x8000000000000000}, INFINITY, overflow_flag},
        {{value_class::finite, false, -1023, 0xFFFFFFFFFFFFF800}, 0x1p-1022, 0},
        {{value_class::finite, false, -1023, 0xFFFFFFFFFFFFF7FF}, 0x0.fffffffffffffp-1022, 0},
        {{value_class::finite, false, -1075, 0x8000000000000000}, 0.0, 0},
        {{value_class::finite, false, -1075, 0x8000000000000001}, 0x1p-1074, 0},
        {{value_class::finite, false, -1074, 0xC000000000000000}, 0x1p-1073, 0},
        {{value_class::finite, false, -1100, 0xC000000000000000}, 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.v.significand << " p" << std::dec << c.v.exponent);
        unsigned flags = 0;
        EXPECT_EQ(bits(to_double(c.v, flags)), bits(c.expected));
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(SoftFloat, RoundPackOnEachGrid) {
    // The one rounding routine at the widths and grids its callers use: ties to even, the
    // carry into the next binade, the lowest place of the subnormals and of the integers
    // (where a value may round to zero), and overflow past the grid's highest exponent.
    using u128 = unsigned __int128;
    const u128 top64 = u128{1} << 63;
    const rounding_grid at53 = expression_grid(double_precision);
    const rounding_grid at64 = expression_grid(extended_precision);
    struct {
        const char* name;
        rounding_grid grid;
        u128 magnitude;
        int place_of_bit0;
        soft_value expected;
        unsigned flags;
    } const cases[] = {
        {"64: tie to even, down", at64, (top64 << 1) | 1, -1, {value_class::finite, false, 63, top64}, 0},
        {"64: tie to even, up", at64, (top64 << 1) | 3, -1,
         {value_class::finite, false, 63, top64 | 2}, 0},
        {"64: carry to the next binade", at64, (~u128{0}) >> 63, -1,
         {value_class::finite, false, 64, top64}, 0},
        {"53: tie to even, down", at53, (u128{1} << 53) | 1, 0,
         {value_class::finite, false, 53, top64}, 0},
        {"53: tie to even, up", at53, (u128{1} << 53) | 3, 0,
         {value_class::finite, false, 53, top64 | (std::uint64_t{1} << 12)}, 0},
        {"53: a sticky bit above the tie", at53, (u128{1} << 54) | 3, -1,
         {value_class::finite, false, 53, top64 | (std::uint64_t{1} << 11)}, 0},
        {"widest exponent", at64, 1, widest_exponent, {value_class::finite, false, widest_exponent, top64}, 0},
        {"past the widest exponent", at53, 3, widest_exponent, {value_class::infinite, false, 0, 0},
         overflow_flag},
        {"double: half the smallest subnormal, to even (zero)", double_grid, 1, -1075,
         {value_class::zero, false, 0, 0}, 0},
        {"double: above half the smallest subnormal", double_grid, 3, -1076,
         {value_class::finite, false, -1074, top64}, 0},
        {"double: 1.5 subnormal units, to even", double_grid, 3, -1075,
         {value_class::finite, false, -1073, top64}, 0},
        {"double: the largest subnormal rounds up to the smallest normal", double_grid,
         (u128{1} << 54) - 1, -1076, {value_class::finite, false, -1022, top64}, 0},
        {"double: far below the grid", double_grid, ~u128{0}, -1300, {value_class::zero, false, 0, 0}, 0},
        {"double: past the largest double", double_grid, (u128{1} << 54) - 1, 970,
         {value_class::infinite, false, 0, 0}, overflow_flag},
        {"integer: 2.5 to even", integer_grid, 5, -1, {value_class::finite, false, 1, top64}, 0},
        {"integer: 3.5 to even", integer_grid, 7, -1, {value_class::finite, false, 2, top64}, 0},
        {"integer: one half to zero", integer_grid, 1, -1, {value_class::zero, false, 0, 0}, 0},
        {"integer: just above one half", integer_grid, (u128{1} << 100) + 1, -101,
         {value_class::finite, false, 0, top64}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool negative : {false, true}) {
            unsigned flags = 0;
            soft_value expected = c.expected;
            expected.negative = negative;
            EXPECT_EQ(round_pack(negative, c.magnitude, c.place_of_bit0, c.grid, flags), expected);
            EXPECT_EQ(flags, c.flags);
        }
    }
    // round_to_integer leaves through the same routine: -2.5 to -2, 0.25 to +0 and -0.25 to -0.
    EXPECT_EQ(round_to_integer(sv(-2.5)), sv(-2.0));
    EXPECT_EQ(round_to_integer(sv(0.25)), sv(0.0));
    EXPECT_EQ(round_to_integer(sv(-0.25)), sv(-0.0));
    EXPECT_EQ(round_to_integer(sv(0x1p70)), sv(0x1p70));
}

// A double of random bits, with exponents drawn so that results land near every edge: the
// overflow threshold, the subnormal range and zero.
double random_double(std::uint64_t& state) {
    const std::uint64_t r = splitmix64(state);
    switch (r & 7) {
        case 0:
            return std::bit_cast<double>(splitmix64(state));  // anything, NaN and infinity too
        case 1:
            return (r & 8) ? 0.0 : -0.0;
        case 2: {  // few significant bits: exact results and ties
            const double small = static_cast<double>((splitmix64(state) >> 37) | 1);
            return std::ldexp(small, static_cast<int>((r >> 8) % 2100) - 1100);
        }
        default: {
            const std::uint64_t fraction = splitmix64(state) & ((std::uint64_t{1} << 52) - 1);
            const std::uint64_t exponent = (r >> 8) % 2047;
            return std::bit_cast<double>(((r >> 63) << 63) | (exponent << 52) | fraction);
        }
    }
}

// Pairs whose results fall near an edge: product or quotient near 2^1024 or 2^-1022, nearly
// equal operands for cancellation, and an operand at half a unit of the other for ties.
void random_pair(std::uint64_t& state, op o, double& a, double& b) {
    a = random_double(state);
    b = random_double(state);
    const std::uint64_t r = splitmix64(state);
    if (!std::isfinite(a) || a == 0 || !std::isfinite(b) || (r & 3) == 0) return;
    int ea, eb;
    std::frexp(a, &ea);
    const double b_significand = std::frexp(b, &eb);  // in [1/2, 1)
    const int edge = (r & 4) ? 1024 : -1022;
    const int jitter = static_cast<int>((r >> 8) % 3) - 1;
    switch (o) {
        case op::multiply:
            b = std::ldexp(b_significand, edge - ea + jitter);
            break;
        case op::divide:
            b = std::ldexp(b_significand, ea - edge + jitter);
            break;
        default:
            if (r & 8)
                b = std::nextafter(a, 0.0) * ((r & 16) ? 1 : -1);  // cancellation
            else
                b = std::ldexp(std::copysign(1.0, b), ea - 54);  // half a unit of a: a tie
            break;
    }
    if (!std::isfinite(b)) b = 1.5;
}

// The double form of `ext` gives the integer arithmetic's result whenever no exception is
// raised (those end the run, and are tested with the core's faults).
TEST(SoftFloat, DoubleFormAgreesWithTheIntegerArithmetic) {
    std::uint64_t state = 16;
    long compared = 0, through_double_form = 0;
    for (int k = 0; k < 1000000; ++k) {
        const op o = static_cast<op>(k & 3);
        double a, b;
        random_pair(state, o, a, b);
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        unsigned flags = 0;
        const soft_value expected = apply(o, sv(a), sv(b), double_precision, flags);
        if (flags != 0) continue;
        const ext x = a, y = b;
        const ext r = o == op::add        ? x + y
                      : o == op::subtract ? x - y
                      : o == op::multiply ? x * y
                                          : x / y;
        const soft_value got = r.value();
        ASSERT_EQ(got, expected) << std::hexfloat << a << op_names[k & 3] << b;
        ++compared;
        // A result of the double range must come back in the double form.
        if (is_double_of_normal_range(expected)) {
            ASSERT_TRUE(r.in_double_form()) << std::hexfloat << a << op_names[k & 3] << b;
            ++through_double_form;
        }
    }
    EXPECT_GT(compared, 900000);
    EXPECT_GT(through_double_form, compared / 2);
}

#if defined(__x86_64__)

// The x87 unit with every exception masked, so that results and flags can be read.
constexpr unsigned short masked_53 = 0x027F, masked_64 = 0x037F;

void load_control_word(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}
unsigned short x87_flags() {
    unsigned short status;
    asm volatile("fnstsw %0" : "=am"(status)::"memory");
    return status & (invalid_flag | divide_by_zero_flag | overflow_flag);
}

long double x87_apply(op o, long double a, long double b) {
    volatile long double va = a, vb = b, r;
    switch (o) {
        case op::add:
            r = va + vb;
            break;
        case op::subtract:
            r = va - vb;
            break;
        case op::multiply:
            r = va * vb;
            break;
        case op::divide:
            r = va / vb;
            break;
    }
    return r;
}

// An operand with a full 64-bit significand, as the power term is, and an exponent that may
// lie beyond the double range.
soft_value random_wide(std::uint64_t& state) {
    const std::uint64_t r = splitmix64(state);
    return {value_class::finite, (r & 1) != 0, static_cast<int>((r >> 8) % 5000) - 2500,
            splitmix64(state) | (std::uint64_t{1} << 63)};
}

TEST(SoftFloatAgainstX87, EveryOperationToTheBitWithItsFlags) {
    std::uint64_t state = 87;
    long operations = 0;
    long raised = 0;
    for (const int precision : {double_precision, extended_precision}) {
        const int count = precision == double_precision ? 1200000 : 400000;
        for (int k = 0; k < count; ++k) {
            const op o = static_cast<op>(k & 3);
            soft_value a, b;
            if ((k & 12) == 12 || precision == extended_precision) {
                // 64-bit operands, one of them scaled into the other's range now and then.
                a = random_wide(state);
                b = random_wide(state);
                if (k & 16) b.exponent = a.exponent + static_cast<int>(k % 131) - 65;
            } else {
                double x, y;
                random_pair(state, o, x, y);
                a = sv(x);
                b = sv(y);
            }
            unsigned flags = 0;
            const soft_value expected = apply(o, a, b, precision, flags);
            load_control_word(precision == double_precision ? masked_53 : masked_64);
            const soft_value got = from_x87(x87_apply(o, to_x87(a), to_x87(b)));
            const unsigned unit_flags = x87_flags();
            load_control_word(masked_64);
            ASSERT_EQ(got, expected)
                << std::hexfloat << k << ": " << a.significand << "p" << a.exponent
                << op_names[k & 3] << b.significand << "p" << b.exponent;
            ASSERT_EQ(unit_flags, flags) << k;
            ++operations;
            if (flags != 0) ++raised;
        }
    }
    RecordProperty("operations", std::to_string(operations));
    EXPECT_GT(raised, 1000);  // the exceptions were reached, not only ordinary results
}

TEST(SoftFloatAgainstX87, StoreToDoubleToTheBitWithItsOverflow) {
    std::uint64_t state = 64;
    long stores = 0, subnormal = 0, overflowed = 0;
    for (int k = 0; k < 400000; ++k) {
        soft_value v = random_wide(state);
        const std::uint64_t r = splitmix64(state);
        // Around the two edges of the double range, 53-bit or 64-bit significands.
        v.exponent = (r & 1) ? 1020 + static_cast<int>((r >> 8) % 6)
                             : -1080 + static_cast<int>((r >> 8) % 64);
        if (r & 2) v.significand &= ~std::uint64_t{0x7FF};
        if ((r & 12) == 12) v.significand = (v.significand & ~std::uint64_t{0xFFFFF}) | 0x80000;
        unsigned flags = 0;
        const double expected = to_double(v, flags);
        load_control_word(masked_53);
        volatile long double x = to_x87(v);
        volatile double stored = x;
        const unsigned unit_flags = x87_flags();
        load_control_word(masked_64);
        ASSERT_EQ(bits(stored), bits(expected))
            << std::hex << v.significand << " p" << std::dec << v.exponent;
        ASSERT_EQ(unit_flags, flags);
        ++stores;
        if (expected != 0 && std::fabs(expected) < DBL_MIN) ++subnormal;
        if (flags != 0) ++overflowed;
    }
    EXPECT_GT(subnormal, 10000);
    EXPECT_GT(overflowed, 10000);
    RecordProperty("stores", std::to_string(stores));
}

#endif

}  // namespace
