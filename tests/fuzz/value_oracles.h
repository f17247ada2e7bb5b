#pragma once
// Independent oracles for the value texts of the data file, written from the rules of the
// reader's syntax: the real value of the longest valid beginning (rounded exactly with
// GMP), and the integer rules byte by byte.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "numbers/character_classes.h"
#include "numbers/oracles/conversion_oracle.h"

namespace fuzz_oracles {

inline constexpr std::size_t longest_value_text = 259;

inline bool is_sign(unsigned char c) { return c == '+' || c == '-'; }

struct expected_real {
    std::uint64_t bits = 0;
    int failure = 0;
};

// The longest beginning of the text that is a number: sign, mantissa (digits with an
// optional point and fraction, or a point and at least one digit), then an exponent
// only if it has digits (a letter E, e, D or d with an optional sign, or a sign alone).
inline expected_real real_oracle(oracles::conversion_oracle& oracle, std::string_view text) {
    oracles::written_number w;
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto at = [&](std::size_t k) -> unsigned char {
        return k < n ? static_cast<unsigned char>(text[k]) : 0;
    };
    if (i < n && is_sign(at(i))) w.negative = at(i++) == '-';
    while (i < n && is_digit(at(i))) w.integer_digits += text[i++];
    if (i < n && at(i) == '.') {
        std::size_t k = i + 1;
        std::string fraction;
        while (k < n && is_digit(at(k))) fraction += text[k++];
        if (!w.integer_digits.empty() || !fraction.empty()) {
            w.point = true;
            w.fraction_digits = fraction;
            i = k;
        }
    }
    if (w.integer_digits.empty() && w.fraction_digits.empty()) return {0, 6103};

    std::size_t k = i;
    bool exponent_sign = false;
    if (k < n && (at(k) == 'E' || at(k) == 'e' || at(k) == 'D' || at(k) == 'd')) {
        ++k;
        if (k < n && is_sign(at(k))) exponent_sign = at(k++) == '-';
    } else if (k < n && is_sign(at(k))) {
        exponent_sign = at(k++) == '-';
    } else {
        k = n + 1;  // no exponent
    }
    if (k < n && is_digit(at(k))) {
        w.negative_exponent = exponent_sign;
        while (k < n && is_digit(at(k))) w.exponent_digits += text[k++];
        i = k;
    }

    const oracles::oracle_result r = oracle.evaluate(w);
    if (r.out_of_range) return {0, 6102};
    if (i != n) return {0, 6103};
    return {r.bits, 0};
}

struct expected_integer {
    std::int32_t value = 0;
    int failure = 0;
};

inline int worth_of(unsigned char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Decimal digits after an optional sign, ended by the end, a NUL or a byte 26; or a base
// (16 when none is written) and '#' and digits of that base, ended by the end or a NUL.
inline expected_integer integer_oracle(std::string_view text) {
    constexpr std::int64_t largest = 2147483647;
    if (text == "-2147483648") return {-2147483647 - 1, 0};
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && is_sign(static_cast<unsigned char>(text[i]))) negative = text[i++] == '-';
    const auto result = [&](std::int64_t v) {
        return expected_integer{static_cast<std::int32_t>(negative ? -v : v), 0};
    };
    std::int64_t value = 0;
    bool any_digit = false;
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c == 26) return result(value);
        if (is_digit(c)) {
            value = value * 10 + (c - '0');
            any_digit = true;
            if (value > largest) return {0, 6100};
            continue;
        }
        if (c != '#') return {0, 6101};
        const std::int64_t base = any_digit ? value : 16;
        if (base < 2 || base > 36) return {0, 6303};
        value = 0;
        for (++i; i < n; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (b == 0) break;
            if (b == '#') return {0, 6302};
            const int worth = worth_of(b);
            if (worth >= base) return {0, 6101};
            value = value * base + worth;
            if (value > largest) return {0, 6100};
        }
        return result(value);
    }
    return result(value);
}

inline std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace fuzz_oracles
