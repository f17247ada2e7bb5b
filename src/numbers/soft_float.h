#pragma once
// Binary floating-point arithmetic in integers, for machines without the x87 unit: a value
// with a significand of up to 64 bits and an exponent far wider than the core's values need,
// each operation correctly rounded (to nearest, ties to even) to the significand width asked
// for. With 53 bits this is the core's arithmetic: double precision with the wide exponent
// of an expression. With 64 bits it is the power term's.
//
// An operation never ends the run: it returns the default result (infinity, a NaN) and
// raises the flags of the exceptions the x87 unit would raise for it, so that the caller
// decides what a raised flag means.

#include <cstdint>

namespace soft_core {

enum class value_class : std::uint8_t { zero, finite, infinite, not_a_number };

struct soft_value {
    value_class kind = value_class::zero;
    bool negative = false;
    // Finite values only: the magnitude is significand * 2^(exponent - 63), with bit 63 of
    // the significand set, so that it lies in [2^exponent, 2^(exponent + 1)).
    std::int32_t exponent = 0;
    std::uint64_t significand = 0;

    bool operator==(const soft_value&) const = default;
};

// Exceptions an operation raised (the bits of the x87 status word, for easy comparison).
enum exception_flag : unsigned {
    invalid_flag = 0x01,
    divide_by_zero_flag = 0x04,
    overflow_flag = 0x08,
};

inline constexpr int double_precision = 53;
inline constexpr int extended_precision = 64;
// The exponent range of the 80-bit format: a result beyond it overflows even inside an
// expression. No value formed from doubles by the core's few operations comes near it.
inline constexpr int widest_exponent = 16383;

// Where a result is rounded to: `precision` significant bits (53 or 64), no bit below the
// place of 2^lowest_place (the subnormal grid of a double, the units of an integer; far
// below any value for the operations, whose exponent is the wide one), and an exponent of
// at most highest_exponent, beyond which the result overflows.
struct rounding_grid {
    int precision;
    int lowest_place;
    int highest_exponent;
};

// The rounding of every operation and conversion: magnitude * 2^place_of_bit0 (with its
// sign) rounded to the grid, to nearest with ties to even, and packed as a value. Zero
// gives the zero of that sign, and so does a magnitude that rounds to nothing; beyond
// highest_exponent it raises overflow and is infinity. A sticky bit standing for lost lower
// bits may be or-ed into bit 0 of the magnitude when that lies at least two places below
// the last place kept.
soft_value round_pack(bool negative, unsigned __int128 magnitude, int place_of_bit0,
                      const rounding_grid& grid, unsigned& flags);

// The grids of the expression arithmetic at a precision, of a stored double and of the
// integers of the 64-bit format.
constexpr rounding_grid expression_grid(int precision) {
    return {precision, -(1 << 30), widest_exponent};
}
inline constexpr rounding_grid double_grid{double_precision, -1074, 1023};
inline constexpr rounding_grid integer_grid{extended_precision, 0, widest_exponent};

soft_value from_double(double value);
soft_value negate(soft_value value);
soft_value add(const soft_value& a, const soft_value& b, int precision, unsigned& flags);
soft_value subtract(const soft_value& a, const soft_value& b, int precision, unsigned& flags);
soft_value multiply(const soft_value& a, const soft_value& b, int precision, unsigned& flags);
// Finite by zero raises division by zero; 0/0 and infinity/infinity raise invalid.
soft_value divide(const soft_value& a, const soft_value& b, int precision, unsigned& flags);
// Rounds the value to its nearest integer, ties to even (exact).
soft_value round_to_integer(const soft_value& value);
// Multiplies by 2^n (exact).
soft_value scale(soft_value value, int n);

// The value rounded to double: to 53 bits in the normal range, to the grid of 2^-1074
// below it, each to nearest with ties to even. A result beyond the largest double raises
// overflow and is infinity.
double to_double(const soft_value& value, unsigned& flags);

// True when the value is exactly a double of the normal range or zero, so that double
// arithmetic on it rounds as the model does.
bool is_double_of_normal_range(const soft_value& value);

}  // namespace soft_core
