// Runs every case under tests/conformance/cases, and every shipped example under
// examples/ (the same folder layout), through the real program.

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_launch.h"
#include "support/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

const fs::path cases_root = fs::path(TESTS_SOURCE_DIR) / "conformance" / "cases";
const fs::path examples_root = fs::path(TESTS_SOURCE_DIR).parent_path() / "examples";
// The exit status a checking tool in front of the program gives when it found errors.
constexpr int checking_tool_error_status = 99;

const fs::path interpreter = fs::path(TESTS_SOURCE_DIR) / "conformance" / "interpreter.sh";

// The Windows leg: CONFORMANCE_WINE names the Wine loader that runs CONFORMANCE_PROGRAM (the
// Windows program), with CONFORMANCE_INTERPRETER (a Windows stand-in) as COMSPEC. The expected
// bytes are the same; a case that Wine cannot show holds its reason in `wine.skip`. A case
// run by another user runs in the prefix CONFORMANCE_WINE_USER_PREFIX, which that user owns.
struct windows_leg {
    std::string loader;
    fs::path program, interpreter;
};

std::optional<windows_leg> windows_run() {
    const char* loader = std::getenv("CONFORMANCE_WINE");
    const char* program = std::getenv("CONFORMANCE_PROGRAM");
    const char* stand_in = std::getenv("CONFORMANCE_INTERPRETER");
    if (loader == nullptr || program == nullptr || stand_in == nullptr) return std::nullopt;
    return windows_leg{loader, program, stand_in};
}

// How a Windows program under Wine names a path of this machine: the whole file system is
// its drive Z.
std::string windows_path(const fs::path& path) {
    std::string name = "Z:" + path.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The aarch64 leg: CONFORMANCE_EMULATOR names the emulator (qemu-aarch64) that runs
// CONFORMANCE_PROGRAM, with the same stand-in interpreter and the same expected bytes.
struct emulated_leg {
    std::string emulator;
    fs::path program;
};

std::optional<emulated_leg> emulated_run() {
    const char* emulator = std::getenv("CONFORMANCE_EMULATOR");
    const char* program = std::getenv("CONFORMANCE_PROGRAM");
    if (emulator == nullptr || program == nullptr || std::getenv("CONFORMANCE_WINE") != nullptr)
        return std::nullopt;
    return emulated_leg{emulator, program};
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::map<std::string, std::string> read_options(const fs::path& dir) {
    std::map<std::string, std::string> options;
    std::istringstream lines(read_file(dir / "options").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) options[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return options;
}

std::vector<std::string> case_names(const fs::path& root) {
    std::vector<std::string> names;
    if (fs::is_directory(root))
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct run_outcome {
    int status = -1;
    std::string standard_output, standard_error;
};

// Starts the program in `work` with the case's options and waits for it.
// The program, the stand-in interpreter and the case's own files are copied next to the
// run, so that an unprivileged run can reach them wherever the build tree lies.
struct run_tools {
    fs::path program, interpreter, case_dir;
};

run_tools copy_tools(const fs::path& case_dir, const fs::path& scratch) {
    const std::optional<windows_leg> windows = windows_run();
    run_tools tools{scratch / (windows ? "principal03.exe" : "principal03"),
                    scratch / (windows ? "interpreter.exe" : "interpreter.sh"), scratch / "case"};
    const std::optional<emulated_leg> emulated = emulated_run();
    fs::copy_file(windows    ? windows->program
                  : emulated ? emulated->program
                             : fs::path(PRINCIPAL03_BINARY),
                  tools.program);
    fs::copy_file(windows ? windows->interpreter : interpreter, tools.interpreter);
    fs::copy(case_dir, tools.case_dir, fs::copy_options::recursive);
    for (const fs::path& p : {scratch, tools.case_dir}) fs::permissions(p, fs::perms::all);
    for (const fs::path& p : {tools.program, tools.interpreter})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(tools.case_dir))
        fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
    return tools;
}

// The signals a case's "sigmask" option names ("FPE,PIPE"), blocked as a parent may leave
// them for the program.
void block_signals(const std::string& names) {
    static const std::map<std::string, int> numbers = {
        {"FPE", SIGFPE}, {"PIPE", SIGPIPE}, {"XFSZ", SIGXFSZ}, {"SEGV", SIGSEGV}};
    sigset_t blocked;
    sigemptyset(&blocked);
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');)
        if (numbers.count(name)) sigaddset(&blocked, numbers.at(name));
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

// Binds a file without any permission over /dev/null in a mount namespace of the run's own,
// so that an unprivileged program cannot open the null device. Needs root.
bool make_null_device_unusable(const fs::path& scratch) {
    const fs::path blocked = scratch / "no-null-device";
    const int fd = open(blocked.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0000);
    if (fd < 0) return false;
    close(fd);
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(blocked.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) == 0;
}

// Whether a process here may have a mount namespace of its own (a container may refuse it
// even to root).
bool mount_namespaces_available() {
    const pid_t pid = fork();
    if (pid == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int wait_status = 0;
    return waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status) &&
           WEXITSTATUS(wait_status) == 0;
}

// Waits for a child for at most `limit`; one still running then is killed, and the result
// is nothing.
std::optional<int> wait_with_limit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int wait_status = 0;
        const pid_t ended = waitpid(pid, &wait_status, WNOHANG);
        if (ended == pid) return wait_status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The case's peer.sh, if any: the other end of a FIFO, run by /bin/sh in the run directory
// alongside the program, its standard output kept as peer.out.
pid_t start_peer(const fs::path& case_dir, const fs::path& work) {
    if (!fs::exists(case_dir / "peer.sh")) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        default_signal_state();
        const int out = open((work.parent_path() / "peer.out").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        if (chdir(work.c_str()) != 0) _exit(120);
        execl("/bin/sh", "sh", (case_dir / "peer.sh").c_str(), static_cast<char*>(nullptr));
        _exit(124);
    }
    return pid;
}

// A run that outlives this is taken as hanging.
constexpr std::chrono::seconds longest_run{120};

run_outcome run_program(const run_tools& tools, const fs::path& work,
                        const std::map<std::string, std::string>& options) {
    const fs::path out_path = work.parent_path() / "stdout",
                   err_path = work.parent_path() / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        default_signal_state();
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (options.count("stderr") && options.at("stderr") == "closed") close(2);
        if (options.count("stderr") && options.at("stderr") == "broken_pipe") {
            // A pipe whose reader has gone: every write to it fails with a broken pipe.
            int ends[2];
            if (pipe(ends) != 0) _exit(126);
            dup2(ends[1], 2);
            close(ends[0]);
            close(ends[1]);
        }
        if (options.count("devnull") && !make_null_device_unusable(work.parent_path())) _exit(127);
        if (options.count("sigmask")) block_signals(options.at("sigmask"));
        if (options.count("stack")) {
            const rlim_t limit = std::stoul(options.at("stack")) * 1024;
            const rlimit lim{limit, limit};
            if (setrlimit(RLIMIT_STACK, &lim) != 0) _exit(125);
        }
        const std::optional<windows_leg> windows = windows_run();
        // A Windows program is handed Windows paths.
        const auto path_for_program = [&](const fs::path& path) {
            return windows ? windows_path(path) : path.string();
        };
        setenv("COMSPEC", path_for_program(tools.interpreter).c_str(), 1);
        for (const auto& [key, value] : options)
            if (key.starts_with("env.")) setenv(key.substr(4).c_str(), value.c_str(), 1);
        if (options.count("comspec")) {
            if (options.at("comspec") == "unset")
                unsetenv("COMSPEC");
            else
                setenv("COMSPEC", options.at("comspec").c_str(), 1);
        }
        setenv("CASE_DIR", path_for_program(tools.case_dir).c_str(), 1);
        setenv("EDITOR_LOG", path_for_program(work.parent_path() / "editor.log").c_str(), 1);
        if (windows)
            setenv("COMMAND_LINE_LOG",
                   windows_path(work.parent_path() / "command_line.log").c_str(), 1);
        if (chdir(work.c_str()) != 0) _exit(120);
        if (options.count("cwd") && options.at("cwd") == "deleted") {
            if (mkdir("gone", 0777) != 0 || chdir("gone") != 0 || rmdir("../gone") != 0) _exit(121);
        }
        if (options.count("user")) {
            // Wine works only in a prefix that its user owns: the leg provides one for the
            // unprivileged user.
            if (windows) {
                const char* prefix = std::getenv("CONFORMANCE_WINE_USER_PREFIX");
                if (prefix == nullptr) _exit(127);
                setenv("WINEPREFIX", prefix, 1);
            }
            const passwd* user = getpwnam(options.at("user").c_str());
            if (user == nullptr || setgroups(0, nullptr) != 0 ||
                setresgid(user->pw_gid, user->pw_gid, user->pw_gid) != 0 ||
                setresuid(user->pw_uid, user->pw_uid, user->pw_uid) != 0)
                _exit(122);
        }
        if (options.count("nofile")) {
            const rlim_t limit = std::stoul(options.at("nofile"));
            const rlimit lim{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(123);
        }
        if (options.count("fsize")) {
            // Under Wine the Windows program stands for one on a Windows machine, where a
            // write beyond a size limit or quota simply fails; Wine itself would be killed by
            // the Unix signal at its default action.
            if (windows) signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = std::stoul(options.at("fsize"));
            const rlimit lim{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
        }
        if (options.count("as")) {
            const rlim_t limit = std::stoul(options.at("as"));
            const rlimit lim{limit, limit};
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(125);
        }
        if (const char* wrapper = std::getenv("CONFORMANCE_WRAPPER")) {
            // A checking tool in front of the program, its words split on blanks.
            std::vector<std::string> words;
            std::istringstream split(wrapper);
            for (std::string word; split >> word;) words.push_back(word);
            words.push_back(tools.program.string());
            exec_words(words, 126);
        }
        if (windows) exec_words({windows->loader, tools.program.string()}, 124);
        if (const std::optional<emulated_leg> emulated = emulated_run())
            exec_words({emulated->emulator, tools.program.string()}, 124);
        exec_words({tools.program.string()}, 124);
    }
    const std::optional<int> wait_status = wait_with_limit(pid, longest_run);
    run_outcome outcome;
    if (!wait_status) {
        outcome.status = -1;
        outcome.standard_error = "<killed: still running after the time limit>";
        return outcome;
    }
    outcome.status =
        WIFEXITED(*wait_status) ? WEXITSTATUS(*wait_status) : 128 + WTERMSIG(*wait_status);
    outcome.standard_output = read_file(out_path).value_or("?");
    outcome.standard_error = read_file(err_path).value_or("?");
    return outcome;
}

void check_case(const fs::path& case_dir) {
    const auto options = read_options(case_dir);
    if (windows_run() && fs::exists(case_dir / "wine.skip"))
        GTEST_SKIP() << read_file(case_dir / "wine.skip").value_or("");
    if (options.count("devnull") && geteuid() != 0)
        GTEST_SKIP() << "binding over /dev/null in a mount namespace needs root";
    if (options.count("devnull") && !mount_namespaces_available())
        GTEST_SKIP() << "this machine gives no mount namespace to bind over /dev/null in";

    const scratch_directory scratch_area("principal03-case");
    const fs::path& scratch = scratch_area.path();
    ASSERT_FALSE(scratch.empty());
    const fs::path work = scratch / "run";
    fs::create_directory(work);
    // An unprivileged run must be able to reach and write its directory.
    fs::permissions(scratch, fs::perms::all);
    fs::permissions(work, fs::perms::all);

    if (auto dados = read_file(case_dir / "dados.txt")) write_file(work / "dados.txt", *dados);
    const auto saida_before = read_file(case_dir / "saida.before");
    if (saida_before) write_file(work / "saida.txt", *saida_before);
    if (fs::exists(case_dir / "setup.sh")) {
        const std::string command = "cd '" + work.string() + "' && CASE_DIR='" + case_dir.string() +
                                    "' /bin/sh '" + (case_dir / "setup.sh").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "setup.sh failed";
    }

    const run_tools tools = copy_tools(case_dir, scratch);
    const pid_t peer = start_peer(case_dir, work);
    const run_outcome outcome = run_program(tools, work, options);
    if (peer > 0) {
        const std::optional<int> peer_status = wait_with_limit(peer, std::chrono::seconds(10));
        EXPECT_TRUE(peer_status && WIFEXITED(*peer_status) && WEXITSTATUS(*peer_status) == 0)
            << "peer.sh failed or did not end";
    }
    if (std::getenv("CONFORMANCE_WRAPPER")) {
        // Under a checking tool only its verdict counts: valgrind, for one, runs the x87
        // unit at double precision without traps, so results and reports differ.
        EXPECT_NE(outcome.status, checking_tool_error_status) << outcome.standard_error;
        return;
    }

    EXPECT_EQ(outcome.status, std::stoi(read_file(case_dir / "status").value_or("0")));
    EXPECT_EQ(outcome.standard_output, "");
    EXPECT_EQ(outcome.standard_error, read_file(case_dir / "stderr").value_or(""));

    if (auto expected = read_file(case_dir / "peer.expected")) {
        EXPECT_EQ(read_file(scratch / "peer.out").value_or(""), *expected);
    }
    // Reading a FIFO left behind would wait for a writer that never comes.
    const auto saida_after =
        fs::is_symlink(work / "saida.txt") || fs::is_directory(work / "saida.txt") ||
                fs::is_fifo(work / "saida.txt")
            ? std::optional<std::string>("<not a file>")
            : read_file(work / "saida.txt");
    if (auto expected = read_file(case_dir / "saida.txt")) {
        ASSERT_TRUE(saida_after.has_value()) << "saida.txt missing";
        EXPECT_EQ(*saida_after, *expected);
    }
    if (fs::exists(case_dir / "saida.absent")) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(work / "saida.txt")));
    }
    if (fs::exists(case_dir / "saida.unchanged")) {
        EXPECT_EQ(saida_after, saida_before);
    }
    if (auto expected = read_file(case_dir / "dados.after")) {
        EXPECT_EQ(read_file(work / "dados.txt"), expected);
    }
    if (auto expected = read_file(case_dir / "editor.log")) {
        EXPECT_EQ(read_file(scratch / "editor.log").value_or(""), *expected);
        if (windows_run()) {
            // The command line itself, as process creation handed it to the stand-in: the
            // interpreter as COMSPEC names it, then the arguments of the log, blank-separated.
            std::string lines, joined;
            std::istringstream log(*expected);
            for (std::string argument; std::getline(log, argument);) {
                if (argument == "--") {
                    lines += windows_path(tools.interpreter) + joined + "\n";
                    joined.clear();
                } else {
                    joined += " " + argument;
                }
            }
            EXPECT_EQ(read_file(scratch / "command_line.log").value_or(""), lines);
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
    return name;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, Case) { check_case(cases_root / GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Conformance, ::testing::ValuesIn(case_names(cases_root)),
                         test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Conformance);

// The examples ship with their expected results: a fresh run must give them exactly.
class Example : public ::testing::TestWithParam<std::string> {};

TEST_P(Example, MatchesItsExpectedFiles) { check_case(examples_root / GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shipped, Example, ::testing::ValuesIn(case_names(examples_root)),
                         test_name);

// Whether the program file names a dynamic loader (a PT_INTERP header), read from its
// 64-bit ELF program headers.
bool names_a_loader(const fs::path& program) {
    std::ifstream file(program, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&entry), sizeof entry)) return false;
        if (entry.p_type == PT_INTERP) return true;
    }
    return false;
}

// Under an address-space limit the program either gives its full result or ends with the
// memory report, at every limit from the smallest one under which it can be loaded at all
// up to plenty: never a crash, an abort or a cut result. Lower limits fail in the loader or,
// in a program with the C library linked in, in that library's own start-up, before the
// program runs. A program that needs the loader maps its shared libraries after the kernel
// has set up the image, so some limits leave it too little for its allocations: the memory
// report. One with the C library in it allocates first in that start-up, and the heap it
// gets there holds the whole run, so it only ever gives its result. (A sanitizer's run-time
// reserves far more address space than any limit here, and Wine brings its own needs, so
// neither is measured.)
TEST(AddressSpaceLimits, EachGivesTheResultOrTheMemoryReport) {
    if (sanitized_build || windows_run() || std::getenv("CONFORMANCE_WRAPPER"))
        GTEST_SKIP() << "the address space of this build is not the program's own";
    const fs::path example = examples_root / "eight_iterations";
    const std::string dados = read_file(example / "dados.txt").value();
    const std::string expected = read_file(example / "saida.txt").value();
    const std::string memory_report = "\r\nrun-time error F6772\r\n- not enough memory\r\n";

    const scratch_directory scratch_area("principal03-memory");
    const fs::path& scratch = scratch_area.path();
    ASSERT_FALSE(scratch.empty());
    const fs::path work = scratch / "run";
    fs::create_directory(work);
    fs::create_directory(scratch / "case");
    fs::create_directory(scratch / "tools");
    const run_tools tools = copy_tools(scratch / "case", scratch / "tools");

    enum class verdict { not_loaded, result, memory_report, other };
    struct seen {
        verdict what;
        run_outcome outcome;
    };
    // A program that needs less address space than the stand-in interpreter (a static
    // build) runs under a limit at which the interpreter, started under the same limit,
    // cannot be loaded: its loader says so on the shared standard error, a line a launch.
    const auto only_interpreter_not_loaded = [](const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.find(": error while loading shared libraries: ") == std::string::npos &&
                line != "cannot allocate TLS data structures for initial thread")
                return false;
        return true;
    };
    const auto run_under = [&](rlim_t limit) {
        fs::remove(work / "saida.txt");
        write_file(work / "dados.txt", dados);
        const run_outcome outcome = run_program(tools, work, {{"as", std::to_string(limit)}});
        const std::optional<std::string> saida = read_file(work / "saida.txt");
        if (outcome.status == 0 && only_interpreter_not_loaded(outcome.standard_error) &&
            saida == expected)
            return seen{verdict::result, outcome};
        if (outcome.status == 1 && outcome.standard_error == memory_report && !saida)
            return seen{verdict::memory_report, outcome};
        // The system could not even start it: the kernel gives up on the new image, or the
        // linked-in C library's start-up finds no memory (SIGSEGV, before main and before
        // any file is touched), or the dynamic loader fails and ends with its status 127,
        // which the program itself never uses.
        if ((outcome.status == 128 + SIGSEGV && outcome.standard_error.empty()) ||
            outcome.status == 127)
            return seen{verdict::not_loaded, outcome};
        return seen{verdict::other, outcome};
    };

    constexpr rlim_t page = 4096;
    rlim_t smallest = 0;
    for (rlim_t limit = 64 * page; limit <= 16384 * page; limit += 16 * page)
        if (run_under(limit).what != verdict::not_loaded) {
            smallest = limit;
            break;
        }
    ASSERT_NE(smallest, 0u) << "no limit up to 64 MiB let the program start";
    // Step back page by page to the smallest limit under which it starts.
    while (run_under(smallest - page).what != verdict::not_loaded) smallest -= page;

    std::map<verdict, int> counts;
    for (rlim_t limit = smallest; limit < smallest + 256 * page; limit += page) {
        const seen s = run_under(limit);
        ++counts[s.what];
        EXPECT_NE(s.what, verdict::other) << "limit " << limit << ": status " << s.outcome.status
                                          << ", standard error " << s.outcome.standard_error;
    }
    EXPECT_EQ(run_under(16384 * page).what, verdict::result);
    // Both outcomes occur in the range, or the memory path was never reached.
    if (names_a_loader(tools.program)) {
        EXPECT_GT(counts[verdict::memory_report], 0);
    }
    EXPECT_GT(counts[verdict::result], 0);
}

// A run is only compared with what its folder holds, so a folder without its expected
// result would pass whatever the program did.
TEST(Examples, EachHoldsItsExpectedResult) {
    const std::vector<std::string> names = case_names(examples_root);
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path dir = examples_root / name;
        EXPECT_TRUE(fs::exists(dir / "dados.txt"));
        EXPECT_TRUE(fs::exists(dir / "saida.txt") || fs::exists(dir / "saida.absent"));
        EXPECT_EQ(fs::exists(dir / "status"), fs::exists(dir / "stderr"));
    }
}

}  // namespace
