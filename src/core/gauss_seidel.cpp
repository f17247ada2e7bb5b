#include "core/gauss_seidel.h"

// The sweeps in plain double arithmetic. Each of its operations rounds to 53
// bits, to nearest, exactly as the core's extended-exponent arithmetic does, whenever the
// result is zero or within the normal double range; the store to a double is then exact
// as well. The two differ only where a result overflows, underflows inexactly, divides
// by zero or is invalid, which C shows (the processor's flags, its exceptions masked so
// that nothing traps here, or a check of each result). Returns false when a sweep left that
// range: dx is then not used, and the sweeps run again in the core arithmetic, which
// gives the result or the fault of the model.
template <class C>
bool sweeps_within_double_range(vector2& dx, const vector2& fx, const matrix2& jac) {
    double f1 = fx(1), f2 = fx(2);
    double j11 = jac(1, 1), j12 = jac(1, 2), j21 = jac(2, 1), j22 = jac(2, 2);
    C check;
    check.begin(f1, f2, j11, j12, j21, j22);
    double d1 = 0.0, d2 = 0.0;
    int sweep = 0;
    for (; sweep < gauss_seidel_sweeps; ++sweep) {
        const double new1 = check.divide(check.subtract(-f1, check.multiply(j12, d2)), j11);
        const double new2 = check.divide(check.subtract(-f2, check.multiply(j21, new1)), j22);
        const bool done = sweep_changed_nothing(new1, d1, new2, d2);
        d1 = new1;
        d2 = new2;
        if (done) break;
    }
    if (!check.within(d1, d2)) return false;
    dx(1) = d1;
    dx(2) = d2;
    if (sweep < gauss_seidel_sweeps) core_shortcut_tally.skipped_sweeps += gauss_seidel_sweeps - 1 - sweep;
    return true;
}

template bool sweeps_within_double_range<double_range_checks>(vector2&, const vector2&,
                                                              const matrix2&);
#if PRINCIPAL03_DOUBLE_FLAGS
template bool sweeps_within_double_range<double_flags>(vector2&, const vector2&, const matrix2&);
#endif
