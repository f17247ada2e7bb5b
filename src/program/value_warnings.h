#pragma once
// Warnings about one value as dados.txt holds it, where the reading is legal but likely
// not what was meant: a nonzero text read as zero or as a subnormal number, and a remark
// that looks like the rest of the value (a digit or an exponent after a blank).

#include <string>
#include <string_view>
#include <vector>

// `text` is the value's text as taken, `ender` the byte that ended it, `remark` the rest
// of its line; `real` tells a real value (whose double is `value`) from the integer.
std::vector<std::string> value_warnings(std::string_view text, unsigned char ender,
                                        std::string_view remark, bool real, double value);
