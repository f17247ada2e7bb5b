#include <bit>
#include <cstdint>

#include "processamento/processamento.h"
#include "support/x87_arithmetic.h"

namespace {

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

void gauss_seidel() {
    constexpr int sweeps = 50;
    vector2& dx = variaveis.dx;
    const vector2& fx = variaveis.fx;
    const matrix2& jac = variaveis.jac;

    dx(1) = 0.0;
    dx(2) = 0.0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        const double before1 = dx(1);
        const double before2 = dx(2);
        dx(1) = store((-ext(fx(1)) - ext(jac(1, 2)) * dx(2)) / jac(1, 1));
        dx(2) = store((-ext(fx(2)) - ext(jac(2, 1)) * dx(1)) / jac(2, 2));
        // A sweep reads nothing but fx, jac and dx. One that left dx as it found it, to
        // the bit, would be repeated exactly by every remaining sweep: the same operations
        // on the same operands, which have just completed without a fault, so none of them
        // could fault either. Stopping here leaves dx as the 50th sweep would.
        if (core_shortcuts && same_bits(dx(1), before1) && same_bits(dx(2), before2)) {
            core_shortcut_tally.skipped_sweeps += sweeps - 1 - sweep;
            break;
        }
    }
}
