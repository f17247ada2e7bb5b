#include "processamento/processamento.h"
#include "support/x87_arithmetic.h"

void gauss_seidel() {
    constexpr int sweeps = 50;
    vector2& dx = variaveis.dx;
    const vector2& fx = variaveis.fx;
    const matrix2& jac = variaveis.jac;

    dx(1) = 0.0;
    dx(2) = 0.0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        dx(1) = store((-ext(fx(1)) - ext(jac(1, 2)) * dx(2)) / jac(1, 1));
        dx(2) = store((-ext(fx(2)) - ext(jac(2, 1)) * dx(1)) / jac(2, 2));
    }
}
