#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "os/posix_inherited_signals.h"
#include "os/signal_take_over.h"
#include "os/signals.h"
#include "os/stop_requests.h"

namespace os {
namespace {

void (*fault_callback)(fp_fault) = nullptr;

inherited_signals at_start;
bool taken_over = false;

// The signals that ask the process to stop. SIGFPE joins them when a process sends it.
constexpr int stop_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// The only thing a stop signal's handler does: the first request is kept, later ones
// change nothing. Everything else happens in the run, where it looks at the request.
volatile sig_atomic_t requested_stop = 0;
// Whether a sent SIGFPE asks to stop: not when the parent had it ignored.
bool sent_fp_signal_stops = true;

void request_stop(int signal_number) {
    if (requested_stop == 0) requested_stop = signal_number;
}

void on_stop_signal(int signal_number) { request_stop(signal_number); }

void on_sigfpe(int, siginfo_t* info, void*) {
    // A SIGFPE that kill, sigqueue or tgkill sent carries a code of 0 or below: no
    // instruction faulted and nothing in the unit is pending. It is a request to stop, and
    // the handler stays for the faults that may still come.
    if (info->si_code <= 0) {
        if (sent_fp_signal_stops) request_stop(SIGFPE);
        return;
    }
    fp_fault cause;
    switch (info->si_code) {
        case FPE_FLTINV:
            cause = fp_fault::invalid;
            break;
        case FPE_FLTDIV:
            cause = fp_fault::divide_by_zero;
            break;
        case FPE_FLTOVF:
            cause = fp_fault::overflow;
            break;
        case FPE_FLTUND:
            cause = fp_fault::underflow;
            break;
        case FPE_FLTRES:
            cause = fp_fault::inexact;
            break;
        default: {
            // An integer fault of an instruction: the system's default action takes over
            // when the faulting instruction runs again.
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGFPE, &dfl, nullptr);
            return;
        }
    }
        // Leave nothing pending in the unit before any further floating-point work; the
        // handler never returns into the faulting code.
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("fninit");
#endif
    fault_handler_entered();
    fault_callback(cause);
}

}  // namespace

// Before the take-over (a program that never made it) the current state is the inherited one.
const inherited_signals& signals_at_start() {
    if (!taken_over) {
        sigprocmask(SIG_SETMASK, nullptr, &at_start.mask);
        sigemptyset(&at_start.defaulted);
    }
    return at_start;
}

void take_over_signals() {
    taken_over = true;
    sigprocmask(SIG_SETMASK, nullptr, &at_start.mask);
    sigemptyset(&at_start.defaulted);
    // Ignored, a broken pipe fails the write with EPIPE and a file grown to its size limit
    // fails it with EFBIG: both end in the write failure report, and the exit-time closing
    // still runs.
    for (int signal_number : {SIGPIPE, SIGXFSZ}) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before {};
        sigaction(signal_number, &ignore, &before);
        if (before.sa_handler == SIG_DFL) sigaddset(&at_start.defaulted, signal_number);
    }
    // Without SA_RESTART: a wait for the editor, a FIFO that blocks a read or an open, give
    // up when the request comes, so that the run can stop at once. A signal the parent
    // blocked stays blocked, its request held back as the parent wanted.
    for (int signal_number : stop_signals) {
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        if (before.sa_handler != SIG_DFL) continue;
        struct sigaction record {};
        record.sa_handler = on_stop_signal;
        sigemptyset(&record.sa_mask);
        sigaction(signal_number, &record, nullptr);
        sigaddset(&at_start.defaulted, signal_number);
    }
    struct sigaction fp_before {};
    sigaction(SIGFPE, nullptr, &fp_before);
    sent_fp_signal_stops = fp_before.sa_handler != SIG_IGN;
}

void install_fp_fault_handler(void (*on_fault)(fp_fault)) {
    fault_callback = on_fault;
    struct sigaction action {};
    action.sa_sigaction = on_sigfpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
    // A fault raised while its signal is blocked is not held back: the system ends the
    // process at once. So whatever mask the parent left, the program's own faults must be
    // deliverable.
    sigset_t fault_signal;
    sigemptyset(&fault_signal);
    sigaddset(&fault_signal, SIGFPE);
    sigprocmask(SIG_UNBLOCK, &fault_signal, nullptr);
}

int stop_signal() { return requested_stop; }

void end_by_signal(int signal_number) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    // A signal whose default action does not end the process (none of the stop signals):
    // the shell's status for it all the same.
    ::_exit(128 + signal_number);
}

}  // namespace os
