// How a run of the real program ends when the cut of an old result file fails at one of
// its system calls, each failure injected under strace.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_launch.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The program under strace, with the nth call of a system call made to fail. The number of
// that call among all its kind is taken from a traced run first, so that the calls of the
// loader and the start-up count as they do.
class FailedCut : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
        write_all(dir_ / "dados.txt", dados_with_passes(8));
        write_all(dir_ / "saida.txt", old_);
        program_launch traced = program_command();
        traced.words.insert(traced.words.begin(),
                            {"strace", "-qq", "-o", (dir_ / "trace").string(), "-e",
                             "trace=open,openat,fstat,newfstatat,lseek,ftruncate"});
        const child_outcome outcome = start_program(dir_, traced)->finish();
        if (outcome.exit_status != 0)
            GTEST_SKIP() << "strace cannot trace here: " << outcome.standard_error;
        full_ = read_all(dir_ / "saida.txt");
        ASSERT_EQ(full_.size(), saida_header_size + 8 * saida_line_size);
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
        write_all(dir_ / "saida.txt", old_);
        const auto [name, index] = nth_call_on_result_file(call, nth);
        EXPECT_NE(index, 0) << call << " #" << nth << " not found in the trace";
        program_launch failing = program_command();
        failing.words.insert(
            failing.words.begin(),
            {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
             "inject=" + name + ":error=" + error + ":when=" + std::to_string(index)});
        return start_program(dir_, failing)->finish();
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

}  // namespace
