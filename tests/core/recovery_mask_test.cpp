// A run made as a function leaves the calling thread's signal mask as it found it, however
// the run ends: complete, by a trapped fault (whose handler the system entered with SIGFPE
// blocked), or by a failure reported outside the handler; and the next fault on the thread
// is delivered again. Each table runs on a thread of its own whose mask the test sets.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "core/lanes.h"
#include "core/one_run.h"

namespace {

class no_lines final : public result_sink {
  public:
    void header() override {}
    void line(std::int32_t, double, double) override {}
    void cycle_lines(std::int32_t, std::int32_t, std::span<const std::array<double, 2>>) override {}
    void close() override {}
};

struct ending {
    const char* what;
    run_values values;
    failure report;
};

const ending endings[] = {
    {"complete", {1, 2, 0.125, 0.25, 8, 0.001}, failure::none},
    {"trapped overflow", {1, 2, 0.5, 1e-8, 8, 0.5}, failure::fp_overflow},
    {"trapped division by zero", {1, 2, 1e300, -1e300, 51, 1e-8}, failure::fp_divide_by_zero},
    {"power overflow, reported by the route", {1, 2, 0.5, 1e-310, 37, 0.001}, failure::math_overflow},
    {"trapped overflow again", {1, 2, 0.5, 1e-8, 8, 0.5}, failure::fp_overflow},
};

std::string blocked_signals() {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    std::string text;
    for (int s = 1; s < 32; ++s)
        if (sigismember(&now, s)) text += std::to_string(s) + " ";
    return text;
}

template <class Body>
void on_a_thread_with_a_mask(Body body) {
    std::thread([&] {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGUSR1);
        sigaddset(&mask, SIGHUP);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        body();
    }).join();
}

TEST(RecoveryMask, run_newton_leaves_the_mask_as_it_was) {
    on_a_thread_with_a_mask([] {
        const std::string before = blocked_signals();
        for (const ending& e : endings) {
            SCOPED_TRACE(e.what);
            no_lines sink;
            EXPECT_EQ(run_newton(e.values, sink).report, e.report);
            EXPECT_EQ(blocked_signals(), before);
        }
    });
}

class recorded_ends final : public case_sinks {
  public:
    result_sink& sink(std::size_t) override { return lines_; }
    void done(std::size_t index, const run_outcome& outcome) override { ends[index] = outcome.report; }
    failure ends[std::size(endings)]{};

  private:
    no_lines lines_;
};

TEST(RecoveryMask, run_cases_leaves_the_mask_as_it_was) {
    on_a_thread_with_a_mask([] {
        const std::string before = blocked_signals();
        run_values cases[std::size(endings)];
        for (std::size_t i = 0; i < std::size(endings); ++i) cases[i] = endings[i].values;
        recorded_ends sinks;
        run_cases(cases, sinks);
        for (std::size_t i = 0; i < std::size(endings); ++i) EXPECT_EQ(sinks.ends[i], endings[i].report) << endings[i].what;
        EXPECT_EQ(blocked_signals(), before);
    });
}

}  // namespace
