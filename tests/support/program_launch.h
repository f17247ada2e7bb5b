#pragma once
// Starts a real program in a child process: the program under test (PRINCIPAL03_BINARY)
// in a run directory of its own, as a plain shell starts it, or any command line. The
// child's exec is the only way out of these: a command that cannot be started ends the
// child with the status the caller chose, which no run of the program gives.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

// The sanitizers' run-time maps its shadow memory into the program's address space, so a
// limit on it says nothing about the program there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

// In the child: replaces it with the command, looked for along PATH when its first word
// has no slash, with the given environment (the child's own when null); a command that
// cannot be started ends the child with `status_when_not_started`.
[[noreturn]] inline void exec_words(std::vector<std::string> words, int status_when_not_started,
                                    char** environment = nullptr) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (environment != nullptr)
        execve(argv[0], argv.data(), environment);
    else
        execvp(argv[0], argv.data());
    _exit(status_when_not_started);
}

// A run of the program under test, or of a tool in front of it.
struct program_launch {
    std::vector<std::string> words;  // the command; the program last unless a tool leads
    std::string comspec = "/nonexistent";  // the interpreter of the editor commands
    rlim_t address_space = RLIM_INFINITY;
    captured_output capture = captured_output::standard_error;
};

inline program_launch program_command(std::vector<std::string> arguments = {}) {
    program_launch how;
    how.words.push_back(PRINCIPAL03_BINARY);
    for (std::string& a : arguments) how.words.push_back(std::move(a));
    return how;
}

// Starts the command in `dir` with default dispositions, an empty mask and no core files
// (the default action of some stop signals writes one). Statuses 120 to 122: the child
// could not enter the directory, set the limit, or start the command.
inline std::unique_ptr<child_process> start_program(const std::filesystem::path& dir,
                                                    const program_launch& how) {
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
            exec_words(how.words, 122);
        },
        how.capture);
}
