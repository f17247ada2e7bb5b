#pragma once
// The two classes of characters that the value text, the data file and the case lines are
// read by: the blanks between values and the decimal digits. Only these bytes belong to
// them, whatever the locale.

inline constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
inline constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
