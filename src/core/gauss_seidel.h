#pragma once
// The Gauss-Seidel correction solve, in the arithmetic `A`.

#include <bit>
#include <cstdint>

#include "core/shortcuts.h"
#include "core/sweeps_in_double.h"
#include "numbers/double_checks.h"
#include "core/variaveis.h"

// A sweep reads nothing but fx, jac and dx. One that left dx as it found it, to the bit,
// would be repeated exactly by every remaining sweep: the same operations on the same
// operands, which have just completed without a fault, so none of them could fault
// either. Stopping there leaves dx as the 50th sweep would.
inline bool sweep_changed_nothing(double new1, double old1, double new2, double old2) {
    return std::bit_cast<std::uint64_t>(new1) == std::bit_cast<std::uint64_t>(old1) &&
           std::bit_cast<std::uint64_t>(new2) == std::bit_cast<std::uint64_t>(old2);
}

// dx from jac . dx = -fx by 50 Gauss-Seidel sweeps started from zero.
template <class A>
void gauss_seidel() {
    using ext = typename A::ext;
    vector2& dx = variaveis.dx;
    const vector2& fx = variaveis.fx;
    const matrix2& jac = variaveis.jac;

    if (core_shortcuts &&
        (sweeps_by_reciprocals(dx, fx, jac) ||
         sweeps_within_double_range<target_double_checks>(dx, fx, jac)))
        return;

    dx(1) = 0.0;
    dx(2) = 0.0;
    for (int sweep = 0; sweep < gauss_seidel_sweeps; ++sweep) {
        const double before1 = dx(1);
        const double before2 = dx(2);
        dx(1) = A::store((-ext(fx(1)) - ext(jac(1, 2)) * dx(2)) / jac(1, 1));
        dx(2) = A::store((-ext(fx(2)) - ext(jac(2, 1)) * dx(1)) / jac(2, 2));
        if (core_shortcuts && sweep_changed_nothing(dx(1), before1, dx(2), before2)) {
            core_shortcut_tally.skipped_sweeps += gauss_seidel_sweeps - 1 - sweep;
            break;
        }
    }
}
