#include <bit>
#include <cstdint>

#include "processamento/processamento.h"
#include "support/x87_arithmetic.h"

namespace {

constexpr int sweeps = 50;

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A sweep reads nothing but fx, jac and dx. One that left dx as it found it, to the bit,
// would be repeated exactly by every remaining sweep: the same operations on the same
// operands, which have just completed without a fault, so none of them could fault
// either. Stopping there leaves dx as the 50th sweep would.
bool unchanged(double new1, double old1, double new2, double old2) {
    return same_bits(new1, old1) && same_bits(new2, old2);
}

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
    for (; sweep < sweeps; ++sweep) {
        const double new1 = (-f1 - j12 * d2) / j11;
        const double new2 = (-f2 - j21 * new1) / j22;
        const bool done = unchanged(new1, d1, new2, d2);
        d1 = new1;
        d2 = new2;
        if (done) break;
    }
    // The stores to dx put the results ahead of the flag read.
    dx(1) = d1;
    dx(2) = d2;
    const bool within = !double_flags_out_of_range();
    restore_double_flags(saved);
    if (within && sweep < sweeps) core_shortcut_tally.skipped_sweeps += sweeps - 1 - sweep;
    return within;
}

}  // namespace

void gauss_seidel() {
    vector2& dx = variaveis.dx;
    const vector2& fx = variaveis.fx;
    const matrix2& jac = variaveis.jac;

    if (core_shortcuts &&
        (sweeps_by_reciprocals(dx, fx, jac) || sweeps_within_double_range(dx, fx, jac)))
        return;

    dx(1) = 0.0;
    dx(2) = 0.0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        const double before1 = dx(1);
        const double before2 = dx(2);
        dx(1) = store((-ext(fx(1)) - ext(jac(1, 2)) * dx(2)) / jac(1, 1));
        dx(2) = store((-ext(fx(2)) - ext(jac(2, 1)) * dx(1)) / jac(2, 2));
        if (core_shortcuts && unchanged(dx(1), before1, dx(2), before2)) {
            core_shortcut_tally.skipped_sweeps += sweeps - 1 - sweep;
            break;
        }
    }
}
