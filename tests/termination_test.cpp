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
#include <sstream>
#include <thread>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class Termination : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_directory("principal03-end");
        ASSERT_FALSE(dir_.empty());
        std::ofstream(dir_ / "dados.txt", std::ios::binary)
            << "1\r\n2\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the program in the directory with the given interpreter and arguments.
    pid_t start(const std::string& interpreter, std::vector<std::string> arguments = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(120);
            const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            setenv("COMSPEC", interpreter.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(PRINCIPAL03_BINARY)};
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(PRINCIPAL03_BINARY, argv.data());
            _exit(121);
        }
        return pid;
    }

    fs::path dir_;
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
    const pid_t pid = start(editor.string());
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir_ / "started"));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ofstream(dir_ / "go");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(read_all(dir_ / "stderr"), "");
    EXPECT_FALSE(fs::exists(dir_ / "saida.txt"));
}

TEST_F(Termination, CommandLineArgumentsChangeNothing) {
    int status = 0;
    waitpid(start("/nonexistent"), &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string plain = read_all(dir_ / "saida.txt");
    ASSERT_EQ(plain.size(), 583u);
    fs::remove(dir_ / "saida.txt");

    waitpid(start("/nonexistent", {"saida.txt", "-x", "dados.txt"}), &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(dir_ / "saida.txt"), plain);
    EXPECT_EQ(read_all(dir_ / "stderr"), "");
}

}  // namespace
