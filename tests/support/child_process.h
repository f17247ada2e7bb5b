#pragma once
// Runs code that may end the process in a forked child and collects what it left: its
// exit status, or the signal that ended it, and the exact bytes it wrote on standard
// error (and on standard output when the test asks for them).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// Every signal at its default action and none blocked, as a plain shell starts a program,
// whatever the test runner itself has set.
inline void default_signal_state() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What happens once the body returns. The program's exit-time closing of its channels is
// on the exit list, so a child that ends through std::exit writes out what its channels
// still hold, and one that ends through _exit leaves it unwritten. A body that ends the
// process itself (a failure report, an exec) makes the choice moot.
enum class exit_closing {
    runs,     // std::exit(0): the exit list and the closing run, as at the end of the program
    skipped,  // _exit(0): nothing more runs in the child
};

// Which of the child's outputs come back; an output not captured is the test's own.
enum class captured_output { standard_error, standard_error_and_output };

struct child_outcome {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string standard_error;
    std::string standard_output;  // only with captured_output::standard_error_and_output
};

// A child started at construction and collected by finish(); for a test that must act on
// the child while it runs (signal it, say).
class child_process {
  public:
    child_process(exit_closing closing, const std::function<void()>& body,
                  captured_output capture = captured_output::standard_error) {
        const bool with_output = capture == captured_output::standard_error_and_output;
        if (pipe(err_) != 0 || (with_output && pipe(out_) != 0)) {
            close_all();
            return;
        }
        // The parent's buffered bytes would be written again by a child that runs the exit
        // list.
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) close_all();
        if (pid_ != 0) {
            close_end(err_[1]);
            close_end(out_[1]);
            return;
        }
        close(err_[0]);
        dup2(err_[1], STDERR_FILENO);
        close(err_[1]);
        if (with_output) {
            close(out_[0]);
            dup2(out_[1], STDOUT_FILENO);
            close(out_[1]);
        }
        body();
        if (closing == exit_closing::runs) std::exit(0);
        _exit(0);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process() {
        if (pid_ > 0) finish();
    }

    pid_t pid() const { return pid_; }

    // Collects the outputs until the child has ended, then waits for it. Whatever a
    // process the child started writes later is not waited for: such a process may hold
    // the pipes long after the child is gone.
    child_outcome finish() {
        child_outcome outcome;
        if (pid_ <= 0) return outcome;
        int status = 0;
        bool ended = false;
        while (!ended && (err_[0] >= 0 || out_[0] >= 0)) {
            pollfd ends[] = {{err_[0], POLLIN, 0}, {out_[0], POLLIN, 0}};
            if (poll(ends, 2, 20) < 0 && errno != EINTR) break;
            drain(err_[0], outcome.standard_error);
            drain(out_[0], outcome.standard_output);
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
        }
        if (ended) {
            // What the child wrote before it ended is in the pipes now.
            drain(err_[0], outcome.standard_error);
            drain(out_[0], outcome.standard_output);
        } else {
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        close_all();
        pid_ = -1;
        if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        return outcome;
    }

  private:
    static void close_end(int& end) {
        if (end >= 0) close(end);
        end = -1;
    }
    void close_all() {
        for (int* end : {&err_[0], &err_[1], &out_[0], &out_[1]}) close_end(*end);
    }

    // Reads what the pipe holds now without waiting for more; closes it at its end.
    static void drain(int& end, std::string& into) {
        if (end < 0) return;
        pollfd ready{end, POLLIN, 0};
        while (poll(&ready, 1, 0) > 0) {
            char chunk[4096];
            const ssize_t n = read(end, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close_end(end);
                return;
            }
            into.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int err_[2] = {-1, -1};
    int out_[2] = {-1, -1};
};

// Runs body in a child and collects it.
inline child_outcome run_in_child(exit_closing closing, const std::function<void()>& body,
                                  captured_output capture = captured_output::standard_error) {
    return child_process(closing, body, capture).finish();
}
