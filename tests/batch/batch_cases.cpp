// Random cases for the batch's differential test, one input line of principal03-batch each:
// starts that settle, that end in a cycle, that never repeat, and that fail in each step of
// a pass where the arithmetic can fail (residuals, Jacobian, correction, update). Each case
// is run here once (run_newton, a plain sink) only to sort it into its kind, so that every
// kind gets its share; what the case must give is left to the test, which asks the program
// itself.
//
// Usage: batch_cases SEED COUNT   (the cases on standard output, the shares on standard
// error, one "kind count" line each)

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <span>
#include <string>

#include "core/one_run.h"

namespace {

// How a complete run's last iterates look, from their bits: the same twice, a cycle
// among the last few, or neither.
class last_iterates final : public result_sink {
  public:
    void header() override {}
    void close() override {}
    void line(std::int32_t, double x1, double x2) override { keep(x1, x2); }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        replayed_ = true;
        const std::int64_t count = std::int64_t{last} - first + 1;
        for (std::int64_t i = std::max<std::int64_t>(0, count - 16); i < count; ++i) {
            const auto& x = cycle[static_cast<std::size_t>(i) % cycle.size()];
            keep(x[0], x[1]);
        }
    }
    std::string kind() const {
        if (count_ < 2) return "running";
        const auto& last = kept_[(count_ - 1) % kept_.size()];
        for (std::size_t back = 1; back < std::min<std::size_t>(count_, kept_.size()); ++back) {
            if (kept_[(count_ - 1 - back) % kept_.size()] == last)
                return back == 1 ? "settled" : "cycle";
        }
        return replayed_ ? "cycle" : "running";
    }

  private:
    void keep(double x1, double x2) {
        kept_[count_ % kept_.size()] = {std::bit_cast<std::uint64_t>(x1),
                                        std::bit_cast<std::uint64_t>(x2)};
        ++count_;
    }
    std::array<std::array<std::uint64_t, 2>, 16> kept_{};
    std::size_t count_ = 0;
    bool replayed_ = false;
};

const char* stage_name(run_stage stage) {
    switch (stage) {
        case run_stage::residuals:
            return "residuals";
        case run_stage::jacobian:
            return "jacobian";
        case run_stage::correction:
            return "correction";
        case run_stage::update:
            return "update";
        case run_stage::line:
            return "line";
        default:
            return "other";
    }
}

std::string kind_of(const run_values& values) {
    last_iterates sink;
    const run_outcome outcome = run_newton(values, sink);
    if (!outcome.complete()) return std::string("fails in ") + stage_name(outcome.position.stage);
    return sink.kind();
}

std::mt19937_64 random_bits;

double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_bits);
}
double log_uniform(double low, double high) {
    return std::exp(uniform(std::log(low), std::log(high)));
}
bool chance(double p) { return uniform(0, 1) < p; }
double either_sign(double value) { return chance(0.5) ? value : -value; }

// Mostly short runs, some long ones.
std::int32_t random_niter() {
    const double p = uniform(0, 1);
    if (p < 0.03) return static_cast<std::int32_t>(uniform(-3, 1));  // 0 or negative: no line
    if (p < 0.65) return static_cast<std::int32_t>(uniform(1, 61));
    if (p < 0.9) return static_cast<std::int32_t>(log_uniform(61, 1000));
    return static_cast<std::int32_t>(log_uniform(1000, 10001));
}

// The families the cases come from.
run_values near_root() {
    const double spread = log_uniform(1e-3, 0.3);
    return {1 + (chance(0.3) ? uniform(-0.1, 0.1) : 0),
            2,
            0.125 + uniform(-spread, spread),
            0.25 + uniform(-spread, spread),
            random_niter(),
            log_uniform(1e-7, 1e-1)};
}
run_values anywhere() {
    return {uniform(-3, 3), uniform(-3, 3), uniform(-3, 3),
            uniform(-3, 3), random_niter(), log_uniform(1e-8, 0.5)};
}
// On a line where a denominator of the residuals is zero: x1 + x2 = 1/2 or -1, exactly; or
// next to the first one at x1 = 1/2, where the base 1 / (-2 x2) has a square beyond the
// double range (M6203) for a tiny x2.
run_values singular_start() {
    if (chance(0.2)) {
        return {
            uniform(-3, 3), uniform(-3, 3),         0.5, either_sign(log_uniform(1e-300, 1e-150)),
            random_niter(), log_uniform(1e-6, 1e-2)};
    }
    const double x1 = std::ldexp(std::floor(uniform(-4096, 4096)), -10);
    const double x2 = (chance(0.7) ? 0.5 : -1.0) - x1;
    return {uniform(-3, 3), uniform(-3, 3), x1, x2, random_niter(), log_uniform(1e-6, 1e-2)};
}
// A zero step of the Jacobian: a zero component, a zero delta, or one too small.
run_values zero_step() {
    run_values v = anywhere();
    switch (static_cast<int>(uniform(0, 4))) {
        case 0:
            v.x1 = chance(0.5) ? 0.0 : -0.0;
            break;
        case 1:
            v.x2 = 0.0;
            break;
        case 2:
            v.delta = 0.0;
            break;
        default:
            v.delta = either_sign(log_uniform(1e-40, 1e-17));
            break;
    }
    return v;
}
// A constant so large that the residual does not change with the point: a row of zeros in
// the Jacobian.
run_values flat_residual() {
    run_values v = near_root();
    if (chance(0.5)) {
        v.c1 = either_sign(log_uniform(1e18, 1e300));
    } else {
        v.c2 = either_sign(log_uniform(1e18, 1e300));
    }
    return v;
}
// Starts near the end of the double range; on the line x2 = -x1 too, where the first
// denominator of the residuals, rounded twice, is zero.
run_values huge_start() {
    const double x1 = either_sign(log_uniform(1e300, 8e307));
    const double x2 = chance(0.3) ? -x1 : either_sign(log_uniform(1e300, 8e307));
    return {uniform(-3, 3), uniform(-3, 3), x1, x2, random_niter(), log_uniform(1e-6, 0.9)};
}

// Starts far out, where the residuals hardly depend on the size of the point and the step
// grows with the constants: the correction is linear in them, so along a ray of constants
// the first pass goes from completing to overflowing the correction itself, and in between
// (found by bisection) the update of x overflows. (Every store waits for the unit, so no
// fault is left for the forming of the line.)
run_values overflowing_step() {
    for (;;) {
        run_values v{0,
                     0,
                     either_sign(log_uniform(1e305, 5e307)),
                     either_sign(log_uniform(1e305, 5e307)),
                     1,
                     log_uniform(1e-6, 0.5)};
        const double angle = uniform(0, 2 * std::acos(-1.0));
        const auto at = [&](double log_t) {
            v.c1 = std::exp(log_t) * std::cos(angle);
            v.c2 = std::exp(log_t) * std::sin(angle);
            return kind_of(v);
        };
        double low = 0, high = 300 * std::log(10.0);
        if (at(low) != "running" && at(low) != "settled") continue;
        if (at(high).rfind("fails in", 0) != 0) continue;
        for (int step = 0; step < 80; ++step) {
            const double middle = (low + high) / 2;
            const std::string kind = at(middle);
            if (kind == "fails in update") {
                v.niter = random_niter();
                return v;
            }
            (kind.rfind("fails in", 0) == 0 ? high : low) = middle;
        }
    }
}

// A value's text, in one of the forms the program reads: 17 significant digits give back the
// same double.
std::string real_text(double value) {
    char text[64];
    const char* format = chance(0.8) ? "%.17g" : "%.16E";
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char* separator() {
    static const char* const separators[] = {" ", "\t", ",", " , ", "  ", "\t,"};
    return separators[static_cast<std::size_t>(uniform(0, 6))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: batch_cases SEED COUNT\n");
        return 2;
    }
    random_bits.seed(std::strtoull(argv[1], nullptr, 10));
    const long count = std::strtol(argv[2], nullptr, 10);

    using family = run_values (*)();
    // Shares of the families, and of each kind no more than its part of the cases.
    const std::pair<family, double> families[] = {
        {near_root, 0.35},    {anywhere, 0.3},    {singular_start, 0.08},  {zero_step, 0.07},
        {flat_residual, 0.1}, {huge_start, 0.05}, {overflowing_step, 0.05}};
    std::map<std::string, long> kinds;
    const long kind_cap = count / 4;
    std::printf("# c1 c2 x1 x2 niter delta, seed %s\n", argv[1]);
    for (long made = 0; made < count;) {
        double p = uniform(0, 1);
        family pick = families[0].first;
        for (const auto& [f, share] : families) {
            pick = f;
            if ((p -= share) < 0) break;
        }
        const run_values v = pick();
        const std::string kind = kind_of(v);
        if (kinds[kind] >= kind_cap) continue;
        ++kinds[kind];
        ++made;
        std::string line = chance(0.05) ? "  " : "";
        for (const double value : {v.c1, v.c2, v.x1, v.x2}) line += real_text(value) + separator();
        line += std::to_string(v.niter) + separator() + real_text(v.delta);
        std::printf("%s\n", line.c_str());
        if (chance(0.01)) std::printf(chance(0.5) ? "\n" : "# a remark between cases\n");
    }
    for (const auto& [kind, n] : kinds) std::fprintf(stderr, "%s %ld\n", kind.c_str(), n);
    return 0;
}
