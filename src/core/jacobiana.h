#pragma once
// The finite-difference Jacobian, in the arithmetic `A`.

#include "core/funcoes.h"

// Fills jac with the central-difference derivatives of the residuals at x.
template <class A>
void jacobiana() {
    using ext = typename A::ext;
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
        a(i) = A::store(ext(x(i)) - ext(x(i)) * variaveis.delta);
        d(i) = A::store(ext(x(i)) * variaveis.delta + x(i));
        funcoes<A>(a, c);
        funcoes<A>(d, b);
        // The step is the difference of the two rounded points.
        for (int j = 1; j <= 2; ++j)
            variaveis.jac(j, i) = A::store((ext(b(j)) - c(j)) / (ext(d(i)) - a(i)));
    }
}
