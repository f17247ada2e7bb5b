#include "runtime/command_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

using argument_list = std::vector<std::string>;

// Sets an environment variable for one test and puts the old value back afterwards.
class scoped_variable {
  public:
    explicit scoped_variable(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
    }
    ~scoped_variable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    void set(const std::string& value) const { ::setenv(name_, value.c_str(), 1); }
    void unset() const { ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct captured_run {
    std::int32_t result;
    child_outcome output;
};

// Runs `action` in a child with its standard output and standard error captured, so that
// whatever the interpreter it starts writes there is caught too. What `action` returns
// comes back whole through a page the child shares with this process.
captured_run run_with_output_captured(const std::function<std::int32_t()>& action) {
    void* const page = ::mmap(nullptr, sizeof(std::int32_t), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return {-2, {}};
    auto* const result = static_cast<std::int32_t*>(page);
    *result = -2;
    const child_outcome output = run_in_child(
        exit_closing::skipped, [&] { *result = action(); },
        captured_output::standard_error_and_output);
    const captured_run run{*result, output};
    ::munmap(page, sizeof(std::int32_t));
    return run;
}

class CommandLaunch : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        interpreter_ = dir_ / "interpreter";
        install_stand_in(interpreter_);
        record_ = dir_ / "record.txt";
        comspec_.set(interpreter_.string());
        record_variable_.set(record_.string());
        status_variable_.unset();
        signal_variable_.unset();
        say_variable_.unset();
    }

    // A copy of the stand-in interpreter, made executable whatever the checkout kept.
    static void install_stand_in(const fs::path& to) {
        fs::copy_file(fs::path(TESTS_SOURCE_DIR) / "support" / "standin_interpreter.sh", to,
                      fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    // The arguments the stand-in received, or nothing when it never ran.
    std::optional<argument_list> recorded() const {
        if (!fs::exists(record_)) return std::nullopt;
        std::istringstream lines(read_all(record_));
        argument_list arguments;
        for (std::string line; std::getline(lines, line);) arguments.push_back(line);
        return arguments;
    }

    static std::int32_t run(const std::string& text) { return run_command(text); }

    // A path of exactly `length` characters, through directories of long names, that
    // ends in a link to the stand-in interpreter.
    fs::path link_of_length(std::size_t length) const {
        std::string path = dir_.string();
        while (length - path.size() - 1 > 255) {
            const std::size_t part = std::min<std::size_t>(200, length - path.size() - 3);
            path += "/" + std::string(part, 'd');
            fs::create_directories(path);
        }
        path += "/" + std::string(length - path.size() - 1, 'l');
        fs::create_symlink(interpreter_, path);
        return path;
    }

    const scratch_directory scratch_{"command_launch"};
    const fs::path& dir_ = scratch_.path();
    fs::path interpreter_;
    fs::path record_;
    scoped_variable comspec_{"COMSPEC"};
    scoped_variable record_variable_{"STANDIN_RECORD"};
    scoped_variable status_variable_{"STANDIN_STATUS"};
    scoped_variable signal_variable_{"STANDIN_SIGNAL"};
    scoped_variable say_variable_{"STANDIN_SAY"};
};

TEST_F(CommandLaunch, TextReachesTheInterpreterAfterTheRunSwitch) {
    struct case_ {
        std::string text;
        argument_list arguments;
    };
    const case_ cases[] = {
        {"notepad dados.txt", {"/c", "notepad", "dados.txt"}},
        {"notepad saida.txt", {"/c", "notepad", "saida.txt"}},
        // An open quote keeps blanks and tabs, so it shows exactly where the text ends.
        {"notepad \"x   ", {"/c", "notepad", "x"}},
        {"\"x\t  ", {"/c", "x\t"}},
        {"\"x \t", {"/c", "x \t"}},
        {"", {"/c"}},
        {"     ", {"/c"}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE("text: [" + c.text + "]");
        fs::remove(record_);
        EXPECT_EQ(run(c.text), 0);
        EXPECT_EQ(recorded(), c.arguments);
    }
    // An empty view with no characters behind it at all runs the bare switch.
    fs::remove(record_);
    EXPECT_EQ(run_command(std::string_view{}), 0);
    EXPECT_EQ(recorded(), (argument_list{"/c"}));
}

TEST_F(CommandLaunch, ArgumentsSplitByCommandLineRules) {
    struct case_ {
        std::string text;
        argument_list arguments;
    };
    const case_ cases[] = {
        {"a\tb   c", {"a", "b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"\"\"", {""}},
        {"\"\" x", {"", "x"}},
        {"a\\b", {"a\\b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\\\\b", {"a\\\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"\"\"b", {"a\"b"}},
        {"\"a\"\" b\"", {"a\" b"}},
        {"a\\ b\\", {"a\\", "b\\"}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE("text: [" + c.text + "]");
        fs::remove(record_);
        argument_list expected{"/c"};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(run(c.text), 0);
        EXPECT_EQ(recorded(), expected);
    }
}

TEST_F(CommandLaunch, TextLongerThan1024CharactersIsNotRun) {
    const std::string word(1023, 'w');
    struct case_ {
        std::string text;
        bool runs;
    };
    const case_ cases[] = {
        {"x" + word, true},
        {"x" + word + "      ", true},
        {"xy" + word, false},
        {"xy" + word + "  ", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.text.size()));
        fs::remove(record_);
        if (c.runs) {
            EXPECT_EQ(run(c.text), 0);
            EXPECT_EQ(recorded(), (argument_list{"/c", "x" + word}));
        } else {
            EXPECT_EQ(run(c.text), -1);
            EXPECT_EQ(recorded(), std::nullopt);
        }
    }
}

TEST_F(CommandLaunch, InterpreterNameOf260CharactersIsUsedAndLongerIsNot) {
    ASSERT_LT(dir_.string().size(), 250u) << "temporary directory name too long for this test";
    const fs::path exact = link_of_length(260);
    const fs::path longer = link_of_length(261);
    ASSERT_EQ(exact.string().size(), 260u);
    ASSERT_EQ(longer.string().size(), 261u);

    comspec_.set(exact.string());
    EXPECT_EQ(run("notepad dados.txt"), 0);
    EXPECT_EQ(recorded(), (argument_list{"/c", "notepad", "dados.txt"}));

    fs::remove(record_);
    comspec_.set(longer.string());
    EXPECT_EQ(run("notepad dados.txt"), -1);
    EXPECT_EQ(recorded(), std::nullopt);
}

TEST_F(CommandLaunch, InterpreterNameIsTheFirstWordOfTheCommandLine) {
    const fs::path spaced = dir_ / "stand in";
    install_stand_in(spaced);
    comspec_.set("\"" + spaced.string() + "\"");
    EXPECT_EQ(run("notepad dados.txt"), 0);
    EXPECT_EQ(recorded(), (argument_list{"/c", "notepad", "dados.txt"}));

    // An interpreter value with arguments of its own passes them on before the switch.
    fs::remove(record_);
    comspec_.set(interpreter_.string() + " /q");
    EXPECT_EQ(run("notepad dados.txt"), 0);
    EXPECT_EQ(recorded(), (argument_list{"/q", "/c", "notepad", "dados.txt"}));
}

TEST_F(CommandLaunch, InterpreterThatCannotBeStartedGivesMinusOneSilently) {
    const fs::path data_file = dir_ / "not_a_program";
    std::ofstream(data_file) << "echo should not run\n";
    fs::permissions(data_file, fs::perms::owner_all);
    const fs::path unreadable = dir_ / "no_permission";
    std::ofstream(unreadable) << "#!/bin/sh\nexit 0\n";
    fs::permissions(unreadable, fs::perms::owner_read | fs::perms::owner_write);
    const std::string cases[] = {
        (dir_ / "missing").string(),
        (dir_ / "missing_dir" / "interpreter").string(),
        dir_.string(),
        data_file.string(),
        unreadable.string(),
        "no_such_interpreter_on_path",
        "\"\"",
    };
    for (const std::string& comspec : cases) {
        SCOPED_TRACE("COMSPEC " + comspec);
        comspec_.set(comspec);
        const captured_run got = run_with_output_captured([] { return run("notepad dados.txt"); });
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.output.standard_output, "");
        EXPECT_EQ(got.output.standard_error, "");
    }
}

TEST_F(CommandLaunch, InterpreterStatusIsReturnedUnchanged) {
    for (const char* status : {"0", "3", "1", "255"}) {
        SCOPED_TRACE(status);
        status_variable_.set(status);
        EXPECT_EQ(run("notepad saida.txt"), std::atoi(status));
    }
    status_variable_.unset();
    // An interpreter ended by a signal reports 128 plus the signal number.
    signal_variable_.set("TERM");
    EXPECT_EQ(run("notepad saida.txt"), 128 + SIGTERM);
    signal_variable_.set("KILL");
    EXPECT_EQ(run("notepad saida.txt"), 128 + SIGKILL);
}

TEST_F(CommandLaunch, InterpreterSharesOutputDirectoryAndEnvironment) {
    say_variable_.set("from the interpreter");
    record_variable_.set("relative_record.txt");
    const captured_run got = run_with_output_captured([&] {
        fs::current_path(dir_);
        return run("notepad dados.txt");
    });
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.output.standard_output, "from the interpreter");
    EXPECT_EQ(got.output.standard_error, "from the interpreter");
    EXPECT_TRUE(fs::exists(dir_ / "relative_record.txt"));
}

// Runs run_command in a child process with COMSPEC unset or empty and PATH naming only
// `path`; the child's exit status is run_command's result.
int default_interpreter_result(const std::string& path, bool empty_comspec) {
    return run_in_child(exit_closing::skipped,
                        [&] {
                            ::setenv("PATH", path.c_str(), 1);
                            if (empty_comspec)
                                ::setenv("COMSPEC", "", 1);
                            else
                                ::unsetenv("COMSPEC");
                            ::_exit(run_command("notepad dados.txt") & 0xff);
                        })
        .exit_status;
}

TEST_F(CommandLaunch, UnsetOrEmptyComspecStartsCmdExe) {
    const fs::path bin = dir_ / "bin";
    fs::create_directory(bin);
    install_stand_in(bin / "cmd.exe");
    status_variable_.set("7");
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "COMSPEC empty" : "COMSPEC unset");
        fs::remove(record_);
        EXPECT_EQ(default_interpreter_result(bin.string(), empty), 7);
        EXPECT_EQ(recorded(), (argument_list{"/c", "notepad", "dados.txt"}));
    }
    // Without cmd.exe along PATH nothing can be started.
    fs::remove(record_);
    EXPECT_EQ(default_interpreter_result(dir_.string(), false), 0xff);
    EXPECT_EQ(recorded(), std::nullopt);
}

// run_command in a child working in `cwd`, with COMSPEC unset and PATH `path`.
int default_interpreter_result_in(const fs::path& cwd, const std::string& path) {
    return run_in_child(exit_closing::skipped,
                        [&] {
                            if (::chdir(cwd.c_str()) != 0) ::_exit(250);
                            ::_exit(default_interpreter_result(path, false));
                        })
        .exit_status;
}

TEST_F(CommandLaunch, PathSearchPassesOverFilesThatCannotBeRun) {
    const fs::path bin = dir_ / "bin";
    const fs::path plain = dir_ / "plain";
    fs::create_directory(bin);
    fs::create_directory(plain);
    install_stand_in(bin / "cmd.exe");
    // The same name without execute permission, ahead of the real one on PATH.
    std::ofstream(plain / "cmd.exe") << "#!/bin/sh\nexit 9\n";
    fs::permissions(plain / "cmd.exe", fs::perms::owner_read | fs::perms::owner_write);
    status_variable_.set("7");
    struct case_ {
        fs::path cwd;
        std::string path;
        int result;  // the low byte of run_command's result; 0xff for -1
    } cases[] = {
        {dir_, plain.string() + ":" + bin.string(), 7},
        {dir_, plain.string(), 0xff},
        {bin, ":" + plain.string(), 7},  // an empty entry is the working directory
        {bin, plain.string() + ":", 7},
        {plain, ":" + dir_.string(), 0xff},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE("PATH " + c.path + " in " + c.cwd.string());
        fs::remove(record_);
        EXPECT_EQ(default_interpreter_result_in(c.cwd, c.path), c.result);
        EXPECT_EQ(recorded().has_value(), c.result == 7);
    }
}

TEST_F(CommandLaunch, NoInterpreterIsLeftBehind) {
    EXPECT_EQ(run("notepad dados.txt"), 0);
    status_variable_.set("3");
    EXPECT_EQ(run("notepad saida.txt"), 3);
    signal_variable_.set("TERM");
    EXPECT_EQ(run("notepad saida.txt"), 128 + SIGTERM);
    int status = 0;
    errno = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

#ifndef __SANITIZE_ADDRESS__
// The blocks taken by exhaust_memory, chained so that none of the allocations can be
// left out.
void* volatile taken_blocks = nullptr;

void take_all_blocks_of(std::size_t size) {
    while (void* block = std::malloc(size)) {
        *static_cast<void**>(block) = taken_blocks;
        taken_blocks = block;
    }
}

// Takes every piece of memory the allocator can still hand out, under an address-space
// limit just above what the process uses now.
void exhaust_memory() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (16u << 20);
    const rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_AS, &cap);
    for (std::size_t size = 1u << 20; size > 4096; size /= 2) take_all_blocks_of(size);
    for (std::size_t size = 4096; size >= 8; size -= 8) take_all_blocks_of(size);
}

TEST_F(CommandLaunch, NoMemoryForTheCommandLineEndsTheRun) {
    EXPECT_EXIT(
        {
            // A literal text: building a string here would need the memory just taken.
            exhaust_memory();
            run_command("notepad dados.txt");
        },
        testing::ExitedWithCode(1), "^\r\nrun-time error F6772\r\n- not enough memory\r\n$");
    EXPECT_EQ(recorded(), std::nullopt);
}
#endif

}  // namespace
