#pragma once
// The power terms of the residuals the lanes' filter declined, on the x87 unit, many under
// one load of the route's control word (the cases in lanes: x86-64 POSIX with the x87 core).

#include <cstddef>

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

// p[i] = x87_power_real_two(q[i]) for i < n, each by the same instructions in the same
// control word, so with the same bits: the 64-bit power term, +0 for a zero q, the double
// it underflows to where the square falls below the normal double range. Stops at the
// first q whose square overflows the double range and returns its index (where
// x87_power_real_two would report the power overflow; nothing is reported here), else n.
// The caller's control word is back on return, with no trapped flag standing.
std::size_t x87_powers_real_two(const double* q, long double* p, std::size_t n);

#endif
