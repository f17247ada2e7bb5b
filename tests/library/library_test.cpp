// The C interface as a caller sees it: the caller's world as it was after every kind of
// run, faults ending only their own run on many threads at once, and the data read as the
// program reads dados.txt.

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "failures/failure_report.h"
#include "library/principal03.h"
#include "support/child_process.h"

namespace {

struct caller_world {
    unsigned short control_word = 0;
    unsigned mxcsr = 0;
    struct sigaction fault_action {};
    bool fault_blocked = false;
    end_of_run_hook hook = nullptr;

    static caller_world now() {
        caller_world w;
#if defined(__x86_64__)
        asm volatile("fnstcw %0" : "=m"(w.control_word));
        asm volatile("stmxcsr %0" : "=m"(w.mxcsr));
#endif
        sigaction(SIGFPE, nullptr, &w.fault_action);
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        w.fault_blocked = sigismember(&mask, SIGFPE) == 1;
        w.hook = current_end_of_run_hook();
        return w;
    }
    void expect_same(const caller_world& before, const char* what) const {
        SCOPED_TRACE(what);
        EXPECT_EQ(control_word, before.control_word);
        EXPECT_EQ(mxcsr, before.mxcsr);
        EXPECT_EQ(fault_action.sa_sigaction, before.fault_action.sa_sigaction);
        EXPECT_EQ(fault_action.sa_flags, before.fault_action.sa_flags);
        EXPECT_EQ(fault_blocked, before.fault_blocked);
        EXPECT_EQ(hook, before.hook);
    }
};

void callers_own_hook(const failure_outcome&) { std::abort(); }
void callers_own_handler(int) {}

// The eight-iteration example, a run the x87 unit traps in (division by zero on the line
// x1 + x2 = 1/2) and one that fails on a stored overflow.
const p03_values complete_run{1, 2, 0.125, 0.25, 8, 0.001};
const p03_values trapped_run{1, 2, 0.25, 0.25, 5, 0.001};
const p03_values zero_delta{1, 2, 0.125, 0.25, 5, 0.0};
// A million passes that never repeat: seconds a run.
const p03_values wandering{-2.927464721213495, -1.4681552809745662, -0.6882442957597092,
                           1.268012792439718, 1000000, 0.025323482900326728};

TEST(LibraryCall, LeavesTheCallersWorldAsItWas) {
    child_outcome child = run_in_child(exit_closing::skipped, [] {
        // A caller with a world of its own: a control word and MXCSR of its choice, a
        // handler of its own for SIGFPE and the signal blocked, a hook of its own.
#if defined(__x86_64__)
        const unsigned short word = 0x037b;  // division by zero unmasked, 64-bit precision
        asm volatile("fldcw %0" : : "m"(word));
        unsigned mxcsr = 0x1d80;  // round down, all masked but division by zero
        asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
        struct sigaction own {};
        own.sa_handler = callers_own_handler;
        sigaction(SIGFPE, &own, nullptr);
        sigset_t fpe;
        sigemptyset(&fpe);
        sigaddset(&fpe, SIGFPE);
        pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
        set_end_of_run_hook(callers_own_hook);

        const caller_world before = caller_world::now();
        for (const p03_values& values : {complete_run, trapped_run, zero_delta}) {
            p03_result result;
            p03_run(&values, nullptr, &result);
            caller_world::now().expect_same(before, "after a run");
        }
        p03_values read;
        p03_outcome failure;
        p03_read_data("1\n2\n", 4, &read, &failure);
        caller_world::now().expect_same(before, "after a failed read");
        std::vector<p03_values> many(64, trapped_run);
        std::vector<p03_result> results(many.size());
        p03_run_many(many.data(), many.size(), results.data(), 4, nullptr);
        caller_world::now().expect_same(before, "after many runs");
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
}

TEST(LibraryCall, CallersOwnDivisionByZeroAfterAFaultIsItsOwn) {
    // As a plain program starts: every floating-point exception masked, SIGFPE at its
    // default. After a run that trapped, the caller's own division by zero gives infinity.
    child_outcome child = run_in_child(exit_closing::skipped, [] {
        default_signal_state();
        p03_result result;
        p03_run(&trapped_run, nullptr, &result);
        volatile long double zero = 0;
        volatile long double quotient = 1 / zero;
        volatile double sse_zero = 0;
        volatile double sse_quotient = 1 / sse_zero;
        std::exit(result.outcome.failed && std::isinf(static_cast<double>(quotient)) &&
                          std::isinf(sse_quotient)
                      ? 0
                      : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
    EXPECT_EQ(child.signal, 0);
}

TEST(LibraryCall, ReportsAFailureAsTheProgramWritesIt) {
    struct expected_failure {
        p03_values values;
        const char* code;
        const char* line1;
        const char* line2;
        int32_t pass;
        p03_stage stage;
    };
    const expected_failure cases[] = {
        {trapped_run, "M6103", "run-time error M6103: MATH",
         "- floating-point error: divide by zero", 1, P03_STAGE_RESIDUALS},
        {zero_delta, "M6101", "run-time error M6101: MATH", "- floating-point error: invalid", 1,
         P03_STAGE_JACOBIAN},
    };
    for (const expected_failure& c : cases) {
        SCOPED_TRACE(c.code);
        p03_result result;
        EXPECT_EQ(p03_run(&c.values, nullptr, &result), 1);
        EXPECT_STREQ(result.outcome.code, c.code);
        EXPECT_STREQ(result.outcome.report_line1, c.line1);
        EXPECT_STREQ(result.outcome.report_line2, c.line2);
        EXPECT_EQ(std::string(result.outcome.report, result.outcome.report_size),
                  std::string("\r\n") + c.line1 + "\r\n" + c.line2 + "\r\n");
        EXPECT_EQ(result.outcome.pass, c.pass);
        EXPECT_EQ(result.outcome.stage, c.stage);
        EXPECT_EQ(result.verdict, P03_FAILED);
    }
}

TEST(LibraryCall, ManyThreadsAtOnceGiveWhatOneGives) {
    // Complete, trapped and failing runs mixed, on eight threads of the caller's and
    // through p03_run_many: each the same as alone.
    std::vector<p03_values> cases;
    for (int i = 0; i < 400; ++i) {
        p03_values v = i % 3 == 0 ? complete_run : i % 3 == 1 ? trapped_run : zero_delta;
        v.niter = 5 + i % 50;
        cases.push_back(v);
    }
    std::vector<std::string> alone;
    for (const p03_values& v : cases) {
        char buffer[8192];
        size_t size = 0;
        p03_result r;
        p03_run_to_buffer(&v, buffer, sizeof buffer, &size, &r);
        alone.push_back(std::string(buffer, size) + r.outcome.code);
    }
    std::vector<std::string> threaded(cases.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < cases.size(); i += 8) {
                char buffer[8192];
                size_t size = 0;
                p03_result r;
                p03_run_to_buffer(&cases[i], buffer, sizeof buffer, &size, &r);
                threaded[i] = std::string(buffer, size) + r.outcome.code;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(threaded, alone);

    std::vector<p03_result> results(cases.size());
    EXPECT_EQ(p03_run_many(cases.data(), cases.size(), results.data(), 8, nullptr), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(alone[i].substr(alone[i].size() - std::strlen(results[i].outcome.code)),
                  results[i].outcome.code);
}

// What a run gives that a mix-up of cases between calls or threads would change.
std::string digest(const p03_result& r) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %s %d %d %d %a %a", r.lines, r.outcome.code,
                  r.repeat_from, r.repeat_length, r.verdict, r.last_x1, r.last_x2);
    return text;
}

std::vector<p03_values> mixed_cases(std::size_t count) {
    std::vector<p03_values> cases;
    for (std::size_t i = 0; i < count; ++i) {
        p03_values v = i % 3 == 0 ? complete_run : i % 3 == 1 ? trapped_run : zero_delta;
        v.x1 += 1e-3 * static_cast<double>(i % 97);
        v.niter = 5 + static_cast<int32_t>(i % 50);
        cases.push_back(v);
    }
    return cases;
}

std::vector<std::string> digests_alone(const std::vector<p03_values>& cases) {
    std::vector<std::string> alone;
    for (const p03_values& v : cases) {
        p03_result r;
        p03_run(&v, nullptr, &r);
        alone.push_back(digest(r));
    }
    return alone;
}

std::vector<std::string> digests_of(const std::vector<p03_result>& results) {
    std::vector<std::string> digests;
    for (const p03_result& r : results) digests.push_back(digest(r));
    return digests;
}

TEST(LibraryCall, RunManyCallsAtOnceEachGetTheirOwnResults) {
    // Callers on several threads at once, asking for different numbers of threads, call
    // after call: the threads that serve one call go on to another's cases, and each
    // call's results are its own cases' alone.
    const std::vector<p03_values> cases = mixed_cases(3000);
    const std::vector<std::string> alone = digests_alone(cases);
    const unsigned asked[] = {8, 3, 1, 15};
    std::vector<std::vector<std::string>> got(std::size(asked));
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < std::size(asked); ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 3; ++round) {
                std::vector<p03_result> results(cases.size());
                const size_t done = p03_run_many(cases.data(), cases.size(), results.data(),
                                                 asked[c], nullptr);
                got[c] = done == cases.size() ? digests_of(results)
                                              : std::vector<std::string>{"not all done"};
                if (got[c] != alone) return;
            }
        });
    for (std::thread& t : callers) t.join();
    for (std::size_t c = 0; c < std::size(asked); ++c) {
        SCOPED_TRACE(asked[c]);
        EXPECT_EQ(got[c], alone);
    }
}

TEST(LibraryCall, RunManyInAChildForkedDuringACall) {
    // A child forked while another thread's p03_run_many keeps the library's threads busy
    // has none of them: its own calls still run every case, on threads of its own (three
    // beside it for four), and it exits (joining them) as a program does.
    std::vector<p03_values> long_cases(64, wandering);
    std::vector<p03_result> long_results(long_cases.size());
    volatile int stop = 0;
    std::thread busy([&] {
        p03_run_many(long_cases.data(), long_cases.size(), long_results.data(), 4, &stop);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<p03_values> cases = mixed_cases(600);
    const std::vector<std::string> alone = digests_alone(cases);
    child_outcome child = run_in_child(exit_closing::skipped, [&] {
        alarm(20);  // a child that hangs ends by the signal, and the test says so
        std::vector<p03_result> results(cases.size());
        for (int round = 0; round < 2; ++round) {
            if (p03_run_many(cases.data(), cases.size(), results.data(), 4, nullptr) !=
                    cases.size() ||
                digests_of(results) != alone)
                std::_Exit(1);
        }
        std::size_t threads = 0;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks))
                if (entry->d_name[0] != '.') ++threads;
            closedir(tasks);
        }
#if defined(__SANITIZE_ADDRESS__)
        // The leak check at exit would report what the parent's threads held: allocated
        // still in the child, with no thread left to reach it.
        std::_Exit(threads == 4 ? 0 : 3);
#else
        std::exit(threads == 4 ? 0 : 3);
#endif
    });
    stop = 1;
    busy.join();
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
    EXPECT_EQ(child.signal, 0);
}

TEST(LibraryCall, RunManyWithNoThreadToSpareDoesTheWorkItself) {
    // Under a process limit that lets no thread start, every case is still run, on the
    // calling thread, and nothing escapes the C call.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user with a process limit";
    child_outcome child = run_in_child(exit_closing::skipped, [] {
        const rlimit one{1, 1};
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0)
            std::_Exit(2);
        std::vector<p03_values> cases(100, complete_run);
        std::vector<p03_result> results(cases.size());
        const size_t done = p03_run_many(cases.data(), cases.size(), results.data(), 8, nullptr);
        std::_Exit(done == cases.size() && results.back().lines == 8 ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
}

TEST(LibraryCall, RunManyStopsWhenAsked) {
    std::vector<p03_values> cases(1000, complete_run);
    std::vector<p03_result> results(cases.size());
    volatile int stop = 1;
    EXPECT_EQ(p03_run_many(cases.data(), cases.size(), results.data(), 4, &stop), 0u);
}

TEST(LibraryCall, RunManyStopsInsideLongRuns) {
    // Runs of a million passes that never repeat take seconds each, and a group of them
    // far longer: a stop asked for while they run ends them at their next line, and the
    // library runs whole cases again afterwards.
    std::vector<p03_values> cases(64, wandering);
    std::vector<p03_result> results(cases.size());
    volatile int stop = 0;
    std::chrono::steady_clock::time_point asked;
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        asked = std::chrono::steady_clock::now();
        stop = 1;
    });
    const size_t done = p03_run_many(cases.data(), cases.size(), results.data(), 4, &stop);
    const auto returned = std::chrono::steady_clock::now();
    asker.join();
    EXPECT_LT(done, cases.size());
    EXPECT_LT(returned - asked, std::chrono::milliseconds(500));
    std::vector<p03_values> after(20, complete_run);
    ASSERT_EQ(p03_run_many(after.data(), after.size(), results.data(), 4, nullptr), after.size());
    EXPECT_EQ(results[19].lines, 8);
    EXPECT_STREQ(results[19].outcome.code, "");
}

TEST(LibraryRead, DataAsTheProgramReadsIt) {
    struct read_case {
        const char* name;
        std::string bytes;
        int failed;
        const char* code;
        const char* line2;
        int32_t line;
    };
    const read_case cases[] = {
        {"the example", "1\n2\n0.125\n0.25\n8\n0.001\n", 0, "", "", 0},
        {"remarks and CR LF", "1 c1\r\n2\r\n\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n", 0, "", "", 0},
        {"five values", "1\n2\n0.125\n0.25\n8\n", 1, "F6501", "- end of file encountered", 5},
        {"a label", "1\n2\nx\n0.25\n8\n0.001\n", 1, "F6103", "- invalid real value", 3},
        {"niter beyond 32 bits", "1\n2\n0.1\n0.2\n9999999999\n0.001\n", 1, "F6100",
         "- integer value out of range", 5},
        {"empty", "", 1, "F6501", "- end of file encountered", 0},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        p03_values values{};
        p03_outcome failure;
        EXPECT_EQ(p03_read_data(c.bytes.data(), c.bytes.size(), &values, &failure), c.failed);
        EXPECT_STREQ(failure.code, c.code);
        EXPECT_STREQ(failure.report_line2, c.line2);
        EXPECT_EQ(failure.line, c.line);
        if (!c.failed) {
            EXPECT_EQ(values.c1, 1);
            EXPECT_EQ(values.niter, 8);
            EXPECT_EQ(values.delta, 0.001);
        } else {
            EXPECT_EQ(std::string(failure.report_line1),
                      std::string("run-time error ") + c.code + ": READ(dados.txt)");
        }
    }
}

TEST(LibraryValues, RepeatOfAResultFile) {
    // The example's lines settle from iteration 7; a file that is not a header and whole
    // lines is refused.
    char buffer[4096];
    size_t size = 0;
    p03_result r;
    p03_run_to_buffer(&complete_run, buffer, sizeof buffer, &size, &r);
    int32_t from = -1, length = -1;
    ASSERT_EQ(p03_repeat_of_result_file(buffer, size, &from, &length), 0);
    EXPECT_EQ(from, 7);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(from, r.repeat_from);
    EXPECT_EQ(p03_repeat_of_result_file(buffer, size - 1, &from, &length), 1);
    EXPECT_EQ(p03_repeat_of_result_file(buffer, 10, &from, &length), 1);
    ASSERT_EQ(p03_repeat_of_result_file(buffer, P03_HEADER_LINE_SIZE, &from, &length), 0);
    EXPECT_EQ(length, 0);
}

TEST(LibraryValues, RenderingVersionAndArithmetic) {
    char field[P03_FIELD_SIZE + 1];
    p03_render(0.17478454120114399, field);
    EXPECT_STREQ(field, "    1.747845412011440E-01");
    p03_render(8.457468595971064e171, field);
    EXPECT_STREQ(field, "    8.457468595971064+171");
    EXPECT_STREQ(p03_version(), P03_VERSION);
    const std::string arithmetic = p03_arithmetic();
    EXPECT_TRUE(arithmetic == "x87" || arithmetic == "software") << arithmetic;
    char code[8];
    const char* message = nullptr;
    ASSERT_GT(p03_catalogue_size(), 30u);
    ASSERT_EQ(p03_catalogue_entry(0, code, &message), 0);
    EXPECT_STREQ(code, "F6412");
    EXPECT_STREQ(message, "file request rejected as invalid");
    EXPECT_EQ(p03_catalogue_entry(p03_catalogue_size(), code, &message), 1);
}

TEST(LibraryVerdict, TheExampleIsARootForEveryNiterOnceItSettles) {
    for (int32_t niter : {7, 8, 9, 10, 12, 50, 200, 100000}) {
        SCOPED_TRACE(niter);
        p03_values v = complete_run;
        v.niter = niter;
        p03_result r;
        p03_run(&v, nullptr, &r);
        EXPECT_EQ(r.verdict, P03_ROOT);
    }
    p03_values early = complete_run;
    early.niter = 4;
    p03_result r;
    p03_run(&early, nullptr, &r);
    EXPECT_EQ(r.verdict, P03_RUNNING);
    EXPECT_GT(r.last_step, 1e-7);
}

// NaN values are the library caller's alone (no data file gives one): the run goes to its
// end with NaN lines that repeat from the second, and that is no root.
TEST(LibraryVerdict, NanLinesAreNoRoot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int which : {0, 2, 5}) {
        SCOPED_TRACE(which);
        p03_values v = complete_run;
        (which == 0 ? v.c1 : which == 2 ? v.x1 : v.delta) = nan;
        p03_result r;
        p03_run(&v, nullptr, &r);
        EXPECT_EQ(r.outcome.failed, 0);
        EXPECT_EQ(r.lines, v.niter);
        EXPECT_TRUE(std::isnan(r.last_x1));
        EXPECT_EQ(r.verdict, P03_RUNNING);
    }
}

}  // namespace
