// The jump back to a run's recovery point, on POSIX and in WebAssembly, which a fault's
// handler may take.
//
// The signal mask is not saved with the jump buffer (that is a system call for every run):
// nothing between the recovery point and the jump changes the mask but the system's entry
// into the fault's handler, which adds SIGFPE (its action has an empty mask and no
// SA_NODEFER, posix_signals.cpp). SIGFPE was not blocked at the recovery point: a fault
// raised while its signal is blocked ends the process instead of entering the handler. So
// after a jump from the handler, unblocking SIGFPE gives back the mask of the recovery point
// exactly; after a jump from anywhere else the mask is the recovery point's already.

#include <setjmp.h>
#include <signal.h>

#include "os/recovery.h"
#include "os/signals.h"
#if !defined(__EMSCRIPTEN__)
#include "os/posix_inherited_signals.h"
#endif

namespace os {

namespace {
thread_local sigjmp_buf* innermost_recovery = nullptr;
// Whether the fault handler was entered since this thread's last recovery point was set.
thread_local bool in_fault_handler = false;
}  // namespace

void fault_handler_entered() { in_fault_handler = true; }

bool run_recoverable(void (*body)(void*), void* context) {
    sigjmp_buf here;
    sigjmp_buf* const outer = innermost_recovery;
    innermost_recovery = &here;
    in_fault_handler = false;
    if (sigsetjmp(here, 0) != 0) {
        innermost_recovery = outer;
        if (in_fault_handler) {
            in_fault_handler = false;
            sigset_t fault_signal;
            sigemptyset(&fault_signal);
            sigaddset(&fault_signal, SIGFPE);
            pthread_sigmask(SIG_UNBLOCK, &fault_signal, nullptr);
        }
        return false;
    }
    try {
        body(context);
    } catch (...) {
        innermost_recovery = outer;
        throw;
    }
    innermost_recovery = outer;
    return true;
}

void abandon_to_recovery() { siglongjmp(*innermost_recovery, 1); }

}  // namespace os
