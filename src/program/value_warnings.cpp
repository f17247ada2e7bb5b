/*
 * Builds sentences for values that were accepted but probably not as meant. Two independent checks
 * append to one list: the first sets the digits of the text against the double read from them, the
 * second looks at the word after the blank that ended the value. An empty list means that neither
 * found anything.
 */
#include "program/value_warnings.h"

#include <cmath>

#include "numbers/character_classes.h"

namespace {

bool is_exponent_letter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text);
    return out += '"';
}

// Whether the digits of the mantissa (after a repeat count, before the exponent) hold one
// other than 0.
bool nonzero_mantissa(std::string_view text) {
    // In "3*0.0" the 3 is a repeat count; left in place, it would pass for a nonzero digit.
    const std::size_t star = text.rfind('*');
    if (star != std::string_view::npos) text.remove_prefix(star + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_exponent_letter(text[i])) return false;
        // A sign past the first place starts an exponent without a letter: "0+5" stops at the
        // plus, so its 5 does not count.
        if ((text[i] == '+' || text[i] == '-') && i > 0) return false;
        if (is_digit(text[i]) && text[i] != '0') return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> value_warnings(std::string_view text, unsigned char ender,
                                        std::string_view remark, bool real, double value) {
    std::vector<std::string> out;
    if (real && nonzero_mantissa(text)) {
        // Negative zero compares equal too, so "-1e-400" is also reported.
        if (value == 0) {
            out.push_back(quoted(text) +
                          " is read as 0: it is below the smallest double (about 4.9e-324)");
        } else if (std::fpclassify(value) == FP_SUBNORMAL) {
            out.push_back(quoted(text) +
                          " is read as a subnormal number, below 2.2e-308, which keeps fewer "
                          "than 16 significant digits");
        }
    }
    if (ender == ' ' || ender == '\t') {
        const std::size_t start = remark.find_first_not_of(" \t");
        if (start != std::string_view::npos) {
            const std::string_view rest = remark.substr(start);
            std::size_t n = 0;
            while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\r')
                ++n;
            const std::string_view word = rest.substr(0, n);
            // The letter needs a digit next, or a sign and then a digit: after "1.5", the words
            // "e3" and "e-3" match, while "east" or a lone "e" passes as an ordinary remark.
            const bool exponent =
                word.size() >= 2 && is_exponent_letter(word[0]) &&
                (is_digit(word[1]) ||
                 (word.size() >= 3 && (word[1] == '+' || word[1] == '-') && is_digit(word[2])));
            if (is_digit(word[0])) {
                out.push_back("the remark begins with a digit: a blank ends a value, so " +
                              quoted(std::string(text) + " " + std::string(word)) +
                              " is read as " + std::string(text));
            } else if (exponent) {
                out.push_back("the remark begins like an exponent: a blank ends a value, so " +
                              quoted(std::string(text) + " " + std::string(word)) +
                              " is read as " + std::string(text) + "; did you mean " +
                              std::string(text) + std::string(word) + "?");
            }
        }
    }
    return out;
}
