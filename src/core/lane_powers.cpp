// The route of x87_power_real_two (numbers/x87_power.cpp) for many quotients in a row: the
// logarithm, round, exponential-minus-one and scale instructions on each, in the same
// order on the same operands under the same control word, which the unit gives the same
// bits; only the loads of the control word, which cost about as much as the route itself,
// are made once for all of them. The test compares the two on every kind of q.

#include "core/lane_powers.h"

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

namespace {

// 64-bit precision, round to nearest, every exception masked: the route's working
// environment, as x87_power_real_two loads it.
constexpr unsigned short power_control_word = 0x037F;
// The status word's flags of the three trapped exceptions: invalid, zero divide, overflow.
constexpr unsigned short trapped_flags = 0x0D;

}  // namespace

std::size_t x87_powers_real_two(const double* q, long double* p, std::size_t n) {
    // No fault of the caller's is pending past this wait, and no trapped flag stands (it
    // would have faulted): the route's word, which masks everything, may go over the flags.
    asm volatile("fwait" ::: "memory");
    unsigned short saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    asm volatile("fldcw %0" : : "m"(power_control_word) : "memory");

    unsigned short status = 0;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const long double value = q[i];
        if (value == 0) {
            p[i] = 0;
            continue;
        }
        const long double magnitude = value < 0 ? -value : value;
        long double t;  // 2 * log2 |q|, rounded once to 64 bits
        asm volatile("fyl2x" : "=t"(t) : "0"(magnitude), "u"(static_cast<long double>(2)) : "st(1)");
        long double rounded;
        asm volatile("frndint" : "=t"(rounded) : "0"(t));
        const long double g = t - rounded;
        long double power_of_fraction;  // 2^|g| - 1
        asm volatile("f2xm1" : "=t"(power_of_fraction) : "0"(g < 0 ? -g : g));
        long double scaled = power_of_fraction + 1;
        if (g < 0) scaled = 1 / scaled;
        long double power;
        asm volatile("fscale" : "=t"(power) : "0"(scaled), "u"(rounded));

        // The square judged as a double: only the store can overflow (x87_power.cpp), and
        // the overflow flag is clear until the first store that does, where this stops.
        double as_double;
        asm volatile("fstl %0\n\tfnstsw %1" : "=m"(as_double), "=am"(status) : "t"(power));
        if ((status & 0x08) != 0) break;
        p[i] = as_double < 2.2250738585072014e-308 ? static_cast<long double>(as_double) : power;
    }

    // The precision and underflow flags the route leaves are masked in the caller's word; a
    // trapped one must be cleared before that word is back.
    asm volatile("fnstsw %0" : "=am"(status));
    if ((status & trapped_flags) != 0) {
        asm volatile("fnclex\n\tfldcw %0" : : "m"(saved) : "memory");
    } else {
        asm volatile("fldcw %0" : : "m"(saved) : "memory");
    }
    return i;
}

#endif
