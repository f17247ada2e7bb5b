// The Newton stage with its shortcuts (cycle replay, early end of the sweeps) against the
// full computation: every run is made both ways in a child, and the result file, the
// report on standard error, the exit status and the final solver state must agree to
// the byte. The tally of the shortcut run shows that the shortcut was really taken.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "newton_stage.h"
#include "processamento/processamento.h"
#include "random_bits.h"
#include "scratch_directory.h"
#include "support/file_channels.h"
#include "support/fp_environment.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Where saida.txt goes: an ordinary file, a full disk, or a file size limit.
struct disk {
    bool full = false;
    long size_limit = 0;  // 0 for none
};

struct run_outcome {
    int exit_status = -1;
    std::string standard_error;
    std::string saida;
    std::string state;  // x, fx, jac and dx as bit patterns, after a complete run
    std::int64_t replayed_passes = -1;
    std::int64_t skipped_sweeps = -1;
};

std::string state_text() {
    std::string text;
    auto add = [&](double v) { text += std::to_string(std::bit_cast<std::uint64_t>(v)) + " "; };
    for (int i = 1; i <= 2; ++i) add(variaveis.x(i));
    for (int i = 1; i <= 2; ++i) add(variaveis.fx(i));
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) add(variaveis.jac(j, i));
    for (int i = 1; i <= 2; ++i) add(variaveis.dx(i));
    return text;
}

run_outcome run(const run_values& v, bool shortcuts, const disk& where = {}) {
    const scratch_directory scratch("principal03-shortcuts");
    const fs::path& dir = scratch.path();
    if (dir.empty()) return {};
    const child_outcome child = run_in_child(exit_closing::skipped, [&] {
        if (chdir(dir.c_str()) != 0) _exit(99);
        if (where.full && symlink("/dev/full", "saida.txt") != 0) _exit(98);
        if (where.size_limit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(where.size_limit),
                               static_cast<rlim_t>(where.size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(97);
        }
        load_run_values(v);
        core_shortcuts = shortcuts;
        processamento();
        if (FILE* out = std::fopen("tally", "w")) {
            std::fprintf(
                out, "%lld %lld %s", static_cast<long long>(core_shortcut_tally.replayed_passes),
                static_cast<long long>(core_shortcut_tally.skipped_sweeps), state_text().c_str());
            std::fclose(out);
        }
    });
    run_outcome outcome;
    outcome.exit_status = child.exit_status;
    outcome.standard_error = child.standard_error;
    if (!where.full) outcome.saida = read_all(dir / "saida.txt");
    const std::string tally = read_all(dir / "tally");
    if (!tally.empty()) {
        long long replayed = 0, skipped = 0;
        int used = 0;
        if (std::sscanf(tally.c_str(), "%lld %lld %n", &replayed, &skipped, &used) == 2) {
            outcome.replayed_passes = replayed;
            outcome.skipped_sweeps = skipped;
            outcome.state = tally.substr(static_cast<std::size_t>(used));
        }
    }
    return outcome;
}

// Runs both ways and compares everything observable; returns the shortcut run.
run_outcome expect_same_both_ways(const run_values& v, const disk& where = {}) {
    const run_outcome full = run(v, false, where);
    const run_outcome fast = run(v, true, where);
    EXPECT_EQ(fast.exit_status, full.exit_status);
    EXPECT_EQ(fast.standard_error, full.standard_error);
    EXPECT_EQ(fast.saida.size(), full.saida.size());
    EXPECT_TRUE(fast.saida == full.saida) << "saida.txt differs";
    EXPECT_EQ(fast.state, full.state);
    EXPECT_EQ(full.replayed_passes <= 0 && full.skipped_sweeps <= 0, true);
    return fast;
}

// The example settles at pass 7; the others end in cycles of 2 to 5 iterates after
// different numbers of passes (found by a search over random data).
const run_values settling{1, 2, 0.125, 0.25, 8, 0.001};
const run_values cycles[] = {
    {-2.1967401359248035, -2.1815577818028165, -0.087813173079831275, -0.86215638884989132, 0,
     6.4969062805175786e-08},
    {1.6737146953434507, 0.062627972610367788, 0.22908544927272059, 0.15148259802681138, 0,
     0.28249999999999997},
    {-0.15243716588661904, -1.3803629750431172, -0.38512473236427386, 0.44818340670898615, 0,
     6.2212347984313962e-09},
    {-1.722617393681027, -2.3201636884854162, -0.41598812953822095, -0.55310045794826901, 0,
     5.5661075748503209e-12},
    {1.3945554479633646, 0.042207273485947994, -0.437871887849967, -0.079273526592428339, 0,
     0.0031445312499999998},
};
// Runs that fault after 76, 168 and 390 passes.
const run_values late_faults[] = {
    {-2.0057213243732597, 1.6405551369206357, -0.21955464131822813, 0.3575305556930693, 500,
     1.0251998901367187e-07},
    {-0.97926409787708213, -0.034696831938771489, -0.12204518582072459, -0.88424163083123408, 500,
     0.00069824218749999997},
    {2.364697949331398, 1.0223324639352827, 0.054154344200773606, 0.66946886997493282, 500,
     0.0017773437499999998},
};

run_values with_niter(run_values v, int niter) {
    v.niter = niter;
    return v;
}

TEST(CoreShortcuts, SettlingAndCyclingRunsAtEveryLengthAroundTheCycle) {
    // Short runs end while the cycle is being found, just after it, and a pass or two
    // later: the last passes are computed, not replayed.
    std::vector<run_values> sets{settling};
    for (const run_values& c : cycles) sets.push_back(c);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (int niter : {1, 2, 3, 5, 9, 10, 11, 12, 17, 30, 200, 2000}) {
            SCOPED_TRACE(testing::Message() << "set " << s << " niter " << niter);
            const run_outcome fast = expect_same_both_ways(with_niter(sets[s], niter));
            EXPECT_EQ(fast.exit_status, 0);
            if (niter == 2000) {
                EXPECT_GT(fast.replayed_passes, 1600);
            }
            if (s == 0 && niter >= 2) {
                EXPECT_GT(fast.skipped_sweeps, 0);
            }
        }
    }
}

TEST(CoreShortcuts, LongRunsPastTheStarredIterationNumbers) {
    // From pass 100000 on the number field is "*****" and whole rounds of the cycle go
    // out at once; the runs cross that pass and end at different cycle positions.
    for (const auto& [set, niter] : {std::pair{settling, 100003}, {cycles[4], 120001}}) {
        SCOPED_TRACE(niter);
        const run_outcome fast = expect_same_both_ways(with_niter(set, niter));
        EXPECT_EQ(fast.exit_status, 0);
        EXPECT_EQ(fast.saida.size(), 55u + 66u * static_cast<unsigned>(niter));
        EXPECT_GT(fast.replayed_passes, niter - 200);
    }
}

TEST(CoreShortcuts, FaultingRunsKeepTheirReportAndLines) {
    const run_values early_fault{
        -2.4865758803952982,   -0.65771535114480573, -0.03295456351728418, 2.1100995106493876, 8,
        9.9751872978931988e-14};
    std::vector<run_values> sets{early_fault, with_niter(settling, 0)};
    sets[1].x1 = 0;  // a zero step in the first Jacobian
    for (const run_values& f : late_faults) sets.push_back(f);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(s);
        const run_outcome fast = expect_same_both_ways(with_niter(sets[s], 500));
        EXPECT_EQ(fast.exit_status, 1);
        EXPECT_NE(fast.standard_error, "");
    }
}

TEST(CoreShortcuts, FullDiskAndSizeLimitAfterTheCycleIsFound) {
    // The example's cycle is found at pass 9, before the first block goes out during
    // line 15: each of these write failures happens while lines are replayed.
    const struct {
        run_values values;
        disk where;
    } cases[] = {
        {with_niter(settling, 3000), {true, 0}},
        {with_niter(settling, 3000), {false, 5000}},
        {with_niter(cycles[4], 3000), {false, 70001}},
        {with_niter(settling, 120000), {false, 7000000}},
        {with_niter(cycles[3], 120000), {false, 6600500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values.niter << " full " << c.where.full << " limit "
                                        << c.where.size_limit);
        const run_outcome fast = expect_same_both_ways(c.values, c.where);
        EXPECT_EQ(fast.exit_status, 1);
        EXPECT_NE(fast.standard_error, "");
        if (c.where.size_limit > 0) {
            EXPECT_EQ(fast.saida.size(), static_cast<std::size_t>(c.where.size_limit));
        }
    }
}

// The correction solve alone, in a child, both ways: dx to the bit, or the same fault.
struct solve_case {
    const char* name;
    double f1, f2, j11, j12, j21, j22;
};

std::string solve_in_child(const solve_case& c, bool shortcuts) {
    double storage[10] = {};
    const child_outcome child = run_in_child(exit_closing::skipped, [&] {
        set_up_floating_point();
        variaveis.dx.e = storage;
        variaveis.fx.e = storage + 2;
        variaveis.jac.e = storage + 4;
        variaveis.fx(1) = c.f1;
        variaveis.fx(2) = c.f2;
        variaveis.jac(1, 1) = c.j11;
        variaveis.jac(1, 2) = c.j12;
        variaveis.jac(2, 1) = c.j21;
        variaveis.jac(2, 2) = c.j22;
        core_shortcuts = shortcuts;
        gauss_seidel();
        std::fprintf(
            stderr, "dx %llx %llx",
            static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(variaveis.dx(1))),
            static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(variaveis.dx(2))));
    });
    return std::to_string(child.exit_status) + " " + child.standard_error;
}

TEST(CoreShortcuts, CorrectionSolveAtTheEdgesOfTheDoubleRange) {
    const solve_case cases[] = {
        {"converging, settles", 1, 1, 2, 1, 1, 2},
        {"diverging by 4 a sweep", 1, 1, 1, 2, 2, 1},
        {"diverging beyond the range", 1, 1, 1, 1e150, 1e150, 1},
        {"product beyond the range, quotient within", 0, 1e-300, 1e300, 1e200, 1e-300, 1},
        {"subnormal quotients", 0x1p-1070, 0x1p-1072, 3, 0.1, 0.1, 3},
        {"quotients just below the normal range", 0x1.0000000000001p-1020, 1e-310, 4.000000001, 0.5,
         0.25, 3},
        {"products below the normal range, sums within", 1e-300, 1e-300, 1, 1e-200, 1e-200, 1},
        // -f1 / 3 lies 2/3 of the way between two subnormals: rounded to 53 bits first it
        // lands on their midpoint, and the store then rounds it to the even one below.
        {"a subnormal quotient rounded twice", -0x1.8000000000002p-1022, 0, 3, 0, 0, 1},
        {"subnormal operands", 0x1p-1060, 0x0.0000000000001p-1022, 1, 0x1p-1073, 0.5, 1},
        {"zero first diagonal", 1, 1, 0, 1, 1, 1},
        {"zero first diagonal and residual", 0, 1, 0, 1, 1, 1},
        {"zero second diagonal", 1, 1, 1, 1, 1, 0},
        {"zero residuals", 0, 0, 2, 1, 1, 2},
        {"negative zero residual", -0.0, 0, 2, 1, 1, 2},
    };
    for (const solve_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = solve_in_child(c, false);
        EXPECT_EQ(solve_in_child(c, true), full);
        EXPECT_NE(full.find(' '), std::string::npos);
    }
}

double uniform(std::uint64_t& state, double low, double high) {
    return low + (high - low) * static_cast<double>(splitmix64(state) >> 11) * 0x1p-53;
}

TEST(CoreShortcuts, GeneratedDataSets) {
    // Half the sets have a root near their starting point (the constants are the residual
    // terms at a chosen point): they settle or end in a cycle. The others are random
    // constants and points: most fault, early or late, some wander. Each kind must occur
    // for the comparison to mean something.
    std::uint64_t state = 20261218;
    int faulted = 0, replayed = 0, ran_through = 0;
    for (int i = 0; i < 120; ++i) {
        run_values v;
        v.x1 = uniform(state, -0.9, 0.9);
        v.x2 = uniform(state, -0.9, 0.9);
        if (i % 2 == 0) {
            const double a = v.x1, b = v.x2;
            const double den = 1 - 2 * a - 2 * b, u = a + b + 1;
            v.c1 = std::pow((2 * a + b) / den, 2) * a / u;
            v.c2 = std::pow(2 * b / den, 2) * (2 * a + b) / u;
            v.x1 += uniform(state, -0.05, 0.05);
            v.x2 += uniform(state, -0.05, 0.05);
        } else {
            v.c1 = uniform(state, -3, 3);
            v.c2 = uniform(state, -3, 3);
        }
        // Two draws in a fixed order (the order of a call's arguments is the compiler's).
        const int exponent = -3 - static_cast<int>(splitmix64(state) % 30);
        v.delta = std::ldexp(1 + static_cast<double>(splitmix64(state) % 100) / 100, exponent);
        v.niter = 300;
        SCOPED_TRACE(testing::Message() << "set " << i);
        const run_outcome fast = expect_same_both_ways(v);
        if (fast.exit_status == 1) ++faulted;
        if (fast.exit_status == 0) ++ran_through;
        if (fast.replayed_passes > 0) ++replayed;
    }
    EXPECT_GT(faulted, 5);
    EXPECT_GT(replayed, 20);
    EXPECT_GT(ran_through - replayed, 0) << "no run without a cycle";
}

}  // namespace
