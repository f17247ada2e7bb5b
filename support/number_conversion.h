#pragma once
// The value conversions of the reader: a value text becomes a double or a 32-bit signed
// integer. Both are exact integer work and never end the run themselves: a failure comes
// back as its failure number, for the read to report.

#include <cstdint>
#include <string_view>

struct real_conversion {
    double value = 0.0;  // meaningful only when failure is 0
    int failure = 0;     // 0, 6102 or 6103
};

struct integer_conversion {
    std::int32_t value = 0;  // meaningful only when failure is 0
    int failure = 0;         // 0, 6100, 6101, 6302 or 6303
};

// The longest beginning of the text that forms a number gives the value, rounded to the
// nearest double with exact ties going to the smaller magnitude. A value beyond the range
// of a double fails with 6102 even when text follows it; otherwise any text left over, or
// a beginning without digits, fails with 6103.
real_conversion convert_real(std::string_view value_text);

// Decimal digits with an optional sign, or a based number "base#digits" (base 16 when no
// base is written). Also converts repeat counts; an empty text gives 0.
integer_conversion convert_integer(std::string_view value_text);
