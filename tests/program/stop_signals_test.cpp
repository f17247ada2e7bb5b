// How a run of the real program ends when a signal asks it to stop: at any moment of the
// run, while the editor runs, and for a SIGFPE that a process sent. Every run starts as a
// plain shell starts it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "numbers/machine_arithmetic.h"
#include "os/signal_take_over.h"
#include "os/stop_requests.h"
#include "runtime/fp_environment.h"
#include "support/child_process.h"
#include "support/program_launch.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A whole-line prefix of the complete result: nothing, the header, or the header and
// whole lines, byte for byte as the complete run wrote them.
::testing::AssertionResult whole_line_prefix(const std::string& saida, const std::string& full) {
    if (saida.size() > full.size() || full.compare(0, saida.size(), saida) != 0)
        return ::testing::AssertionFailure()
               << saida.size() << " bytes, not a prefix of the result";
    if (saida.empty() ||
        (saida.size() >= saida_header_size && (saida.size() - saida_header_size) % saida_line_size == 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << saida.size() << " bytes end inside a line";
}

class StopSignals : public ::testing::TestWithParam<int> {};

// Each signal at 200 moments spread over a run of 10^5 passes, from its start-up to its end.
TEST_P(StopSignals, EndTheRunByTheSignalWithEveryCompletedLineWritten) {
    const int signal_number = GetParam();
    const scratch_directory scratch("principal03-stop");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path& dir = scratch.path();
    write_all(dir / "dados.txt", dados_with_passes(100000));

    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(start_program(dir, program_command())->finish().exit_status, 0);
    const auto whole_run = std::chrono::steady_clock::now() - began;
    const std::string full = read_all(dir / "saida.txt");
    ASSERT_EQ(full.size(), saida_header_size + 100000 * saida_line_size);

    const fs::path program_image = fs::canonical(PRINCIPAL03_BINARY);
    std::mt19937_64 random(static_cast<unsigned>(signal_number));
    const auto latest = std::chrono::duration_cast<std::chrono::microseconds>(whole_run * 12 / 10);
    std::uniform_int_distribution<long> moment(0, latest.count());
    int completed = 0, stopped_with_lines = 0;
    for (int round = 0; round < 200; ++round) {
        fs::remove(dir / "saida.txt");
        const auto run = start_program(dir, program_command());
        // The moments are counted from the exec: before it the child is still the test.
        const fs::path image = "/proc/" + std::to_string(run->pid()) + "/exe";
        for (int wait = 0; wait < 100000; ++wait) {
            std::error_code error;
            if (fs::read_symlink(image, error) == program_image) break;
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(run->pid(), signal_number);
        const child_outcome outcome = run->finish();
        const std::string saida = read_all(dir / "saida.txt");
        SCOPED_TRACE("round " + std::to_string(round));
        if (outcome.exit_status == 0) {
            EXPECT_EQ(saida, full);
            ++completed;
            continue;
        }
        EXPECT_EQ(outcome.signal, signal_number);
        EXPECT_EQ(outcome.standard_error, "");
        EXPECT_TRUE(whole_line_prefix(saida, full));
        if (saida.size() > saida_header_size) ++stopped_with_lines;
    }
    // The moments reached into the writing of the lines, not only start-up and the end.
    EXPECT_GT(stopped_with_lines, 0) << completed << " runs completed";
}

std::string signal_name(const ::testing::TestParamInfo<int>& info) {
    return sigabbrev_np(info.param);
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignals,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
                                           SIGUSR2, SIGXCPU, SIGFPE),
                         signal_name);

// A stand-in interpreter that sends the program a signal while the editor "runs" on one of
// the two files, then lingers as an editor would.
TEST(StopWhileTheEditorRuns, EndsTheRunAtOnceWithWhatWasCompleteKept) {
    struct editor_case {
        const char* name;
        int signal_number;
        const char* file;  // the editor call that sends it
        bool result_written;
    };
    const editor_case cases[] = {
        // Before any read: singular data would give M6101 and the header; the sent SIGFPE
        // is a request to stop and ends the run before it reads, with no result file.
        {"sent SIGFPE before the reads", SIGFPE, "dados.txt", false},
        {"SIGTERM before the reads", SIGTERM, "dados.txt", false},
        {"sent SIGFPE after the result", SIGFPE, "saida.txt", true},
        {"SIGHUP after the result", SIGHUP, "saida.txt", true},
    };
    for (const editor_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_directory scratch("principal03-editor-stop");
        ASSERT_FALSE(scratch.path().empty());
        const fs::path& dir = scratch.path();
        const bool singular = !c.result_written;
        write_all(dir / "dados.txt", singular ? "1\n2\n0\n0\n8\n0.001\n" : dados_with_passes(8));
        const fs::path editor = dir / "editor.sh";
        std::ofstream(editor) << "#!/bin/sh\ncase \"$*\" in *" << c.file << ") kill -"
                              << sigabbrev_np(c.signal_number) << " $PPID; sleep 1;; esac\n";
        fs::permissions(editor, fs::perms::owner_all);
        program_launch how = program_command();
        how.comspec = editor.string();
        const child_outcome outcome = start_program(dir, how)->finish();
        EXPECT_EQ(outcome.exit_status, -1);
        EXPECT_EQ(outcome.signal, c.signal_number);
        EXPECT_EQ(outcome.standard_error, "");
        if (c.result_written) {
            EXPECT_EQ(read_all(dir / "saida.txt").size(), saida_header_size + 8 * saida_line_size);
        } else {
            EXPECT_FALSE(fs::exists(dir / "saida.txt"));
        }
    }
}

#if !PRINCIPAL03_SOFT_CORE
// A sent SIGFPE leaves the fault handler in place: a division by zero that follows is
// reported as it would have been without it.
TEST(SentFloatingPointSignal, IsARequestAndLeavesTheFaultReported) {
    const child_outcome outcome = run_in_child(exit_closing::skipped, [] {
        default_signal_state();
        os::take_over_signals();
        set_up_floating_point();
        kill(getpid(), SIGFPE);
        sigqueue(getpid(), SIGFPE, sigval{});
        if (os::stop_signal() != SIGFPE) _exit(3);
        volatile double zero = 0;
        const double quotient = store(ext(1) / ext(zero));
        fp_wait();
        (void)quotient;
        _exit(4);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.standard_error,
              "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
}
#endif

}  // namespace
