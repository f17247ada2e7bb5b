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

// The route's own control word (64-bit precision, round to nearest, every exception
// masked), loaded to stay over many blocks of lanes, which use the unit for nothing else:
// the loads of the word cost about as much as the route itself. The core's word comes back
// with load_core_control_word (runtime/fp_environment.h), which clears the flags the route
// leaves.
void load_power_control_word();

// Under the route's word, loaded by the caller: p[i] = x87_power_real_two(q[i]) for i < n,
// with the same bits, where every q[i] is finite and not zero and every square lies within
// the normal double range, and true; false where one square does not (it would overflow,
// or the route would judge it below normal), p then partly made. Nothing is reported.
bool x87_powers_in_power_word(const double* q, long double* p, std::size_t n);

// m = p r rounded once to 53 bits, as the x87 core's arithmetic rounds the product of an
// extended p and a double r (to nearest, in the unit's wide exponent), where p is positive
// and normal, r a double and m zero or a normal double: true. False, m left alone, where
// m would not be (beyond the double range, or below normal), or r is not a finite normal
// double or zero. Integer arithmetic only: it raises no flag and needs no control word.
bool product_as_the_core_rounds(long double p, double r, double& m);

#endif
