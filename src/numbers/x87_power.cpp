// The real power q ** 2.0 on the x87 unit, by its logarithm, round, exponential-minus-one
// and scale instructions: the twin of the software route (numbers/soft_power.h,
// with its idiom's power term in soft_ext.cpp), which rounds each of the same steps
// correctly where these instructions keep their own last bits.

#include "failures/failure_report.h"
#include "numbers/x87_arithmetic.h"

#if defined(__x86_64__) || defined(__i386__)

long double x87_power_real_two(long double q) {
    // A fault pending from forming q (a division by zero, say) belongs to the caller's
    // arithmetic and is delivered before the routine changes the environment.
    x87_arithmetic::fp_wait();
    if (q == 0) return 0;

    // After the wait above no trapped exception is pending (it would have faulted), and
    // the routine's own word masks everything: no flag needs clearing on the way in.
    unsigned short saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    x87_words::load_keeping_flags(x87_words::power_control);

    const long double magnitude = q < 0 ? -q : q;
    long double t;  // 2 * log2 |q|, rounded once to 64 bits
    asm volatile("fyl2x" : "=t"(t) : "0"(magnitude), "u"(static_cast<long double>(2)) : "st(1)");
    long double n;
    asm volatile("frndint" : "=t"(n) : "0"(t));
    const long double g = t - n;
    long double power_of_fraction;  // 2^|g| - 1
    asm volatile("f2xm1" : "=t"(power_of_fraction) : "0"(g < 0 ? -g : g));
    long double scaled = power_of_fraction + 1;
    if (g < 0) scaled = 1 / scaled;
    long double p;
    asm volatile("fscale" : "=t"(p) : "0"(scaled), "u"(n));

    // Judge the square as a double. Nothing before the store can overflow or be invalid:
    // q is a quotient of two doubles, so |t| stays below 4200 and p well inside the
    // extended range. A trapped flag in the status word therefore comes from the store.
    double as_double;
    unsigned short status;
    asm volatile("fstl %0\n\tfnstsw %1" : "=m"(as_double), "=am"(status) : "t"(p));
    const bool overflow = (status & 0x08) != 0;
    const bool below_normal = as_double < 2.2250738585072014e-308;

    // The precision and underflow flags the routine leaves are masked in the caller's
    // word; a trapped one must be cleared before that word is back.
    if ((status & x87_words::trapped_flags) != 0) {
        x87_words::load_clearing_flags(saved);
    } else {
        x87_words::load_keeping_flags(saved);
    }
    if (overflow) report_arithmetic_fault(failure::math_overflow, "**");
    if (below_normal) {
        report_arithmetic_fault(failure::math_underflow, "**");  // ignored: the result stands
        return as_double;
    }
    return p;
}

#endif
