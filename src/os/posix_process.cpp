#include <pthread.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "os/posix_inherited_signals.h"
#include "os/process.h"
#include "os/stop_requests.h"

extern char** environ;

namespace os {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// The program name: quotes toggle quoting and are dropped, backslashes are plain.
const char* take_program_name(const char* p, std::string& name) {
    bool quoted = false;
    for (; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (is_separator(*p) && !quoted) {
            break;
        } else {
            name.push_back(*p);
        }
    }
    return p;
}

// The arguments after the program name, split the way a program's start-up code
// splits its command line.
void split_arguments(const char* p, std::vector<std::string>& arguments) {
    for (;;) {
        while (is_separator(*p)) ++p;
        if (*p == '\0') return;
        std::string& argument = arguments.emplace_back();
        bool quoted = false;
        while (*p != '\0' && (quoted || !is_separator(*p))) {
            if (*p == '\\') {
                std::size_t count = 0;
                while (*p == '\\') {
                    ++count;
                    ++p;
                }
                if (*p != '"') {
                    argument.append(count, '\\');
                    continue;
                }
                argument.append(count / 2, '\\');
                if (count % 2 == 1) {
                    argument.push_back('"');
                    ++p;
                    continue;
                }
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    argument.push_back('"');
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
                continue;
            }
            argument.push_back(*p);
            ++p;
        }
    }
}

// Whether some file that posix_spawnp would try for the name is there with execute
// permission. When none is, the exec must fail, and the child that would be created only
// to report that is not worth its cost: a batch run on a machine without the interpreter
// starts nothing at all. The search is the one posix_spawnp makes: a name with a slash as
// it stands, otherwise each entry of PATH (the system's default path when it is unset),
// an empty entry meaning the current directory.
bool may_be_executable(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    const std::string_view entries = path != nullptr ? path : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = entries.find(':', start);
        const std::string_view entry = entries.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        std::string candidate = entry.empty() ? std::string(".") : std::string(entry);
        candidate += '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        start = colon + 1;
    }
}

std::int32_t status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return wait_status;
}

}  // namespace

std::optional<std::int32_t> run_and_wait(const char* command_line) {
    pid_t child = 0;
    try {
        std::vector<std::string> words(1);
        const char* rest = take_program_name(command_line, words[0]);
        if (words[0].empty()) return std::nullopt;
        split_arguments(rest, words);

        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        if (!may_be_executable(words[0])) return std::nullopt;
        // posix_spawnp reports a failed exec as its own result, so a program that was
        // never run is told apart from one that ran and failed.
        // The interpreter starts with the signal mask and actions the program was started
        // with, not with those the program set for itself.
        posix_spawnattr_t attributes;
        if (posix_spawnattr_init(&attributes) != 0) return std::nullopt;
        const inherited_signals& inherited = signals_at_start();
        posix_spawnattr_setsigmask(&attributes, &inherited.mask);
        posix_spawnattr_setsigdefault(&attributes, &inherited.defaulted);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int spawned =
            posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    int wait_status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &wait_status, 0);
        if (ended == child) return status_of(wait_status);
        // A signal that asks the run to stop ends the wait; the interpreter goes on alone.
        if (ended < 0 && (errno != EINTR || stop_signal() != 0)) return std::nullopt;
    }
}

bool call_around_fork(void (*prepare)(), void (*parent)(), void (*child)()) {
    return ::pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace os
