// The software core against the x87 core on this machine. The core's routines are instantiated
// here with two more arithmetics beside the x87 unit's: soft_arithmetic runs wholly in
// software, hybrid_arithmetic likewise except that its power term comes from the x87 routine. Residuals, Jacobians and correction solves
// at random inputs (faults included), and whole runs, are made in forked children with the
// program's own fault handling and reports:
// - the hybrid core must agree with the x87 core in every bit, report and line: every
//   operation of the model except the power term is the same;
// - the software core may differ only where the two power routes differ in their last bits,
//   which the hybrid core shows: a difference it does not share is a failure. How often the
//   power term's last bit reaches a residual, a Jacobian or a printed line is counted.

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/load_run_values.h"
#include "core/processamento.h"
#include "core/result_file.h"
#include "numbers/soft_arithmetic.h"
#include "numbers/x87_arithmetic.h"
#include "support/scratch_directory.h"
#include "runtime/file_channels.h"
#include "numbers/power_filter.h"
#include "numbers/soft_ext.h"
#include "support/test_files.h"
#include "support/test_numbers.h"

// The power term of the x87 routine, for the hybrid core.
namespace x87_power {

soft_core::ext term(const soft_core::ext& q) {
    return soft_core::ext(from_x87(x87_power_real_two(to_x87(q.value()))));
}

}  // namespace x87_power

// The software model with the x87 unit's power term, and so that term's accuracy for the
// power filter (the software route's bound is tighter than the x87 route keeps).
struct hybrid_arithmetic : soft_arithmetic {
    static ext power_real_two(const ext& q) { return x87_power::term(q); }
    using power_route = x87_power_route;
};

#if defined(__SANITIZE_ADDRESS__)
// The children of this test end through the program's reports by the thousand; the leak
// check at each of their exits would cost more than their evaluations, so it is off there.
static bool in_evaluation_child = false;
extern "C" int __lsan_is_turned_off() { return in_evaluation_child ? 1 : 0; }
#define EVALUATION_CHILD() (in_evaluation_child = true)
#else
#define EVALUATION_CHILD() ((void)0)
#endif

namespace {

// Under the sanitizers a tenth of the inputs and runs: that leg looks for undefined behaviour
// and memory faults in the same code, ten times slower; the normal leg makes the full count.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t scale_down = 10;
#else
constexpr std::size_t scale_down = 1;
#endif

enum class core { x87, soft, hybrid };

// What an evaluation left: its outputs as bit patterns (as far as they were written before
// a fault) and the report that ended it, if any.
struct record {
    std::uint64_t out[4];
    int report;  // 0: none; otherwise an index into reports, or -1 for another text
    bool operator==(const record&) const = default;
};

const char* const reports[] = {
    "",
    "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n",
    "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n",
    "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n",
    "\r\nrun-time error M6203: MATH\r\n- **: OVERFLOW error\r\n",
};

int report_index(const std::string& text) {
    for (int i = 0; i < 5; ++i)
        if (text == reports[i]) return i;
    return -1;
}

// A value of one of the scales where the core's edges lie: mostly ordinary, now and then
// exactly zero, any finite bit pattern, huge or tiny (the edges mostly end in a report, and
// each report costs a child).
double scaled_value(std::uint64_t& state) {
    const std::uint64_t r = splitmix64(state);
    switch (r % 64) {
        case 0:
            return 0.0;
        case 1:
        case 2:
            return std::ldexp(uniform(state, -1, 1), static_cast<int>((r >> 8) % 2000) - 1000);
        case 3: {
            const double v = std::bit_cast<double>(splitmix64(state));
            return std::isfinite(v) ? v : 1.0;
        }
        case 4:
            return std::ldexp(uniform(state, -1, 1), -1000 - static_cast<int>((r >> 8) % 70));
        default:
            return uniform(state, -1.5, 1.5);
    }
}

// Points where the residuals' denominators come near zero or vanish, besides ordinary ones.
void random_point(std::uint64_t& state, double& p1, double& p2) {
    const std::uint64_t r = splitmix64(state);
    p1 = scaled_value(state);
    switch (r % 64) {
        case 0:  // 1 - 2 p1 - 2 p2 near or at zero: q and the square beyond every range
            p2 = 0.5 - p1 + std::ldexp(uniform(state, -1, 1), -static_cast<int>((r >> 8) % 60));
            break;
        case 1:  // p1 + p2 + 1 near or at zero
            p2 = -1 - p1 + ((r & 256) ? 0.0 : std::ldexp(uniform(state, -1, 1), -40));
            break;
        default:
            p2 = scaled_value(state);
            break;
    }
}

// Shared between the children and the parent: one record per input, and how far the
// running child got.
struct shared_records {
    explicit shared_records(std::size_t n) : count(n) {
        const std::size_t bytes = sizeof(record) * n + 64;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        base = static_cast<char*>(p);
        size = bytes;
    }
    ~shared_records() { munmap(base, size); }
    volatile std::size_t& next() { return *reinterpret_cast<volatile std::size_t*>(base); }
    record* records() { return reinterpret_cast<record*>(base + 64); }
    std::size_t count;
    char* base;
    std::size_t size;
};

// The record being filled, for the exit path of a faulting evaluation to complete.
record* current = nullptr;
double* outputs_of_current = nullptr;
int outputs_count = 0;

void save_outputs() {
    for (int i = 0; i < outputs_count; ++i) current->out[i] = bits(outputs_of_current[i]);
}

// Evaluates inputs from 0 to n - 1 with `evaluate(index, outputs)` in children that start
// where the last one ended: a fault ends a child through the program's report and exit,
// whose exit handler still saves the outputs written so far.
template <typename Evaluate>
std::vector<record> evaluate_all(std::size_t n, int outputs, Evaluate evaluate) {
    shared_records shared(n);
    shared.next() = 0;
    while (shared.next() < n) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            EVALUATION_CHILD();
            close(pipe_ends[0]);
            dup2(pipe_ends[1], STDERR_FILENO);
            close(pipe_ends[1]);
            load_run_values({1, 2, 0.125, 0.25, 1, 0.001});
            static double storage[4];
            outputs_of_current = storage;
            outputs_count = outputs;
            std::atexit(save_outputs);
            for (std::size_t i = shared.next(); i < n; ++i) {
                current = &shared.records()[i];
                for (double& v : storage) v = std::bit_cast<double>(0x7FF4000000000001u);
                evaluate(i, storage);
                fp_wait();
                save_outputs();
                shared.next() = i + 1;
            }
            _exit(0);
        }
        close(pipe_ends[1]);
        std::string text;
        char chunk[512];
        ssize_t got;
        while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) text.append(chunk, got);
        close(pipe_ends[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::size_t at = shared.next();
        if (at >= n) break;
        // The child ended at input `at`: its report belongs to that input.
        shared.records()[at].report =
            WIFEXITED(status) && WEXITSTATUS(status) == 1 ? report_index(text) : -2;
        shared.next() = at + 1;
    }
    return {shared.records(), shared.records() + n};
}

struct comparison {
    long inputs = 0, faults = 0, hybrid_differs = 0, soft_differs = 0;
};

// x87 against hybrid (must agree everywhere) and against software (counted).
template <typename Evaluate>
comparison compare_cores(std::size_t n, int outputs, Evaluate evaluate) {
    const auto x87 =
        evaluate_all(n, outputs, [&](std::size_t i, double* out) { evaluate(core::x87, i, out); });
    const auto soft =
        evaluate_all(n, outputs, [&](std::size_t i, double* out) { evaluate(core::soft, i, out); });
    const auto hybrid = evaluate_all(
        n, outputs, [&](std::size_t i, double* out) { evaluate(core::hybrid, i, out); });
    comparison c;
    c.inputs = static_cast<long>(n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_GE(x87[i].report, 0) << "input " << i;
        if (x87[i].report != 0) ++c.faults;
        if (!(hybrid[i] == x87[i])) {
            ++c.hybrid_differs;
            ADD_FAILURE() << "input " << i << ": hybrid report " << hybrid[i].report
                          << ", x87 report " << x87[i].report;
        }
        if (!(soft[i] == x87[i])) ++c.soft_differs;
    }
    return c;
}

void print(const char* what, const comparison& c) {
    std::cout << what << ": " << c.inputs << " inputs, " << c.faults
              << " ending in a report; hybrid core differs in " << c.hybrid_differs
              << ", software core in " << c.soft_differs << " (the power term's last bit)\n";
}

TEST(CoreDifferential, Residuals) {
    constexpr std::size_t n = 400000 / scale_down;
    const comparison c = compare_cores(n, 2, [](core k, std::size_t i, double* out) {
        std::uint64_t state = 0x5EED0000 + i;
        double point_storage[2];
        random_point(state, point_storage[0], point_storage[1]);
        variaveis.c1 = scaled_value(state);
        variaveis.c2 = scaled_value(state);
        vector2 point{point_storage}, result{out};
        if (k == core::x87) funcoes<x87_arithmetic>(point, result);
        if (k == core::soft) funcoes<soft_arithmetic>(point, result);
        if (k == core::hybrid) funcoes<hybrid_arithmetic>(point, result);
    });
    print("residuals", c);
    EXPECT_GT(c.faults, static_cast<long>(n) / 200);
    EXPECT_LT(c.faults, static_cast<long>(n) / 2);
}

TEST(CoreDifferential, Jacobians) {
    constexpr std::size_t n = 300000 / scale_down;
    const comparison c = compare_cores(n, 4, [](core k, std::size_t i, double* out) {
        std::uint64_t state = 0x1AC0B1A0000 + i;
        random_point(state, variaveis.x(1), variaveis.x(2));
        variaveis.c1 = scaled_value(state);
        variaveis.c2 = scaled_value(state);
        const std::uint64_t r = splitmix64(state);
        variaveis.delta = (r % 16 == 0)
                              ? scaled_value(state)
                              : std::ldexp(uniform(state, 0.5, 1), -static_cast<int>(r % 50));
        // The solver's own array stays reachable, for the leak check at a child's exit.
        static double* const own_array [[maybe_unused]] = variaveis.jac.e;
        variaveis.jac.e = out;
        if (k == core::x87) jacobiana<x87_arithmetic>();
        if (k == core::soft) jacobiana<soft_arithmetic>();
        if (k == core::hybrid) jacobiana<hybrid_arithmetic>();
    });
    print("Jacobians", c);
    EXPECT_GT(c.faults, static_cast<long>(n) / 100);
    EXPECT_LT(c.faults, static_cast<long>(n) / 2);
}

TEST(CoreDifferential, CorrectionSolves) {
    constexpr std::size_t n = 300000 / scale_down;
    const comparison c = compare_cores(n, 2, [](core k, std::size_t i, double* out) {
        std::uint64_t state = 0x6A055000000 + i;
        for (int e = 0; e < 4; ++e) variaveis.jac.e[e] = scaled_value(state);
        // Mostly a diagonally dominant matrix, so that the sweeps settle; the others mostly
        // diverge beyond the double range.
        if (splitmix64(state) % 16 != 0) {
            variaveis.jac(1, 1) = 4 + std::fabs(variaveis.jac(1, 2));
            variaveis.jac(2, 2) = 4 + std::fabs(variaveis.jac(2, 1));
        }
        variaveis.fx(1) = scaled_value(state);
        variaveis.fx(2) = scaled_value(state);
        static double* const own_array [[maybe_unused]] = variaveis.dx.e;
        variaveis.dx.e = out;
        if (k == core::x87) gauss_seidel<x87_arithmetic>();
        if (k == core::soft) gauss_seidel<soft_arithmetic>();
        if (k == core::hybrid) gauss_seidel<hybrid_arithmetic>();
    });
    print("correction solves", c);
    EXPECT_GT(c.faults, static_cast<long>(n) / 500);
    // No power term here: the software core is the x87 core to the bit.
    EXPECT_EQ(c.soft_differs, 0);
}

// A whole Newton stage in a child: the result file, the report, the exit status.
struct run_result {
    int status = -1;
    std::string standard_error, saida;
    bool operator==(const run_result&) const = default;
};

run_result whole_run(core k, const run_values& v, const std::filesystem::path& dir) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        EVALUATION_CHILD();
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[1]);
        if (chdir(dir.c_str()) != 0) _exit(99);
        load_run_values(v);
        if (k == core::x87) newton_stage<x87_arithmetic>(saida_file());
        if (k == core::soft) newton_stage<soft_arithmetic>(saida_file());
        if (k == core::hybrid) newton_stage<hybrid_arithmetic>(saida_file());
        _exit(0);
    }
    close(pipe_ends[1]);
    run_result result;
    char chunk[512];
    ssize_t got;
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
        result.standard_error.append(chunk, got);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.saida = read_all(dir / "saida.txt");
    std::filesystem::remove(dir / "saida.txt");
    return result;
}

// Data sets near a root (the constants are the residual terms at a chosen point), random
// ones, and starting points near the singular lines; runs of a few passes and long ones.
run_values random_run(std::uint64_t& state) {
    run_values v;
    const std::uint64_t r = splitmix64(state);
    random_point(state, v.x1, v.x2);
    if (r % 3 == 0) {
        v.x1 = uniform(state, -0.9, 0.9);
        v.x2 = uniform(state, -0.9, 0.9);
        const double a = v.x1, b = v.x2;
        const double den = 1 - 2 * a - 2 * b, u = a + b + 1;
        const double q1 = (2 * a + b) / den, q2 = 2 * b / den;
        v.c1 = q1 * q1 * a / u;
        v.c2 = q2 * q2 * (2 * a + b) / u;
        v.x1 += uniform(state, -0.05, 0.05);
        v.x2 += uniform(state, -0.05, 0.05);
    } else {
        v.c1 = (r & 8) ? scaled_value(state) : uniform(state, -3, 3);
        v.c2 = (r & 8) ? scaled_value(state) : uniform(state, -3, 3);
    }
    const int exponent = -3 - static_cast<int>(splitmix64(state) % 30);
    v.delta = std::ldexp(uniform(state, 1, 2), exponent);
    v.niter = (r & 16) ? 1 + static_cast<int>(splitmix64(state) % 2000)
                       : 1 + static_cast<int>(splitmix64(state) % 40);
    return v;
}

TEST(CoreDifferential, WholeRuns) {
    const scratch_directory scratch("principal03-differential");
    const std::filesystem::path& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    constexpr int runs = 10000 / static_cast<int>(scale_down);
    std::uint64_t state = 16;
    int faulted = 0, soft_differs = 0, explained = 0, lines = 0, differing_lines = 0;
    for (int i = 0; i < runs; ++i) {
        const run_values v = random_run(state);
        const run_result x87 = whole_run(core::x87, v, dir);
        const run_result soft = whole_run(core::soft, v, dir);
        ASSERT_NE(x87.status, -1);
        if (x87.status != 0) ++faulted;
        lines += static_cast<int>(x87.saida.size() / 66);
        if (soft == x87) continue;
        ++soft_differs;
        // The result lines after the 55-byte header, 66 bytes each.
        const std::size_t common = std::min(soft.saida.size(), x87.saida.size());
        for (std::size_t at = 55; at + 66 <= common; at += 66)
            if (soft.saida.compare(at, 66, x87.saida, at, 66) != 0) ++differing_lines;
        // The difference is the power term's when the hybrid core, the software core with the
        // x87 power term, gives the x87 core's bytes.
        if (whole_run(core::hybrid, v, dir) == x87) {
            ++explained;
        } else {
            ADD_FAILURE() << "run " << i << " differs beyond the power term: " << std::hexfloat
                          << v.c1 << " " << v.c2 << " " << v.x1 << " " << v.x2 << " " << v.niter
                          << " " << v.delta;
        }
    }
    std::cout << "whole runs: " << runs << " (" << faulted << " ending in a report, " << lines
              << " result lines); software core differs in " << soft_differs << " (in "
              << differing_lines << " result lines), of which " << explained
              << " are the power term's last bit (the hybrid core gives the x87 "
              << "bytes)\n";
    EXPECT_GT(faulted, runs / 20);
    EXPECT_LT(faulted, runs * 9 / 10);
}

}  // namespace

#endif
