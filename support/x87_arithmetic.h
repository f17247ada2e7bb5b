#pragma once
// The arithmetic model of the numerical core. Every operation runs on the x87 unit,
// whose control word (set at start-up) rounds each result to a 53-bit significand
// while keeping the 15-bit exponent of the extended format. A value is brought to
// double range only when it is stored into a double variable: that store is where
// overflow is detected and where a subnormal result gets its second rounding.
//
// Core code therefore computes on `ext` operands and writes every double variable
// through store(), never with plain double arithmetic (which would run on SSE with
// neither the wide exponent nor the traps).

using ext = long double;

// Rounds an expression's value to double and stores it, then waits for the unit so
// that a fault raised by the store (overflow) is delivered here, before the value can
// be used or written anywhere.
inline double store(ext value) {
    double stored;
    asm volatile("fstpl %0\n\tfwait" : "=m"(stored) : "t"(value) : "st");
    return stored;
}

// Delivers any floating-point fault still pending in the unit.
inline void fp_wait() { asm volatile("fwait" ::: "memory"); }
