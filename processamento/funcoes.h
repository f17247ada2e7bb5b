#pragma once
// The residuals, in the arithmetic `A` (x87_arithmetic.h): the x87 unit, the software model,
// or for tests the software model with another power term.

#include "processamento/shortcuts.h"
#include "support/power_filter.h"
#include "support/x87_arithmetic.h"
#include "variaveis/variaveis.h"

template <class A>
bool funcoes_within_double_range(const vector2& point, vector2& result);

// The two residuals at `point`, into `result` (element 1 first, then element 2).
//
// Every step below is one operation of the core arithmetic, in this order and grouping; the
// printed digits depend on it. s, den, u and w are double variables; q, r and m stay in the
// unit. The square is the real power q ** 2.0, carried with a 64-bit significand into the
// product that follows it.
template <class A>
void funcoes(const vector2& point, vector2& result) {
    using ext = typename A::ext;
    if (core_shortcuts && funcoes_within_double_range<A>(point, result)) return;

    const double p1 = point(1);
    const double p2 = point(2);

    const double s = A::store(ext(2) * p1 + p2);
    const double den = A::store((ext(1) - ext(2) * p1) - ext(2) * p2);
    const double u = A::store((ext(p1) + p2) + ext(1));
    ext q = ext(s) / den;
    ext power = A::power_real_two(q);
    ext r = ext(p1) / u;
    ext m = power * r;
    result(1) = A::store(ext(variaveis.c1) - m);

    const double w = A::store(ext(2) * p2);
    q = ext(w) / den;
    power = A::power_real_two(q);
    r = ext(s) / u;
    m = power * r;
    result(2) = A::store(ext(variaveis.c2) - m);
}

// The residuals in the SSE unit's double arithmetic. Each of its operations rounds to 53
// bits, to nearest, as the core's extended-exponent arithmetic does, whenever the result
// is zero or within the normal double range, and the store to a double is then exact as
// well; the two differ only where a result overflows, underflows inexactly, divides by
// zero or is invalid, and each of those leaves its flag (the unit's exceptions are masked,
// so nothing traps here). The quotients q and r are thus the core's own, and the product
// m = P x r comes from the power filter where it decides, exact by its own argument and
// within the normal range, so that c - m is one more such operation. Where the filter
// declines, m is formed by the route and the core arithmetic as in funcoes, from the same
// q and r.
//
// Nothing is written before the flags are read, once, after every operation of both
// residuals: a set flag leaves the result as it was and returns false, and the caller
// computes the whole call in the core arithmetic, which gives the result or the fault of
// the model (the filter's own operations can only add a flag, never clear one). With the
// flags clear, the one thing left that can fault is a declined
// product's route or its store, in the order the core arithmetic has them: residual 1's
// before anything of residual 2 is written.
#if defined(__x86_64__)

// Compiled for the fused operations of the power filter; entered only where the processor
// has them.
template <class A>
[[gnu::target("fma")]] bool residuals_in_double(const vector2& point, vector2& result) {
    using ext = typename A::ext;
    double p1 = point(1), p2 = point(2), c1 = variaveis.c1, c2 = variaveis.c2;
    const unsigned entry = sse_status();
    if ((entry & out_of_range_flags) != 0) clear_out_of_range_flags(entry);
    // The operations below take their operands from here, after the flags are clear.
    asm volatile("" : "+x"(p1), "+x"(p2), "+x"(c1), "+x"(c2));

    const double s = 2 * p1 + p2;
    const double den = (1 - 2 * p1) - 2 * p2;
    const double u = (p1 + p2) + 1;
    const double q1 = s / den;
    const double r1 = p1 / u;
    const double w = 2 * p2;
    const double q2 = w / den;
    const double r2 = s / u;
    double m1 = 0, m2 = 0;
    const bool filtered1 = product_without_power_route(q1, r1, m1);
    const bool filtered2 = product_without_power_route(q2, r2, m2);
    const double f1 = c1 - m1;
    const double f2 = c2 - m2;

    // The flags are read after all of the operations above: each result is an operand.
    unsigned csr;
    asm volatile("stmxcsr %0"
                 : "=m"(csr)
                 : "x"(s), "x"(den), "x"(u), "x"(q1), "x"(r1), "x"(q2), "x"(r2), "x"(f1), "x"(f2)
                 : "memory");
    if ((csr & out_of_range_flags) != 0) {
        clear_out_of_range_flags(csr);
        ++core_shortcut_tally.residuals_in_core_arithmetic;
        return false;
    }

    if (filtered1) {
        result(1) = f1;
        ++core_shortcut_tally.powers_filtered;
    } else {
        result(1) = A::store(ext(c1) - A::power_real_two(q1) * ext(r1));
        ++core_shortcut_tally.powers_routed;
    }
    if (filtered2) {
        result(2) = f2;
        ++core_shortcut_tally.powers_filtered;
    } else {
        result(2) = A::store(ext(c2) - A::power_real_two(q2) * ext(r2));
        ++core_shortcut_tally.powers_routed;
    }
    return true;
}

// funcoes in double arithmetic where that gives the same bits; false, with nothing
// written, where the call must run in the core arithmetic instead (or the processor lacks
// fused multiply-add).
template <class A>
bool funcoes_within_double_range(const vector2& point, vector2& result) {
    return power_filter_available() && residuals_in_double<A>(point, result);
}

#else

// Written for the SSE unit and its fused operations; elsewhere the core arithmetic forms
// every residual.
template <class A>
bool funcoes_within_double_range(const vector2&, vector2&) {
    return false;
}

#endif
