/*
 * Serves standard streams, timed waits and positioned reads straight from descriptors; a signal
 * ends a wait early, but a read gives up only once a stop is requested.
 */
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/batch_streams.h"
#include "os/signals.h"
#include "os/stop_requests.h"
#include "os/signal_take_over.h"

namespace os {

file_handle standard_handle(int which) {
    return {which, which == 0 ? file_access::read_only : file_access::write_only};
}

bool is_terminal(file_handle handle) { return ::isatty(static_cast<int>(handle.native)) == 1; }

wait_outcome wait_for_input(file_handle handle, int milliseconds) {
    pollfd entry{static_cast<int>(handle.native), POLLIN, 0};
    const int result = ::poll(&entry, 1, milliseconds);
    // A hang-up or an error counts as ready too, so the read that follows may meet end of file or
    // fail.
    if (result > 0) return wait_outcome::ready;
    if (result == 0 || errno == EINTR) return wait_outcome::timed_out;
    return wait_outcome::failed;
}

transfer_result read_at(file_handle handle, std::uint64_t offset, unsigned char* bytes,
                        std::size_t size) {
    ssize_t n;
    do {
        n = ::pread(static_cast<int>(handle.native), bytes, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR && stop_signal() == 0);
    if (n < 0) return {0, errno == EINTR ? sys_error::operation_aborted : sys_error::generic};
    return {static_cast<std::size_t>(n), sys_error::none};
}

void keep_signals_off_this_thread() {
    sigset_t held;
    sigfillset(&held);
    // Blocked, a fault's signal would end the process without reaching its handler, so these stay
    // deliverable.
    for (int fault : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

std::string last_error_text() { return std::strerror(errno); }

// take_over_signals leaves SIGPIPE ignored; end_by_signal restores the default action before
// raising it.
void end_by_broken_pipe() { end_by_signal(SIGPIPE); }

}  // namespace os
