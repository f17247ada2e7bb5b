// How a run of the real program ends when it is interrupted, and that its command line
// changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "support/child_process.h"
#include "support/program_launch.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

class Termination : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        std::ofstream(dir_ / "dados.txt", std::ios::binary)
            << "1\r\n2\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n";
    }

    // Starts the program in the directory with the given interpreter and arguments.
    std::unique_ptr<child_process> start(const std::string& interpreter,
                                         std::vector<std::string> arguments = {}) {
        program_launch how = program_command(std::move(arguments));
        how.comspec = interpreter;
        return start_program(dir_, how);
    }

    const scratch_directory scratch_{"principal03-end"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(Termination, AnInterruptWhileTheEditorRunsEndsTheRunAtOnceWithoutAReport) {
    // The stand-in editor of dados.txt waits until it is told to go on.
    const fs::path editor = dir_ / "slow-editor.sh";
    // It gives up by itself after twenty seconds, or once its directory is cleared away,
    // so that it never outlives the test.
    std::ofstream(editor) << "#!/bin/sh\ntouch started\nn=0\n"
                             "while [ ! -f go ] && [ -f dados.txt ] && [ $n -lt 400 ]; do\n"
                             "  sleep 0.05; n=$((n + 1))\ndone\n";
    fs::permissions(editor, fs::perms::owner_all);
    const auto program = start(editor.string());
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir_ / "started"));
    kill(program->pid(), SIGINT);
    // The editor still holds the program's standard error; the outcome is collected as
    // soon as the program itself has ended.
    const child_outcome outcome = program->finish();
    std::ofstream(dir_ / "go");
    ASSERT_EQ(outcome.exit_status, -1);
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_FALSE(fs::exists(dir_ / "saida.txt"));
}

// Arguments none of which begins with '-' are ignored; the options are tested end to end
// in tests/arguments_test.py.
TEST_F(Termination, CommandLineArgumentsChangeNothing) {
    ASSERT_EQ(start("/nonexistent")->finish().exit_status, 0);
    const std::string plain = read_all(dir_ / "saida.txt");
    ASSERT_EQ(plain.size(), 583u);
    fs::remove(dir_ / "saida.txt");

    const child_outcome outcome = start("/nonexistent", {"saida.txt", "x", "dados.txt"})->finish();
    ASSERT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(read_all(dir_ / "saida.txt"), plain);
    EXPECT_EQ(outcome.standard_error, "");
}

}  // namespace
