#include "processamento/processamento.h"
#include "support/fp_environment.h"

// Every step below is one operation of the core arithmetic, in this order and
// grouping; the printed digits depend on it. s, den, u and w are double variables;
// q, r and m stay in the unit. The square is the real power q ** 2.0, carried with a
// 64-bit significand into the product that follows it.
void funcoes(const vector2& point, vector2& result) {
    if (core_shortcuts && funcoes_within_double_range(point, result)) return;

    const double p1 = point(1);
    const double p2 = point(2);

    const double s = store(ext(2) * p1 + p2);
    const double den = store((ext(1) - ext(2) * p1) - ext(2) * p2);
    const double u = store((ext(p1) + p2) + ext(1));
    ext q = ext(s) / den;
    ext power = power_real_two(q);
    ext r = ext(p1) / u;
    ext m = power * r;
    result(1) = store(ext(variaveis.c1) - m);

    const double w = store(ext(2) * p2);
    q = ext(w) / den;
    power = power_real_two(q);
    r = ext(s) / u;
    m = power * r;
    result(2) = store(ext(variaveis.c2) - m);
}
