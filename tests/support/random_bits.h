#pragma once
// A small, fast, reproducible source of 64-bit patterns for generated test and
// benchmark inputs (splitmix64: every state gives a well-mixed, distinct output).

#include <cstdint>

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}
