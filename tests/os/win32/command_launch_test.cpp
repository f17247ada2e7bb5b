// run_command on Windows: the command line that process creation hands to the interpreter,
// the room for COMSPEC, the exit status, and the handles it leaves behind.

#include "runtime/command_launch.h"

#include <optional>
#include <string>

#include "windows_test_support.h"

namespace {

using namespace windows_test;

class WindowsCommandLaunch : public in_scratch_directory {
  protected:
    void SetUp() override {
        in_scratch_directory::SetUp();
        record_ = dir_ / "command_line.log";
        ::SetEnvironmentVariableA("COMMAND_LINE_LOG", record_.string().c_str());
        ::SetEnvironmentVariableA("STAND_IN_STATUS", nullptr);
        ::SetEnvironmentVariableA("EDITOR_LOG", nullptr);
        ::SetEnvironmentVariableA("CASE_DIR", nullptr);
        ::SetEnvironmentVariableA("COMSPEC", stand_in().string().c_str());
    }
    void TearDown() override {
        ::SetEnvironmentVariableA("COMMAND_LINE_LOG", nullptr);
        ::SetEnvironmentVariableA("STAND_IN_STATUS", nullptr);
        in_scratch_directory::TearDown();
    }

    static std::int32_t run(const std::string& text) { return run_command(text); }

    // What the stand-in recorded, or nothing when it never ran.
    std::optional<std::string> recorded() const {
        if (!fs::exists(record_)) return std::nullopt;
        return read_all(record_);
    }

    fs::path record_;
};

TEST_F(WindowsCommandLaunch, CommandLineWithComspecSet) {
    EXPECT_EQ(run("notepad dados.txt"), 0);
    EXPECT_EQ(recorded(), stand_in().string() + " /c notepad dados.txt\n");
}

// With COMSPEC unset the interpreter is "cmd.exe", found the way process creation finds a
// program: a stand-in of that name in the current directory comes before the system's.
TEST_F(WindowsCommandLaunch, CommandLineWithComspecUnset) {
    fs::copy_file(stand_in(), dir_ / "cmd.exe");
    ::SetEnvironmentVariableA("COMSPEC", nullptr);
    EXPECT_EQ(run("notepad dados.txt"), 0);
    EXPECT_EQ(recorded(), "cmd.exe /c notepad dados.txt\n");
}

TEST_F(WindowsCommandLaunch, ExitStatusComesBackUnchanged) {
    for (const char* status : {"0", "3", "-3", "255"}) {
        SCOPED_TRACE(status);
        ::SetEnvironmentVariableA("STAND_IN_STATUS", status);
        EXPECT_EQ(run("notepad saida.txt"), std::stoi(status));
    }
}

// The room for COMSPEC holds 260 characters. Trailing blanks stay in the interpreter text,
// and process creation takes the program from the first word, so a padded name still runs.
TEST_F(WindowsCommandLaunch, ComspecOf260CharactersRunsAndOf261DoesNot) {
    fs::copy_file(stand_in(), dir_ / "s.exe");
    const std::string at_limit = "s.exe" + std::string(255, ' ');
    ::SetEnvironmentVariableA("COMSPEC", at_limit.c_str());
    EXPECT_EQ(run("notepad dados.txt"), 0);
    EXPECT_EQ(recorded(), at_limit + " /c notepad dados.txt\n");

    fs::remove(record_);
    ::SetEnvironmentVariableA("COMSPEC", (at_limit + " ").c_str());
    EXPECT_EQ(run("notepad dados.txt"), -1);
    EXPECT_EQ(recorded(), std::nullopt);
}

TEST_F(WindowsCommandLaunch, InterpreterThatCannotStartGivesMinusOne) {
    ::SetEnvironmentVariableA("COMSPEC", (dir_ / "missing.exe").string().c_str());
    EXPECT_EQ(run("notepad dados.txt"), -1);
}

TEST_F(WindowsCommandLaunch, TwoCallsLeaveNoHandleBehind) {
    run("notepad dados.txt");  // the first start may open handles of the system's own
    DWORD before = 0, after = 0;
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &before));
    run("notepad dados.txt");
    run("notepad saida.txt");
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &after));
    EXPECT_EQ(after, before);
}

}  // namespace
