// The Newton stage as a user who does not need the exact digits would write it: plain
// double arithmetic (no extended exponent, no traps, pow(q, 2.0) as the C library gives
// it), every pass in full. A yardstick for bench/side_by_side.sh only; its digits may
// differ from the program's.
//
// Usage: plain_double scalar|lanes < cases   (one `c1 c2 x1 x2 niter delta' a line)
// `scalar' runs the cases one after another; `lanes' runs them 32 at a time, each
// operation on 32 cases at once (GCC's vector types, which -march=native without AVX-512
// turns into AVX2 instructions, eight registers of four; plain_double_wide is built with
// AVX-512 where the processor has it). Prints how many cases end finite and a
// sum of their last iterates' bits, so that nothing is left out.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct one_case {
    double c1, c2, x1, x2, delta;
    long niter;
};

std::vector<one_case> read_cases() {
    std::vector<one_case> cases;
    char line[1024];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char* p = line;
        double v[6];
        int n = 0;
        for (; n < 6; ++n) {
            char* end = nullptr;
            v[n] = std::strtod(p, &end);
            if (end == p) break;
            p = end;
        }
        if (n == 6) cases.push_back({v[0], v[1], v[2], v[3], v[5], static_cast<long>(v[4])});
    }
    return cases;
}

// The scalar form, as bench/naive_port.cpp has it.
struct scalar_run {
    double c1, c2, delta;
    double x[2], fx[2], jac[2][2], dx[2];

    void funcoes(const double* p, double* f) const {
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
    void run(long niter) {
        for (long it = 1; it <= niter; ++it) {
            funcoes(x, fx);
            jacobiana();
            gauss_seidel();
            x[0] += dx[0];
            x[1] += dx[1];
        }
    }
};

// 32 cases at once.
constexpr int width = 32;
typedef double lanes __attribute__((vector_size(width * sizeof(double))));

struct lanes_run {
    lanes c1, c2, delta, x1, x2;

    void funcoes(lanes p1, lanes p2, lanes& f1, lanes& f2) const {
        const lanes s = 2 * p1 + p2;
        const lanes den = 1 - 2 * p1 - 2 * p2;
        const lanes u = p1 + p2 + 1;
        const lanes q1 = s / den, q2 = 2 * p2 / den;
        f1 = c1 - q1 * q1 * (p1 / u);
        f2 = c2 - q2 * q2 * (s / u);
    }
    void pass() {
        lanes f1, f2, b1, b2, c1_, c2_;
        funcoes(x1, x2, f1, f2);
        // The Jacobian's columns: x1 moved, then x2.
        const lanes a1 = x1 - x1 * delta, d1 = x1 * delta + x1;
        funcoes(a1, x2, c1_, c2_);
        funcoes(d1, x2, b1, b2);
        const lanes j11 = (b1 - c1_) / (d1 - a1), j21 = (b2 - c2_) / (d1 - a1);
        const lanes a2 = x2 - x2 * delta, d2 = x2 * delta + x2;
        funcoes(x1, a2, c1_, c2_);
        funcoes(x1, d2, b1, b2);
        const lanes j12 = (b1 - c1_) / (d2 - a2), j22 = (b2 - c2_) / (d2 - a2);
        lanes dx1 = {}, dx2 = {};
        for (int sweep = 0; sweep < 50; ++sweep) {
            dx1 = (-f1 - j12 * dx2) / j11;
            dx2 = (-f2 - j21 * dx1) / j22;
        }
        x1 += dx1;
        x2 += dx2;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "scalar") != 0 && std::strcmp(argv[1], "lanes") != 0)) {
        std::fputs("usage: plain_double scalar|lanes < cases\n", stderr);
        return 2;
    }
    const std::vector<one_case> cases = read_cases();
    long finite = 0;
    std::uint64_t sum = 0;
    auto tally = [&](double x1, double x2) {
        if (std::isfinite(x1) && std::isfinite(x2)) ++finite;
        sum += std::bit_cast<std::uint64_t>(x1) ^ std::bit_cast<std::uint64_t>(x2);
    };
    if (std::strcmp(argv[1], "scalar") == 0) {
        for (const one_case& c : cases) {
            scalar_run r{c.c1, c.c2, c.delta, {c.x1, c.x2}, {}, {}, {}};
            r.run(c.niter);
            tally(r.x[0], r.x[1]);
        }
    } else {
        // Blocks of up to 32 consecutive cases with the same niter (the grid's cases all
        // have one); the lanes a short block leaves run its first case again.
        for (std::size_t first = 0; first < cases.size();) {
            const long niter = cases[first].niter;
            std::size_t used = 1;
            while (used < width && first + used < cases.size() && cases[first + used].niter == niter)
                ++used;
            lanes_run r;
            for (std::size_t lane = 0; lane < width; ++lane) {
                const one_case& c = cases[first + (lane < used ? lane : 0)];
                r.c1[lane] = c.c1;
                r.c2[lane] = c.c2;
                r.delta[lane] = c.delta;
                r.x1[lane] = c.x1;
                r.x2[lane] = c.x2;
            }
            for (long it = 0; it < niter; ++it) r.pass();
            for (std::size_t lane = 0; lane < used; ++lane) tally(r.x1[lane], r.x2[lane]);
            first += used;
        }
    }
    std::printf("%ld cases, %ld finite, sum of the bits %016llx\n", static_cast<long>(cases.size()), finite,
                static_cast<unsigned long long>(sum));
    return 0;
}
