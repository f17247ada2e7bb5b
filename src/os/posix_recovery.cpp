// The jump back to a run's recovery point, on POSIX and in WebAssembly: sigsetjmp with the
// signal mask, so that a fault's handler may take it.

#include <setjmp.h>

#include "os/recovery.h"

namespace os {

namespace {
thread_local sigjmp_buf* innermost_recovery = nullptr;
}  // namespace

bool run_recoverable(void (*body)(void*), void* context) {
    sigjmp_buf here;
    sigjmp_buf* const outer = innermost_recovery;
    innermost_recovery = &here;
    // The mask is saved and put back: a fault's handler jumps here with its signal blocked.
    if (sigsetjmp(here, 1) != 0) {
        innermost_recovery = outer;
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
