#pragma once
// The value scanner: picks one value out of the characters of a read, one character at a
// time. The reader hands a line end over as one blank; the scanner never sees a CR or LF.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failures/failure_catalogue.h"

enum class scan_status {
    more,        // needs the next character
    value,       // text() holds the value
    null_value,  // the target keeps what it holds
    failed,      // error() names the failure
};

// Characters one value may have.
inline constexpr std::size_t value_text_capacity = 259;

class value_scanner {
  public:
    // Hands over the next character of the file (never a CR or LF).
    scan_status scan_value(unsigned char c);
    // Hands over a line end, which the scanner takes as one blank. `text_collected` tells
    // whether characters of a value had been collected when the line ended.
    scan_status scan_line_end(bool& text_collected);

    std::string_view text() const { return {text_, size_}; }
    failure error() const { return error_; }

    // Whether `text` followed by a line end scans as the value `text` itself, without
    // running the scanner: it is not empty, fits a value and has only plain bytes.
    static bool plain_whole_value(std::string_view text);
    // A byte that neither ends a value (a blank, a comma, a slash, a line end's CR), nor
    // repeats it (an asterisk), nor opens a parenthesis or a quote: the scanner keeps it.
    static constexpr bool is_plain_byte(unsigned char c) {
        switch (c) {
            case ' ':
            case '\t':
            case '\r':
            case ',':
            case '/':
            case '*':
            case '(':
            case '\'':
            case '"':
                return false;
            default:
                return true;
        }
    }

  private:
    enum class mode { plain, parenthesised, quoted };

    scan_status end_value();
    scan_status fail(failure name);
    scan_status take_plain(unsigned char c);
    scan_status take_repeat_mark();
    void keep(unsigned char c);

    char text_[value_text_capacity] = {};
    std::size_t size_ = 0;
    mode mode_ = mode::plain;
    std::int32_t repeat_counter_ = 0;
    unsigned char opening_quote_ = 0;
    bool quote_seen_ = false;  // quoted mode: the last character was the quote
    failure error_ = failure::none;
};
