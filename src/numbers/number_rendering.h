#pragma once
// The numbers of the result file: a 5-byte integer field and a 25-byte scientific field
// with 16 significant digits. Pure functions of their value, computed in exact integer
// arithmetic (no floating-point operation, so they cannot trap).

#include <array>
#include <cstdint>
#include <string_view>

// A double as decimal digits: value = 0.d1d2...dn x 10^decimal_exponent, with the
// exact binary value rounded half up to 17 significant digits and trailing zeros
// dropped. Zero is the single digit "0" with exponent 0 and no sign. A value that is
// not finite has no digits but one of the fixed texts "1#INF", "1#IND", "1#QNAN",
// "1#SNAN".
struct decimal_intermediate {
    bool negative;
    bool finite;
    std::string_view fixed_text;
    char digits[17];
    int digit_count;
    int decimal_exponent;
};

decimal_intermediate decimal_digits(double value);
// The same, saying whether the value needed the big-number path (for tests and benchmarks:
// the fast paths decide all but the values that lie on or next to a decimal boundary).
decimal_intermediate decimal_digits(double value, bool& by_big_number);

// d.ddddddddddddddd then "E+dd"/"E-dd", or "+ddd"/"-ddd" from exponent 100 up, right-
// aligned in 25 bytes; a value that is not finite is its fixed text padded with ".".
std::array<char, 25> render_scientific_field(double value);

// Right-aligned in 5 bytes; "*****" where the text does not fit.
std::array<char, 5> render_integer_field(std::int32_t value);
