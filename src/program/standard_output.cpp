#include "program/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/file_channels.h"
#include "os/standard_streams.h"

namespace {

// The reason of the first failed write: a later flush of an empty buffer tells nothing.
int first_error = 0;
bool failed = false;

void note_failure() {
    // A write that a request to stop interrupted is no write error: the run stops.
    honour_stop_request();
    if (!failed) first_error = errno;
    failed = true;
}

void tell_failure() {
    static bool told = false;
    if (told) return;
    told = true;
    std::string message = "principal03: write error: ";
    message += first_error != 0 ? std::strerror(first_error) : "unknown error";
    message += '\n';
    os::write_standard_error(message);
}

void tell_at_exit() {
    if (!flush_output()) tell_failure();
}

}  // namespace

void standard_output_closed() {
    first_error = EBADF;
    failed = true;
}

void write_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure();
}

bool flush_output() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_failure();
    return !failed;
}

void end_output(int status) {
    // An answer that did not reach standard output is a failure, whatever it said.
    if (!flush_output()) {
        tell_failure();
        std::exit(1);
    }
    std::exit(status);
}

void tell_output_failure_at_exit() {
    static bool registered = false;
    if (!registered) std::atexit(tell_at_exit);
    registered = true;
}
