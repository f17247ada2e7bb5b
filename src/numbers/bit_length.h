#pragma once
// The one highest-bit helper of the numbers: how many bits an unsigned integer of up to 128
// bits needs, so that its highest set bit is bit_length(v) - 1.

#include <bit>
#include <cstdint>

constexpr unsigned bit_length(unsigned __int128 v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    return high != 0 ? 128 - static_cast<unsigned>(std::countl_zero(high))
                     : static_cast<unsigned>(std::bit_width(static_cast<std::uint64_t>(v)));
}
