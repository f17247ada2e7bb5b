#pragma once
// The residuals, in the arithmetic `A` (x87_arithmetic.h, soft_arithmetic.h): the x87 unit,
// the software model, or for tests the software model with another power term.

#include <type_traits>

#include "core/shortcuts.h"
#include "numbers/double_checks.h"
#include "numbers/exact_products.h"
#include "numbers/fused_multiply_add.h"
#include "numbers/power_filter.h"
#include "core/variaveis.h"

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

// The residuals in double arithmetic, its results checked by the policy C
// (double_checks.h: the processor's flags, or an explicit check of each result) and the
// exact low parts of the filter's products by P (exact_products.h). Each of double
// arithmetic's operations rounds to 53 bits, to nearest, as the core's extended-exponent
// arithmetic does, whenever the result is zero or within the normal double range, and the
// store to a double is then exact as well; C shows where a result was not. The quotients q
// and r are thus the core's own, and the product m = P x r comes from the power filter
// where it decides, exact by its own argument and within the normal range, so that c - m is
// one more such operation. Where the filter declines, m is formed by the route and the core
// arithmetic as in funcoes, from the same q and r.
//
// Nothing is written before C's verdict, given once, after every operation of both
// residuals: out of range, the result is left as it was and the call returns false, and the
// caller computes the whole call in the core arithmetic, which gives the result or the
// fault of the model (the filter's own operations are outside C's checks; with the flags
// they can only add one, never clear one). Within range, the one thing left that can
// fault is a declined product's route or its store, in the order the core arithmetic has
// them: residual 1's before anything of residual 2 is written.
template <class A, class C, class P>
inline bool residuals_in_double(const vector2& point, vector2& result) {
    using ext = typename A::ext;
    using route = typename A::power_route;
    double p1 = point(1), p2 = point(2), c1 = variaveis.c1, c2 = variaveis.c2;
    C check;
    // The operations below take their operands from here, after the flags are clear.
    check.begin(p1, p2, c1, c2);

    const double s = check.add(check.multiply(2, p1), p2);
    const double den = check.subtract(check.subtract(1, check.multiply(2, p1)), check.multiply(2, p2));
    const double u = check.add(check.add(p1, p2), 1);
    const double q1 = check.divide(s, den);
    const double r1 = check.divide(p1, u);
    const double w = check.multiply(2, p2);
    const double q2 = check.divide(w, den);
    const double r2 = check.divide(s, u);
    double m1 = 0, m2 = 0;
    const bool filtered1 = P::template decide<route>(q1, r1, m1);
    const bool filtered2 = P::template decide<route>(q2, r2, m2);
    const double f1 = check.subtract(c1, m1);
    const double f2 = check.subtract(c2, m2);

    // The verdict comes after all of the operations above: each result is an operand.
    if (!check.within(s, den, u, q1, r1, q2, r2, f1, f2)) {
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

// The portable form, for a processor whose double arithmetic keeps no flags (and for tests
// on any processor): each result checked, the filter's products split.
template <class A>
bool residuals_by_range_checks(const vector2& point, vector2& result) {
    return residuals_in_double<A, double_range_checks, split_products>(point, result);
}

#if PRINCIPAL03_DOUBLE_FLAGS
// The processor's flags and fused multiply-add: compiled for the fused operations, entered
// only where the processor has them.
template <class A>
PRINCIPAL03_FUSED bool residuals_by_flags(const vector2& point, vector2& result) {
    return residuals_in_double<A, double_flags, fused_products>(point, result);
}
#endif

// funcoes in double arithmetic where that gives the same bits; false, with nothing
// written, where the call must run in the core arithmetic instead. The processor's way of
// showing a result out of range (target_double_checks) chooses the form; with the flags,
// a processor without fused multiply-add has none.
template <class A>
bool funcoes_within_double_range(const vector2& point, vector2& result) {
    if constexpr (std::is_same_v<target_double_checks, double_range_checks>) {
        return residuals_by_range_checks<A>(point, result);
    } else {
#if PRINCIPAL03_DOUBLE_FLAGS
        return fused_multiply_add_available() && residuals_by_flags<A>(point, result);
#endif
    }
}
