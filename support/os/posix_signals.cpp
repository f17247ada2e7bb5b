#include <signal.h>

#include <cstring>

#include "support/os/signals.h"

namespace os {
namespace {

void (*fault_callback)(fp_fault) = nullptr;

void on_sigfpe(int, siginfo_t* info, void*) {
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
            // Not a floating-point fault of the unit: the system's default action
            // takes over when the faulting instruction runs again.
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
    fault_callback(cause);
}

}  // namespace

void install_fp_fault_handler(void (*on_fault)(fp_fault)) {
    fault_callback = on_fault;
    struct sigaction action {};
    action.sa_sigaction = on_sigfpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

}  // namespace os
