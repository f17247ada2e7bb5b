#pragma once
// Runs code that may end the process in a forked child and collects what it left:
// its exit status and the exact bytes it wrote on standard error.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct child_outcome {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string standard_error;
};

inline child_outcome run_in_child(const std::function<void()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[1]);
        body();
        _exit(0);
    }
    close(pipe_ends[1]);
    child_outcome outcome;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
        outcome.standard_error.append(chunk, n);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}
