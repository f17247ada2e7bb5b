#include "processamento/processamento.h"
#include "support/x87_arithmetic.h"

void jacobiana() {
    vector2& x = variaveis.x;
    // The work vectors of one call: the points below and above x, and the residuals
    // there.
    double a_storage[2], b_storage[2], c_storage[2], d_storage[2];
    vector2 a{a_storage}, b{b_storage}, c{c_storage}, d{d_storage};

    for (int i = 1; i <= 2; ++i) {
        d(1) = x(1);
        d(2) = x(2);
        a(1) = x(1);
        a(2) = x(2);
        a(i) = store(ext(x(i)) - ext(x(i)) * variaveis.delta);
        d(i) = store(ext(x(i)) * variaveis.delta + x(i));
        funcoes(a, c);
        funcoes(d, b);
        // The step is the difference of the two rounded points.
        for (int j = 1; j <= 2; ++j)
            variaveis.jac(j, i) = store((ext(b(j)) - c(j)) / (ext(d(i)) - a(i)));
    }
}
