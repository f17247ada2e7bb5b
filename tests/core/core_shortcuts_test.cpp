// The Newton stage with its shortcuts (cycle replay, early end of the sweeps, the sweeps
// and the residuals in double arithmetic, the residuals' products without the power
// route) against the full computation: every run is made both ways in a child, and the
// result file, the report on standard error, the exit status and the final solver state
// must agree to the byte. The tally of the shortcut run shows that the shortcut was really
// taken, and deliberately wrong versions of a shortcut must be caught by the same inputs.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_process.h"
#include "core/load_run_values.h"
#include "core/processamento.h"
#include "support/scratch_directory.h"
#include "runtime/file_channels.h"
#include "runtime/fp_environment.h"
#include "numbers/machine_arithmetic.h"
#include "numbers/power_filter.h"
#include "support/test_files.h"
#include "support/test_numbers.h"

namespace fs = std::filesystem;

namespace {

// Where saida.txt goes: an ordinary file, a full disk, or a file size limit.
struct disk {
    bool full = false;
    long size_limit = 0;  // 0 for none
};

bool bits_equal(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct run_outcome {
    int exit_status = -1;
    std::string standard_error;
    std::string saida;
    std::string state;  // x, fx, jac and dx as bit patterns, after a complete run
    std::int64_t replayed_passes = -1;
    std::int64_t skipped_sweeps = -1;
    shortcut_tally residuals;  // the powers filtered and routed, calls redone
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
            const shortcut_tally& t = core_shortcut_tally;
            std::fprintf(
                out, "%lld %lld %lld %lld %lld %s", static_cast<long long>(t.replayed_passes),
                static_cast<long long>(t.skipped_sweeps), static_cast<long long>(t.powers_filtered),
                static_cast<long long>(t.powers_routed),
                static_cast<long long>(t.residuals_in_core_arithmetic), state_text().c_str());
            std::fclose(out);
        }
    });
    run_outcome outcome;
    outcome.exit_status = child.exit_status;
    outcome.standard_error = child.standard_error;
    if (!where.full) outcome.saida = read_all(dir / "saida.txt");
    const std::string tally = read_all(dir / "tally");
    if (!tally.empty()) {
        long long replayed = 0, skipped = 0, filtered = 0, routed = 0, redone = 0;
        int used = 0;
        if (std::sscanf(tally.c_str(), "%lld %lld %lld %lld %lld %n", &replayed, &skipped,
                        &filtered, &routed, &redone, &used) == 5) {
            outcome.replayed_passes = replayed;
            outcome.skipped_sweeps = skipped;
            outcome.residuals.powers_filtered = filtered;
            outcome.residuals.powers_routed = routed;
            outcome.residuals.residuals_in_core_arithmetic = redone;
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
    EXPECT_LE(full.residuals.powers_filtered + full.residuals.powers_routed +
                  full.residuals.residuals_in_core_arithmetic,
              0);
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

// The correction solves of a list of cases, in one child, by `routine`: dx to the bit after
// each, or the report of a fault; then how many went by reciprocals.
using solve_routine = void (*)();

void full_solve() {
    core_shortcuts = false;
    gauss_seidel<machine_arithmetic>();
}

void shortcut_solve() {
    core_shortcuts = true;
    gauss_seidel<machine_arithmetic>();
}

// The sweeps in double arithmetic with each result checked (the processor's own where its
// double arithmetic has no flags), here on any processor.
void range_checked_solve() {
    core_shortcuts = false;
    if (!sweeps_within_double_range<double_range_checks>(variaveis.dx, variaveis.fx,
                                                         variaveis.jac))
        gauss_seidel<machine_arithmetic>();
}

struct solve_outcome {
    std::string observed;
    std::int64_t by_reciprocals = -1;
};

solve_outcome solves_in_child(const std::vector<solve_case>& cases, solve_routine routine) {
    double storage[10] = {};
    const child_outcome child = run_in_child(exit_closing::skipped, [&] {
        set_up_floating_point();
        variaveis.dx.e = storage;
        variaveis.fx.e = storage + 2;
        variaveis.jac.e = storage + 4;
        for (const solve_case& c : cases) {
            variaveis.fx(1) = c.f1;
            variaveis.fx(2) = c.f2;
            variaveis.jac(1, 1) = c.j11;
            variaveis.jac(1, 2) = c.j12;
            variaveis.jac(2, 1) = c.j21;
            variaveis.jac(2, 2) = c.j22;
            routine();
            std::fprintf(
                stderr, "dx %llx %llx\n",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(variaveis.dx(1))),
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(variaveis.dx(2))));
        }
        std::fprintf(stderr, "tally %lld",
                     static_cast<long long>(core_shortcut_tally.solves_by_reciprocals));
    });
    solve_outcome outcome;
    const std::size_t mark = child.standard_error.rfind("tally ");
    outcome.observed =
        std::to_string(child.exit_status) + " " + child.standard_error.substr(0, mark);
    long long by_reciprocals = -1;
    if (mark != std::string::npos &&
        std::sscanf(child.standard_error.c_str() + mark, "tally %lld", &by_reciprocals) == 1)
        outcome.by_reciprocals = by_reciprocals;
    return outcome;
}

std::string solve_in_child(const solve_case& c, bool shortcuts) {
    return solves_in_child({c}, shortcuts ? shortcut_solve : full_solve).observed;
}

const solve_case solve_edges[] = {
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
    {"quotients powers of two", -1, -2, 2, 0, 0, 4},
    {"exact quotients", -3, 6, 1, 0, 0, -1.5},
    {"negative diagonals", 0.3, -0.7, -1.25, 0.5, 0.25, -3},
    // -f1 - j12 d2 cancels ever more as d2 settles and d1 falls towards 0: the quotients'
    // estimates from the reciprocals are off by units, and on zero numerators wholly.
    {"first sum cancelling", -1, -1, 3, 1, 0.5, 1},
    {"first sum cancelling, inexact reciprocals", -0x1.fb26a50bd65a3p+0, -0x1.418bfe3251c8cp+1,
     0x1.855ea2cfc3991p+1, 0x1.12e59eddbe60bp+1, 0x1.3f4aa139f0abap+0, 0x1.5c9565e118f7ep+1},
    {"first sum cancelling, a dominant diagonal", -0x1.fd43f02350deap-2, -0x1.9915ea9e1bdc9p-2,
     0x1.a1c39ae6710cp+3, 0x1.392b0bab4c3edp+1, 0x1.469572133a974p-1, 0x1.f72083391d2d9p+0},
    // Here a quotient's estimate is one unit off, which only the half-unit bound refuses.
    {"first sum cancelling, a quotient a unit off", -0x1.0afa407c5be51p+1, -0x1.49412eb05a14p-1,
     0x1.48bfd8122faap+3, 0x1.627578810918dp+1, 0x1.a8e4e4a4b864p-2, 0x1.b52477ecdff4ap-1},
    {"diagonals just off powers of two", 0.7, -0.3, 0x1.0000000000001p0, 0.4, -0.6,
     0x1.fffffffffffffp1},
};

TEST(CoreShortcuts, CorrectionSolveAtTheEdgesOfTheDoubleRange) {
    if (!power_filter_available()) GTEST_SKIP() << "the processor has no fused multiply-add";
    std::int64_t by_reciprocals = 0;
    for (const solve_case& c : solve_edges) {
        SCOPED_TRACE(c.name);
        const std::string full = solve_in_child(c, false);
        const solve_outcome fast = solves_in_child({c}, shortcut_solve);
        EXPECT_EQ(fast.observed, full);
        EXPECT_EQ(solves_in_child({c}, range_checked_solve).observed, full) << "range-checked";
        EXPECT_NE(full.find(' '), std::string::npos);
        by_reciprocals += std::max<std::int64_t>(fast.by_reciprocals, 0);
    }
    EXPECT_GT(by_reciprocals, 3);
}

TEST(CoreShortcuts, RangeCheckedSweepsDeclineWhereAResultLeavesTheRange) {
    // In this process: the verdict of the checks themselves, which the comparisons above
    // cannot see (a form that always declined would agree with the full computation). The
    // tally and the solver arrays are put back: later tests' children inherit them.
    const shortcut_tally tally = core_shortcut_tally;
    const vector2 dx = variaveis.dx, fx = variaveis.fx;
    const matrix2 jac = variaveis.jac;
    double storage[10] = {};
    variaveis.dx.e = storage;
    variaveis.fx.e = storage + 2;
    variaveis.jac.e = storage + 4;
    const struct {
        solve_case solve;
        bool within;
    } cases[] = {
        {solve_edges[0], true},    // converging, settles
        {solve_edges[1], true},    // diverging by 4 a sweep
        {solve_edges[12], true},   // zero residuals: exact zero products and quotients
        {solve_edges[2], false},   // diverging beyond the range
        {solve_edges[3], false},   // product beyond the range, quotient within
        {solve_edges[4], false},   // subnormal quotients
        {solve_edges[6], false},   // products below the normal range, sums within
        {solve_edges[9], false},   // zero first diagonal
        {solve_edges[10], false},  // zero first diagonal and residual: 0 / 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.solve.name);
        const solve_case& v = c.solve;
        variaveis.fx(1) = v.f1;
        variaveis.fx(2) = v.f2;
        variaveis.jac(1, 1) = v.j11;
        variaveis.jac(1, 2) = v.j12;
        variaveis.jac(2, 1) = v.j21;
        variaveis.jac(2, 2) = v.j22;
        EXPECT_EQ(sweeps_within_double_range<double_range_checks>(variaveis.dx, variaveis.fx,
                                                                  variaveis.jac),
                  c.within);
    }
    core_shortcut_tally = tally;
    variaveis.dx = dx;
    variaveis.fx = fx;
    variaveis.jac = jac;
}

// Solves over the region of the runs: residuals from 2^-20 to 1, diagonals that dominate or
// not (the sweeps settle, converge slowly or grow), some residuals zero of either sign.
std::vector<solve_case> random_solves(std::uint64_t seed, int count) {
    std::vector<solve_case> cases;
    for (int i = 0; i < count; ++i) {
        auto residual = [&] {
            const std::uint64_t pick = splitmix64(seed) % 40;
            if (pick == 0) return 0.0;
            if (pick == 1) return -0.0;
            return std::ldexp(uniform(seed, -1, 1), -static_cast<int>(splitmix64(seed) % 21));
        };
        const double f1 = residual(), f2 = residual();
        cases.push_back({"random", f1, f2, uniform(seed, 0.5, 4) * (i % 5 == 0 ? -1 : 1),
                         uniform(seed, -2, 2), uniform(seed, -2, 2), uniform(seed, 0.5, 4)});
    }
    return cases;
}

TEST(CoreShortcuts, CorrectionSolvesAtRandomBothWays) {
    if (!power_filter_available()) GTEST_SKIP() << "the processor has no fused multiply-add";
    const std::vector<solve_case> cases = random_solves(1515, 20000);
    const solve_outcome full = solves_in_child(cases, full_solve);
    const solve_outcome fast = solves_in_child(cases, shortcut_solve);
    EXPECT_TRUE(fast.observed == full.observed) << "dx differs";
    EXPECT_TRUE(solves_in_child(cases, range_checked_solve).observed == full.observed)
        << "dx of the range-checked sweeps differs";
    EXPECT_EQ(full.observed.substr(0, 2), "0 ");
    EXPECT_EQ(full.by_reciprocals, 0);
    EXPECT_GT(fast.by_reciprocals, 18000);
}

// Sweeps by reciprocals with one fault each, which the solves above must expose.
enum class sweep_mutation {
    reciprocal_product_only,  // q = n y, uncorrected and unchecked
    whole_unit_check,         // q = n y kept where the check allows a whole unit
    zero_trusted,             // the real steps, but a zero q accepted whatever its sign
};

template <sweep_mutation kind>
void mutated_solve() {
    const double f1 = variaveis.fx(1), f2 = variaveis.fx(2);
    const double j11 = variaveis.jac(1, 1), j12 = variaveis.jac(1, 2);
    const double j21 = variaveis.jac(2, 1), j22 = variaveis.jac(2, 2);
    const double y1 = 1 / j11, y2 = 1 / j22;
    bool checked = true;
    auto quotient = [&](double n, double b, double y, double q0) {
        double q = n * y;
        if constexpr (kind == sweep_mutation::zero_trusted)
            q = std::fma(std::fma(-q0, b, n), y, q0);
        if constexpr (kind == sweep_mutation::reciprocal_product_only) return q;
        const double off = std::fabs(std::fma(-q, b, n));
        int e = 0;
        std::frexp(q, &e);
        const double unit = std::ldexp(1.0, e - 53);  // half a unit in the last place of q
        const double bound =
            (kind == sweep_mutation::whole_unit_check ? 2 : 1) * unit * std::fabs(b);
        checked = checked && (off == 0 || off < bound);
        return q;
    };
    double d1 = 0, d2 = 0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double new1 = quotient(-f1 - j12 * d2, j11, y1, std::fma(-j12 * y1, d2, -f1 * y1));
        const double new2 =
            quotient(-f2 - j21 * new1, j22, y2, std::fma(-j21 * y2, new1, -f2 * y2));
        const bool done = bits_equal(new1, d1) && bits_equal(new2, d2);
        d1 = new1;
        d2 = new2;
        if (done) break;
    }
    if (!checked) return full_solve();
    variaveis.dx(1) = d1;
    variaveis.dx(2) = d2;
}

TEST(CoreShortcuts, DeliberatelyWrongSweepsAreCaught) {
    if (!power_filter_available()) GTEST_SKIP() << "the processor has no fused multiply-add";
    std::vector<solve_case> cases = random_solves(1515, 20000);
    const solve_outcome full = solves_in_child(cases, full_solve);
    EXPECT_FALSE(
        solves_in_child(cases, mutated_solve<sweep_mutation::reciprocal_product_only>).observed ==
        full.observed);
    EXPECT_FALSE(solves_in_child(cases, mutated_solve<sweep_mutation::whole_unit_check>).observed ==
                 full.observed);
    // A lost sign of zero shows only where every residual is zero.
    const solve_case zeros[] = {{"zero residuals", 0, 0, 2, 1, 1, 2}};
    EXPECT_NE(solves_in_child({zeros[0]}, mutated_solve<sweep_mutation::zero_trusted>).observed,
              solves_in_child({zeros[0]}, full_solve).observed);
}

TEST(CoreShortcuts, GeneratedDataSets) {
    // Half the sets have a root near their starting point (the constants are the residual
    // terms at a chosen point): they settle or end in a cycle. The others are random
    // constants and points: most fault, early or late, some wander. Each kind must occur
    // for the comparison to mean something.
    std::uint64_t state = 20261218;
    int faulted = 0, replayed = 0, ran_through = 0;
    std::int64_t filtered = 0, routed = 0;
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
        filtered += std::max<std::int64_t>(fast.residuals.powers_filtered, 0);
        routed += std::max<std::int64_t>(fast.residuals.powers_routed, 0);
    }
    // Of the runs that complete (a faulting run leaves no tally), most products decided
    // by the filter and some left to the route.
    if (power_filter_available()) {
        EXPECT_GT(filtered, 10 * routed);
        EXPECT_GT(routed, 0);
    }
    EXPECT_GT(faulted, 5);
    EXPECT_GT(replayed, 20);
    EXPECT_GT(ran_through - replayed, 0) << "no run without a cycle";
}

// funcoes alone, on a list of points in one child: the bits of each result, written as the
// call leaves them (a sentinel where an element is not written), then the report and
// exit status should a call fault. The tally of the routine's shortcuts comes apart.
using residual_routine = void (*)(const vector2&, vector2&);

struct residual_point {
    double p1, p2;
};

struct residual_outcome {
    std::string observed;  // exit status, report and result bits
    shortcut_tally tally;
};

constexpr std::uint64_t unwritten = 0x7FF4DEADBEEF0000u;  // a NaN no residual can be
std::string* residual_bits = nullptr;
double residual_storage[2];

void write_residual_bits() {
    if (residual_bits == nullptr) return;
    for (const double v : residual_storage)
        *residual_bits += std::to_string(std::bit_cast<std::uint64_t>(v)) + " ";
    std::fputs(residual_bits->c_str(), stderr);
    const shortcut_tally& t = core_shortcut_tally;
    std::fprintf(stderr, "\ntally %lld %lld %lld", static_cast<long long>(t.powers_filtered),
                 static_cast<long long>(t.powers_routed),
                 static_cast<long long>(t.residuals_in_core_arithmetic));
}

residual_outcome residuals_in_child(const std::vector<residual_point>& points, double c1, double c2,
                                    residual_routine routine) {
    const child_outcome child = run_in_child(exit_closing::runs, [&] {
        set_up_floating_point();
        variaveis.c1 = c1;
        variaveis.c2 = c2;
        residual_bits = new std::string;
        std::atexit(write_residual_bits);
        double point_storage[2];
        vector2 point{point_storage}, result{residual_storage};
        for (const residual_point& p : points) {
            point_storage[0] = p.p1;
            point_storage[1] = p.p2;
            residual_storage[0] = residual_storage[1] = std::bit_cast<double>(unwritten);
            routine(point, result);
            if (&p != &points.back()) {
                for (const double v : residual_storage)
                    *residual_bits += std::to_string(std::bit_cast<std::uint64_t>(v)) + " ";
            }
        }
        std::exit(0);
    });
    residual_outcome outcome;
    const std::size_t mark = child.standard_error.rfind("\ntally ");
    outcome.observed =
        std::to_string(child.exit_status) + " " + child.standard_error.substr(0, mark);
    long long filtered = -1, routed = -1, redone = -1;
    if (mark != std::string::npos &&
        std::sscanf(child.standard_error.c_str() + mark, "\ntally %lld %lld %lld", &filtered,
                    &routed, &redone) == 3) {
        outcome.tally.powers_filtered = filtered;
        outcome.tally.powers_routed = routed;
        outcome.tally.residuals_in_core_arithmetic = redone;
    }
    return outcome;
}

void full_residuals(const vector2& point, vector2& result) {
    core_shortcuts = false;
    funcoes<machine_arithmetic>(point, result);
}

void shortcut_residuals(const vector2& point, vector2& result) {
    core_shortcuts = true;
    funcoes<machine_arithmetic>(point, result);
}

// The portable form (the processor's own where its double arithmetic has no flags), here
// on any processor: each result checked, the filter's products split.
void range_checked_residuals(const vector2& point, vector2& result) {
    core_shortcuts = false;
    if (!residuals_by_range_checks<machine_arithmetic>(point, result))
        funcoes<machine_arithmetic>(point, result);
}

// The program's shortcut and the portable form, each against the full computation.
const struct {
    const char* name;
    residual_routine routine;
} residual_forms[] = {{"program's", shortcut_residuals}, {"range-checked", range_checked_residuals}};

// Versions of the residuals in double arithmetic with one fault each, which the points
// below must expose.
enum class mutation {
    filter_without_margin,     // the filter's bound taken as zero
    no_range_check,            // double arithmetic trusted beyond the normal range
    square_rounded_to_double,  // m = (q q) r in double, as a plain port would have it
};

template <mutation kind>
void mutated_residuals(const vector2& point, vector2& result) {
    using route = machine_arithmetic::power_route;
    double_range_checks check;
    const double p1 = point(1), p2 = point(2);
    const double s = check.add(check.multiply(2, p1), p2);
    const double den =
        check.subtract(check.subtract(1, check.multiply(2, p1)), check.multiply(2, p2));
    const double u = check.add(check.add(p1, p2), 1);
    const double q[2] = {check.divide(s, den), check.divide(check.multiply(2, p2), den)};
    const double r[2] = {check.divide(p1, u), check.divide(s, u)};
    const double c[2] = {variaveis.c1, variaveis.c2};
    double f[2];
    bool routed[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        double m = 0;
        if constexpr (kind == mutation::square_rounded_to_double) {
            m = (q[i] * q[i]) * r[i];
        } else {
            const unsigned safety = kind == mutation::filter_without_margin ? 0 : route::safety;
            routed[i] = !split_products::decide<route>(q[i], r[i], m, safety);
        }
        f[i] = check.subtract(c[i], m);
    }
    if (kind != mutation::no_range_check && !check.within()) {
        full_residuals(point, result);
        return;
    }
    for (int i = 0; i < 2; ++i)
        result(i + 1) = routed[i] ? store(ext(c[i]) - power_real_two(q[i]) * ext(r[i])) : f[i];
}

// Points where funcoes faults, leaves the normal range, or meets zeros of either sign.
struct residual_case {
    const char* name;
    residual_point point;
    double c1, c2;
};

const residual_case residual_cases[] = {
    {"origin", {0, 0}, 1.5, -2.5},
    {"bases exactly 2", {0.125, 0.25}, 1, 2},
    {"bases exactly 1", {0.1, 0.2}, 1, 2},
    {"a square in double differs", {0.28, 0.02}, 0, 0},
    {"first denominator zero", {0.25, 0.25}, 1, 2},
    {"first denominator and base zero", {-0.5, 1}, 1, 2},
    {"second denominator zero", {1, -2}, 1, 2},
    {"second denominator and p1 zero", {0, -1}, 1, 2},
    {"square beyond the double range", {0.5, 0x1p-600}, 1, 2},
    {"base itself beyond the double range", {0.5, 0x1p-1074}, 1, 2},
    {"square near the top of the range", {0.5, -0x1p-500}, 0, 0},
    {"stored intermediate overflows", {1e308, 1e308}, 1, 2},
    {"residual 2's intermediate overflows", {-0.5e308, 1e308}, 1, 2},
    {"result overflows", {0.5, -0x1p-500}, -0x1.fffffffffffffp1023, 0},
    {"square below the normal range", {0x1p-600, 0}, 1, 2},
    {"subnormal square, product rounding to -0", {0x1p-521, 0}, 0, 0},
    // r = p1 / u below the normal range, where double arithmetic keeps 14 of its bits, and
    // q of about 2^20 bringing m = P r back into the normal range.
    {"subnormal quotient, normal product", {0x1.23456789abcdep-1060, 0.5 - 0x1p-22}, 0, 0},
    {"subnormal result", {0x1p-1000, 0x1p-11}, 0x1p-1022, 0},
    {"zero base, residual 2, against -0", {0.3, 0}, -0.0, -0.0},
    {"zero base, negative r, against -0", {-0.25, 0}, -0.0, -0.0},
    {"zero r, against -0", {0, 0.125}, -0.0, -0.0},
    {"bases far from 1", {0.2, 0.2999999}, 1, 2},
};

TEST(CoreShortcuts, ResidualsAtTheEdgesBothWays) {
    if (!power_filter_available()) GTEST_SKIP() << "the processor has no fused multiply-add";
    for (const auto& form : residual_forms) {
        SCOPED_TRACE(form.name);
        shortcut_tally seen;
        for (const residual_case& c : residual_cases) {
            SCOPED_TRACE(c.name);
            const residual_outcome full =
                residuals_in_child({c.point}, c.c1, c.c2, full_residuals);
            const residual_outcome fast = residuals_in_child({c.point}, c.c1, c.c2, form.routine);
            EXPECT_EQ(fast.observed, full.observed);
            EXPECT_NE(full.observed.find(' '), std::string::npos);
            seen.powers_filtered += fast.tally.powers_filtered;
            seen.powers_routed += fast.tally.powers_routed;
            seen.residuals_in_core_arithmetic += fast.tally.residuals_in_core_arithmetic;
        }
        // Each way through the shortcut was taken: the filter, the route behind it, and the
        // core arithmetic behind the flags or the checks.
        EXPECT_GT(seen.powers_filtered, 0);
        EXPECT_GT(seen.powers_routed, 0);
        EXPECT_GT(seen.residuals_in_core_arithmetic, 0);
    }
}

// Random points over the region of the runs, half of them against zero constants so that
// the result is -m to the bit.
std::vector<residual_point> random_points(std::uint64_t seed, int count, double low, double high) {
    std::vector<residual_point> points;
    for (int i = 0; i < count; ++i)
        points.push_back({uniform(seed, low, high), uniform(seed, low, high)});
    return points;
}

TEST(CoreShortcuts, ResidualsAtRandomPointsBothWays) {
    if (!power_filter_available()) GTEST_SKIP() << "the processor has no fused multiply-add";
    const std::vector<residual_point> near = random_points(15, 100000, -1, 1);
    const std::vector<residual_point> far = random_points(1515, 20000, -40, 40);
    for (const auto& [points, c1, c2] :
         {std::tuple{&near, 0.0, 0.0}, {&near, 0.75, -1.25}, {&far, 0.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << points->size() << " points, c = " << c1 << ", " << c2);
        const residual_outcome full = residuals_in_child(*points, c1, c2, full_residuals);
        EXPECT_EQ(full.observed.substr(0, 2), "0 ");
        for (const auto& form : residual_forms) {
            SCOPED_TRACE(form.name);
            const residual_outcome fast = residuals_in_child(*points, c1, c2, form.routine);
            EXPECT_TRUE(fast.observed == full.observed) << "results differ";
            EXPECT_GT(fast.tally.powers_filtered, static_cast<std::int64_t>(points->size()));
            EXPECT_GT(fast.tally.powers_routed, 0);
        }
    }
}

TEST(CoreShortcuts, DeliberatelyWrongResidualsAreCaught) {
    if (!power_filter_available()) GTEST_SKIP() << "the processor has no fused multiply-add";
    const std::vector<residual_point> near = random_points(15, 100000, -1, 1);
    const residual_outcome full = residuals_in_child(near, 0, 0, full_residuals);
    EXPECT_FALSE(residuals_in_child(near, 0, 0, mutated_residuals<mutation::filter_without_margin>)
                     .observed == full.observed);
    EXPECT_FALSE(
        residuals_in_child(near, 0, 0, mutated_residuals<mutation::square_rounded_to_double>)
            .observed == full.observed);
    // The random points stay in the normal range; the edges show the checks' work.
    int caught = 0;
    for (const residual_case& c : residual_cases) {
        const residual_outcome right = residuals_in_child({c.point}, c.c1, c.c2, full_residuals);
        const residual_outcome wrong =
            residuals_in_child({c.point}, c.c1, c.c2, mutated_residuals<mutation::no_range_check>);
        if (wrong.observed != right.observed) ++caught;
    }
    EXPECT_GT(caught, 5);
    // The same harness finds no difference where there is none.
    EXPECT_TRUE(
        residuals_in_child(near, 0, 0, mutated_residuals<mutation::no_range_check>).observed ==
        full.observed);
}

}  // namespace
