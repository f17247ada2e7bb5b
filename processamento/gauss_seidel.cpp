#include "processamento/gauss_seidel.h"

// The sweeps in plain double arithmetic. Each of its operations rounds to 53
// bits, to nearest, exactly as the core's extended-exponent arithmetic does, whenever the
// result is zero or within the normal double range; the store to a double is then exact
// as well. The two differ only where a result overflows, underflows inexactly, divides
// by zero or is invalid, and each of those leaves its flag (the unit's exceptions are
// masked, so nothing traps here). Returns false when a flag shows that a sweep left that
// range: dx is then not used, and the sweeps run again in the core arithmetic, which
// gives the result or the fault of the model.
bool sweeps_within_double_range(vector2& dx, const vector2& fx, const matrix2& jac) {
    const double f1 = fx(1), f2 = fx(2);
    const double j11 = jac(1, 1), j12 = jac(1, 2), j21 = jac(2, 1), j22 = jac(2, 2);
    const double_flags_saved saved = clear_double_flags();
    double d1 = 0.0, d2 = 0.0;
    int sweep = 0;
    for (; sweep < gauss_seidel_sweeps; ++sweep) {
        const double new1 = (-f1 - j12 * d2) / j11;
        const double new2 = (-f2 - j21 * new1) / j22;
        const bool done = sweep_changed_nothing(new1, d1, new2, d2);
        d1 = new1;
        d2 = new2;
        if (done) break;
    }
    // The stores to dx put the results ahead of the flag read.
    dx(1) = d1;
    dx(2) = d2;
    const bool within = !double_flags_out_of_range();
    restore_double_flags(saved);
    if (within && sweep < gauss_seidel_sweeps) core_shortcut_tally.skipped_sweeps += gauss_seidel_sweeps - 1 - sweep;
    return within;
}

