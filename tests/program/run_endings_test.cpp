// How a run of the real program ends when a signal asks it to stop, when the cut of an old
// result file fails at one of its system calls, and --check on a data file far larger than
// the memory it may use. Every run starts as a plain shell starts it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "runtime/fp_environment.h"
#include "os/signals.h"
#include "numbers/machine_arithmetic.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t header_size = 55;
constexpr std::size_t line_size = 66;

std::string dados_with_passes(int niter) {
    return "1\r\n2\r\n0.125\r\n0.25\r\n" + std::to_string(niter) + "\r\n0.001\r\n";
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct launch {
    std::vector<std::string> words;  // the command; the program last unless a tool leads
    std::string comspec = "/nonexistent";
    rlim_t address_space = RLIM_INFINITY;
    captured_output capture = captured_output::standard_error;
};

// Starts the command in `dir` with default dispositions, an empty mask and no core files
// (the default action of some stop signals writes one).
std::unique_ptr<child_process> start(const fs::path& dir, const launch& how) {
    return std::make_unique<child_process>(
        exit_closing::skipped,
        [&] {
            default_signal_state();
            if (chdir(dir.c_str()) != 0) _exit(120);
            setenv("COMSPEC", how.comspec.c_str(), 1);
            // The sanitizer's run-time starts before the program and would catch a SIGFPE
            // sent then in a handler of its own (which can deadlock in its report); its
            // leak check refuses to run under a tracer.
            std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
            sanitizer += ":handle_sigfpe=0";
            if (how.words[0] == "strace") sanitizer += ":detect_leaks=0";
            setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (how.address_space != RLIM_INFINITY) {
                const rlimit as{how.address_space, how.address_space};
                if (setrlimit(RLIMIT_AS, &as) != 0) _exit(121);
            }
            std::vector<char*> argv;
            for (const std::string& word : how.words)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(122);
        },
        how.capture);
}

launch program(std::vector<std::string> arguments = {}) {
    launch how;
    how.words.push_back(PRINCIPAL03_BINARY);
    for (std::string& a : arguments) how.words.push_back(std::move(a));
    return how;
}

// A whole-line prefix of the complete result: nothing, the header, or the header and
// whole lines, byte for byte as the complete run wrote them.
::testing::AssertionResult whole_line_prefix(const std::string& saida, const std::string& full) {
    if (saida.size() > full.size() || full.compare(0, saida.size(), saida) != 0)
        return ::testing::AssertionFailure()
               << saida.size() << " bytes, not a prefix of the result";
    if (saida.empty() ||
        (saida.size() >= header_size && (saida.size() - header_size) % line_size == 0))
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
    write_bytes(dir / "dados.txt", dados_with_passes(100000));

    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(start(dir, program())->finish().exit_status, 0);
    const auto whole_run = std::chrono::steady_clock::now() - began;
    const std::string full = read_all(dir / "saida.txt");
    ASSERT_EQ(full.size(), header_size + 100000 * line_size);

    const fs::path program_image = fs::canonical(PRINCIPAL03_BINARY);
    std::mt19937_64 random(static_cast<unsigned>(signal_number));
    const auto latest = std::chrono::duration_cast<std::chrono::microseconds>(whole_run * 12 / 10);
    std::uniform_int_distribution<long> moment(0, latest.count());
    int completed = 0, stopped_with_lines = 0;
    for (int round = 0; round < 200; ++round) {
        fs::remove(dir / "saida.txt");
        const auto run = start(dir, program());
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
        if (saida.size() > header_size) ++stopped_with_lines;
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
        write_bytes(dir / "dados.txt", singular ? "1\n2\n0\n0\n8\n0.001\n" : dados_with_passes(8));
        const fs::path editor = dir / "editor.sh";
        std::ofstream(editor) << "#!/bin/sh\ncase \"$*\" in *" << c.file << ") kill -"
                              << sigabbrev_np(c.signal_number) << " $PPID; sleep 1;; esac\n";
        fs::permissions(editor, fs::perms::owner_all);
        launch how = program();
        how.comspec = editor.string();
        const child_outcome outcome = start(dir, how)->finish();
        EXPECT_EQ(outcome.exit_status, -1);
        EXPECT_EQ(outcome.signal, c.signal_number);
        EXPECT_EQ(outcome.standard_error, "");
        if (c.result_written) {
            EXPECT_EQ(read_all(dir / "saida.txt").size(), header_size + 8 * line_size);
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

// The program under strace, with the nth call of a system call made to fail. The number of
// that call among all its kind is taken from a traced run first, so that the calls of the
// loader and the start-up count as they do.
class FailedCut : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
        write_bytes(dir_ / "dados.txt", dados_with_passes(8));
        write_bytes(dir_ / "saida.txt", old_);
        launch traced = program();
        traced.words.insert(traced.words.begin(),
                            {"strace", "-qq", "-o", (dir_ / "trace").string(), "-e",
                             "trace=open,openat,fstat,newfstatat,lseek,ftruncate"});
        const child_outcome outcome = start(dir_, traced)->finish();
        if (outcome.exit_status != 0)
            GTEST_SKIP() << "strace cannot trace here: " << outcome.standard_error;
        full_ = read_all(dir_ / "saida.txt");
        ASSERT_EQ(full_.size(), header_size + 8 * line_size);
        std::istringstream lines(read_all(dir_ / "trace"));
        for (std::string line; std::getline(lines, line);) trace_.push_back(line);
    }

    // Which call of its kind the nth one on saida.txt's descriptor is (a fstat is
    // newfstatat on newer systems), or 0.
    std::pair<std::string, int> nth_call_on_result_file(const std::string& call, int nth) const {
        std::string descriptor;
        std::map<std::string, int> seen;
        int on_file = 0;
        for (const std::string& line : trace_) {
            const std::string name = line.substr(0, line.find('('));
            ++seen[name];
            if (descriptor.empty()) {
                if (line.find("\"saida.txt\", O_RDWR") != std::string::npos)
                    descriptor = line.substr(line.rfind("= ") + 2);
                continue;
            }
            const bool same_kind = name == call || (call == "fstat" && name == "newfstatat");
            if (same_kind &&
                line.compare(name.size() + 1, descriptor.size() + 1, descriptor + ",") == 0 &&
                ++on_file == nth)
                return {name, seen[name]};
        }
        return {"", 0};
    }

    child_outcome run_failing(const std::string& call, int nth, const std::string& error) {
        write_bytes(dir_ / "saida.txt", old_);
        const auto [name, index] = nth_call_on_result_file(call, nth);
        EXPECT_NE(index, 0) << call << " #" << nth << " not found in the trace";
        launch failing = program();
        failing.words.insert(
            failing.words.begin(),
            {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
             "inject=" + name + ":error=" + error + ":when=" + std::to_string(index)});
        return start(dir_, failing)->finish();
    }

    const scratch_directory scratch_{"principal03-cut"};
    const fs::path& dir_ = scratch_.path();
    // Longer than the new result, so that a tail left behind would show.
    const std::string old_ = std::string(1375, 'o');
    std::string full_;
    std::vector<std::string> trace_;
};

std::string write_report(const std::string& code, const std::string& message) {
    return "\r\nrun-time error " + code + ": WRITE(saida.txt)\r\n- " + message + "\r\n";
}

TEST_F(FailedCut, IsReportedAndLeavesTheOldFileAsItWas) {
    const std::string error_while_writing =
        write_report("F6423", "system error while writing file");
    struct cut_case {
        const char* call;
        int nth;  // among the calls on the result file's descriptor
        const char* error;
        std::string report;
    };
    const cut_case cases[] = {
        // The kind of the file, asked at the connect.
        {"fstat", 2, "EIO", error_while_writing},
        // Its size, asked at the first write.
        {"fstat", 3, "EOVERFLOW", error_while_writing},
        {"lseek", 1, "EIO", error_while_writing},
        {"lseek", 2, "EINVAL", error_while_writing},
        {"ftruncate", 1, "EIO", error_while_writing},
        {"ftruncate", 1, "EFBIG", error_while_writing},
        {"ftruncate", 1, "EROFS", error_while_writing},
        {"ftruncate", 1, "ENOSPC", write_report("F6422", "disk full")},
        {"ftruncate", 1, "EPERM", write_report("F6421", "write to file refused")},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth) + " " + c.error);
        const child_outcome outcome = run_failing(c.call, c.nth, c.error);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.standard_error, c.report);
        EXPECT_EQ(read_all(dir_ / "saida.txt"), old_);
    }
}

// The look at a just-opened file that refuses directories is asked again for the kind: its
// failure alone changes nothing.
TEST_F(FailedCut, AFailedDirectoryCheckAloneChangesNothing) {
    const child_outcome outcome = run_failing("fstat", 1, "EIO");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(read_all(dir_ / "saida.txt"), full_);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

// A remark of 300 MiB, which a run passes over in a few megabytes: --check shows its first
// bytes and counts the rest, under an address-space limit far below the file's size.
TEST(DataCheckOfAHugeRemark, StaysWithinALimitAndShowsAFewHundredBytes) {
    if (sanitized_build) GTEST_SKIP() << "the address space of this build is not the program's own";
    const scratch_directory scratch("principal03-huge-check");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path& dir = scratch.path();
    constexpr std::size_t remark = std::size_t{300} << 20;
    {
        std::ofstream out(dir / "dados.txt", std::ios::binary);
        out << "1 ";
        const std::string chunk(1 << 20, 'r');
        for (std::size_t i = 0; i < remark >> 20; ++i) out << chunk;
        out << "\n2\n0.125\n0.25\n8\n0.001\n";
    }
    launch how = program({"--check"});
    how.address_space = rlim_t{400} << 20;
    how.capture = captured_output::standard_error_and_output;
    const child_outcome outcome = start(dir, how)->finish();
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_LT(outcome.standard_output.size(), 2000u);
    EXPECT_NE(outcome.standard_output.find("       passed over: \"" + std::string(200, 'r') +
                                           "\"\xE2\x80\xA6 " + std::to_string(remark - 200) +
                                           " more bytes\n"),
              std::string::npos)
        << outcome.standard_output;
    EXPECT_NE(outcome.standard_output.find("Six values read"), std::string::npos);
}

}  // namespace
