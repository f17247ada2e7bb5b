#pragma once
// The numbers the arithmetic tests build and compare: the bit pattern of a double and the
// double of a pattern, a reproducible uniform draw, and (on x86-64) the x87 unit's 80-bit
// value of a software-model value and back, so that the two arithmetics meet bit for bit.

#include <bit>
#include <cstdint>
#include <cstring>

#include "support/random_bits.h"
#include "numbers/soft_float.h"

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// A double drawn uniformly from [low, high) on a grid of 2^53 steps.
inline double uniform(std::uint64_t& state, double low, double high) {
    return low + (high - low) * static_cast<double>(splitmix64(state) >> 11) * 0x1p-53;
}

#if defined(__x86_64__)
// The 80-bit extended value of a software-model value: 64-bit significand with its leading
// bit, then the sign and the 15-bit exponent biased by 16383. Infinity and the default NaN
// take the unit's own patterns.
inline long double to_x87(const soft_core::soft_value& v) {
    using soft_core::value_class;
    std::uint64_t significand = 0;
    std::uint16_t biased = 0;
    switch (v.kind) {
        case value_class::zero:
            break;
        case value_class::finite:
            significand = v.significand;
            biased = static_cast<std::uint16_t>(v.exponent + 16383);
            break;
        case value_class::infinite:
            significand = std::uint64_t{1} << 63;
            biased = 0x7FFF;
            break;
        case value_class::not_a_number:
            significand = std::uint64_t{3} << 62;
            biased = 0x7FFF;
            break;
    }
    if (v.negative) biased |= 0x8000;
    long double x = 0;
    std::memcpy(&x, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &biased, 2);
    return x;
}

// The software-model value of an 80-bit extended value; every NaN is the model's one NaN.
inline soft_core::soft_value from_x87(long double x) {
    using soft_core::value_class;
    std::uint64_t significand;
    std::uint16_t biased;
    std::memcpy(&significand, &x, 8);
    std::memcpy(&biased, reinterpret_cast<const char*>(&x) + 8, 2);
    const bool negative = (biased & 0x8000) != 0;
    const int e = biased & 0x7FFF;
    if (e == 0x7FFF) {
        if ((significand << 1) == 0) return {value_class::infinite, negative, 0, 0};
        return {value_class::not_a_number, false, 0, 0};
    }
    if (significand == 0) return {value_class::zero, negative, 0, 0};
    return {value_class::finite, negative, e - 16383, significand};
}
#endif
