// The program as a user would write it without this project's care: plain double
// arithmetic (SSE, no extended exponent, no traps), the C library's pow, strtod and
// printf. Only a yardstick for the benchmarks; its digits may differ from the program's.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double c1, c2, delta;
double x[2], fx[2], jac[2][2], dx[2];

void funcoes(const double* p, double* f) {
    const double s = 2 * p[0] + p[1];
    const double den = 1 - 2 * p[0] - 2 * p[1];
    const double u = p[0] + p[1] + 1;
    f[0] = c1 - std::pow(s / den, 2.0) * (p[0] / u);
    f[1] = c2 - std::pow(2 * p[1] / den, 2.0) * (s / u);
}

void jacobiana() {
    for (int i = 0; i < 2; ++i) {
        double a[2] = {x[0], x[1]}, d[2] = {x[0], x[1]}, b[2], c[2];
        a[i] = x[i] - x[i] * delta;
        d[i] = x[i] * delta + x[i];
        funcoes(a, c);
        funcoes(d, b);
        for (int j = 0; j < 2; ++j) jac[j][i] = (b[j] - c[j]) / (d[i] - a[i]);
    }
}

void gauss_seidel() {
    dx[0] = dx[1] = 0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        dx[0] = (-fx[0] - jac[0][1] * dx[1]) / jac[0][0];
        dx[1] = (-fx[1] - jac[1][0] * dx[0]) / jac[1][1];
    }
}

}  // namespace

int main() {
    std::FILE* in = std::fopen("dados.txt", "rb");
    if (in == nullptr) return 1;
    double values[6] = {};
    char line[4096];
    for (int n = 0; n < 6 && std::fgets(line, sizeof line, in) != nullptr;) {
        char* end = nullptr;
        const double v = std::strtod(line, &end);
        if (end != line) values[n++] = v;
    }
    std::fclose(in);
    c1 = values[0];
    c2 = values[1];
    x[0] = values[2];
    x[1] = values[3];
    const long niter = static_cast<long>(values[4]);
    delta = values[5];

    std::FILE* out = std::fopen("saida.txt", "wb");
    if (out == nullptr) return 1;
    std::fputs("itera\xE7\xE3o           X(1)                          X(2)\r\n", out);
    for (long it = 1; it <= niter; ++it) {
        funcoes(x, fx);
        jacobiana();
        gauss_seidel();
        x[0] += dx[0];
        x[1] += dx[1];
        std::fprintf(out, "%5ld    %25.15E     %25.15E\r\n", it, x[0], x[1]);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
