#pragma once
// The value conversions of the reader: a value text becomes a double or a 32-bit signed
// integer. Both are exact integer work and never end the run themselves: a failure comes
// back as its failure name, for the read to report.

#include <cstdint>
#include <string_view>

#include "failures/failure_catalogue.h"

struct real_conversion {
    double value = 0.0;            // meaningful only when error is none
    failure error = failure::none;  // or real_out_of_range, real_not_a_number
};

struct integer_conversion {
    std::int32_t value = 0;         // meaningful only when error is none
    failure error = failure::none;  // or integer_out_of_range, integer_bad_character,
                                    // second_base_mark, base_out_of_range
};

// The longest beginning of the text that forms a number gives the value, rounded to the
// nearest double with exact ties going to the smaller magnitude. A value beyond the range
// of a double fails as out of range even when text follows it; otherwise any text left
// over, or a beginning without digits, fails as not a number.
real_conversion convert_real(std::string_view value_text);

// Decimal digits with an optional sign, or a based number "base#digits" (base 16 when no
// base is written). Also converts repeat counts; an empty text gives 0.
integer_conversion convert_integer(std::string_view value_text);
