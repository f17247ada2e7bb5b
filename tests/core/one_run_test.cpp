// A run made as a function against the program's Newton stage in a child process: the same
// bytes of saida.txt and the same end, alone and on many threads at once, with arithmetic
// faults trapped on one thread while the others go on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "core/load_run_values.h"
#include "core/one_run.h"
#include "core/result_lines.h"
#include "support/random_bits.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace {

// The result file's bytes as they are handed over.
class captured_bytes final : public result_bytes {
  public:
    std::string bytes;

  private:
    void put(std::string_view more) override { bytes.append(more); }
};

struct function_run {
    run_outcome outcome;
    std::string saida;
};

function_run run_as_function(const run_values& v) {
    captured_bytes sink;
    const run_outcome outcome = run_newton(v, sink);
    return {outcome, sink.bytes};
}

// The report a failure ends the program with, as the catalogue gives its code.
std::string code_of(failure name) {
    const failure_entry& entry = entry_of(name);
    std::string code(1, entry.letter);
    code += std::to_string(entry.number);
    return code;
}

struct program_run {
    int status;
    std::string standard_error, saida;
};

program_run run_in_program(const run_values& v, const std::filesystem::path& dir) {
    const child_outcome child = run_in_child(exit_closing::runs, [&] {
        if (chdir(dir.c_str()) != 0) _exit(99);
        load_run_values(v);
        processamento();
    });
    program_run run{child.exit_status, child.standard_error, read_all(dir / "saida.txt")};
    std::filesystem::remove(dir / "saida.txt");
    return run;
}

void expect_same_run(const run_values& v, const std::filesystem::path& dir) {
    const function_run f = run_as_function(v);
    const program_run p = run_in_program(v, dir);
    EXPECT_EQ(f.saida, p.saida);
    if (f.outcome.complete()) {
        EXPECT_EQ(p.status, 0) << p.standard_error;
    } else {
        EXPECT_EQ(p.status, 1);
        EXPECT_NE(p.standard_error.find("run-time error " + code_of(f.outcome.report)),
                  std::string::npos)
            << p.standard_error;
    }
}

struct named_case {
    const char* name;
    run_values values;
    failure report;
    std::int32_t pass;
    run_stage stage;
};

const named_case cases[] = {
    {"eight iterations", {1, 2, 0.125, 0.25, 8, 0.001}, failure::none, 8, run_stage::closing},
    {"no pass", {1, 2, 0.125, 0.25, 0, 0.001}, failure::none, 0, run_stage::closing},
    {"settles, then replayed", {1, 2, 0.125, 0.25, 200000, 0.001}, failure::none, 200000,
     run_stage::closing},
    // 1 - 2 x1 - 2 x2 = 0: the first quotient divides by zero.
    {"start on the singular line", {1, 2, 0.25, 0.25, 5, 0.001}, failure::fp_divide_by_zero, 1,
     run_stage::residuals},
    // A zero component gives the Jacobian a zero step: 0 / 0.
    {"zero start component", {1, 2, 0.0, 0.25, 5, 0.001}, failure::fp_invalid, 1,
     run_stage::jacobian},
    {"zero delta", {1, 2, 0.125, 0.25, 5, 0.0}, failure::fp_invalid, 1, run_stage::jacobian},
};

TEST(OneRun, EndsAsTheProgramDoes) {
    const scratch_directory scratch("principal03-one-run");
    ASSERT_FALSE(scratch.path().empty());
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.name);
        const function_run f = run_as_function(c.values);
        EXPECT_EQ(f.outcome.report, c.report);
        EXPECT_EQ(f.outcome.position.pass, c.pass);
        EXPECT_EQ(f.outcome.position.stage, c.stage);
        expect_same_run(c.values, scratch.path());
    }
}

// Starting points over the plane, near the singular lines now and then, runs of a few passes
// and of hundreds: a fair share end in each kind of fault.
run_values random_case(std::uint64_t& state) {
    auto uniform = [&](double low, double high) {
        return low + (high - low) * static_cast<double>(splitmix64(state) >> 11) * 0x1p-53;
    };
    run_values v;
    v.c1 = uniform(-3, 3);
    v.c2 = uniform(-3, 3);
    v.x1 = uniform(-2, 2);
    v.x2 = uniform(-2, 2);
    const std::uint64_t r = splitmix64(state);
    if (r % 8 == 0) v.x2 = 0.5 - v.x1;
    if (r % 8 == 1) v.x2 = -1 - v.x1;
    if (r % 16 == 2) v.x1 = 0;
    v.niter = static_cast<std::int32_t>(splitmix64(state) % ((r & 64) ? 400 : 30));
    v.delta = std::ldexp(uniform(1, 2), -3 - static_cast<int>(splitmix64(state) % 30));
    return v;
}

TEST(OneRun, RandomCasesAsTheProgramRunsThem) {
    const scratch_directory scratch("principal03-one-run");
    ASSERT_FALSE(scratch.path().empty());
    std::uint64_t state = 19;
    for (int i = 0; i < 300; ++i) {
        const run_values v = random_case(state);
        SCOPED_TRACE(i);
        expect_same_run(v, scratch.path());
    }
}

// Many threads at once, each its own cases: every thread's runs give what one thread gives
// for the same cases, faults and all.
TEST(OneRun, ThreadsKeepTheirOwnRuns) {
    constexpr int threads = 8, per_thread = 400;
    std::vector<run_values> values;
    std::uint64_t state = 2026;
    for (int i = 0; i < threads * per_thread; ++i) values.push_back(random_case(state));

    std::vector<function_run> alone;
    for (const run_values& v : values) alone.push_back(run_as_function(v));

    std::vector<function_run> together(values.size());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = t; i < threads * per_thread; i += threads)
                together[i] = run_as_function(values[i]);
        });
    for (std::thread& w : workers) w.join();

    int faults = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        if (!alone[i].outcome.complete()) ++faults;
        EXPECT_EQ(together[i].outcome.report, alone[i].outcome.report);
        EXPECT_EQ(together[i].outcome.position.pass, alone[i].outcome.position.pass);
        EXPECT_EQ(together[i].saida, alone[i].saida);
    }
    EXPECT_GT(faults, threads * per_thread / 20);
    EXPECT_LT(faults, threads * per_thread * 9 / 10);
}

// After a run the thread's failures end the process with the program's report again.
TEST(OneRun, LeavesTheProgramsEndInPlace) {
    const child_outcome child = run_in_child(exit_closing::skipped, [] {
        (void)run_as_function({1, 2, 0.25, 0.25, 5, 0.001});
        report_failure(failure::not_enough_memory);
    });
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.standard_error, "\r\nrun-time error F6772\r\n- not enough memory\r\n");
}

}  // namespace
