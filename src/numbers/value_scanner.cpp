#include "numbers/value_scanner.h"

#include "numbers/character_classes.h"
#include "numbers/number_conversion.h"

bool value_scanner::plain_whole_value(std::string_view text) {
    if (text.empty() || text.size() > value_text_capacity) return false;
    for (const char c : text)
        if (!is_plain_byte(static_cast<unsigned char>(c))) return false;
    return true;
}

scan_status value_scanner::scan_line_end(bool& text_collected) {
    text_collected = size_ != 0;
    return scan_value(' ');
}

scan_status value_scanner::scan_value(unsigned char c) {
    switch (mode_) {
        case mode::quoted:
            if (quote_seen_) {
                quote_seen_ = false;
                // A doubled quote stands for one; anything else after the quote ends the value.
                if (c != opening_quote_) return end_value();
                keep(c);
            } else if (c == opening_quote_) {
                quote_seen_ = true;
            } else {
                keep(c);
            }
            return scan_status::more;
        case mode::parenthesised:
            if (c == ')' || c == '/') return end_value();
            if (!is_blank(c)) keep(c);
            return scan_status::more;
        case mode::plain:
            break;
    }
    return take_plain(c);
}

scan_status value_scanner::take_plain(unsigned char c) {
    if (is_blank(c)) {
        if (size_ == 0 && repeat_counter_ == 0) return scan_status::more;
        return end_value();
    }
    if (c == ',' || c == '/') return end_value();
    if (c == '*') return take_repeat_mark();
    if (size_ == 0 && c == '(') {
        mode_ = mode::parenthesised;
        return scan_status::more;
    }
    if (size_ == 0 && (c == '\'' || c == '"')) {
        mode_ = mode::quoted;
        opening_quote_ = c;
        return scan_status::more;
    }
    if (size_ == value_text_capacity) return fail(failure::value_too_long);
    text_[size_++] = static_cast<char>(c);
    return scan_status::more;
}

// The count only selects what follows it: every read takes one value.
scan_status value_scanner::take_repeat_mark() {
    if (repeat_counter_ != 0) return fail(failure::second_repeat_count);
    const integer_conversion count = convert_integer(text());
    if (count.error != failure::none) return fail(count.error);
    if (count.value == 0) return fail(failure::zero_repeat_count);
    // Wraps like the 32-bit counter it is: a count of -2147483648 leaves 2147483647.
    repeat_counter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count.value) - 1u);
    size_ = 0;
    return scan_status::more;
}

// Inside parentheses or quotes any text at all is a failure, so only the first
// characters need room: the rest cannot change the outcome.
void value_scanner::keep(unsigned char c) {
    if (size_ < value_text_capacity) text_[size_++] = static_cast<char>(c);
}

scan_status value_scanner::end_value() {
    if (size_ == 0) return scan_status::null_value;
    if (mode_ != mode::plain) return fail(failure::enclosed_value);
    return scan_status::value;
}

scan_status value_scanner::fail(failure name) {
    error_ = name;
    return scan_status::failed;
}
