#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/recovery.h"
#include "os/signal_take_over.h"
#include "os/signals.h"
#include "os/stop_requests.h"

namespace os {
namespace {

void (*fault_callback)(fp_fault) = nullptr;

// A trapped fault of the floating-point unit arrives as a structured exception on the
// faulting thread. The handler is asked first, before any frame's own handler, so that the
// report is made whatever code is running; everything else is left to the frames and in the
// end to the system's default handling of an unhandled exception.
LONG WINAPI on_exception(EXCEPTION_POINTERS* exception) {
    fp_fault cause;
    switch (exception->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_FLT_INVALID_OPERATION:
            cause = fp_fault::invalid;
            break;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            cause = fp_fault::divide_by_zero;
            break;
        case EXCEPTION_FLT_OVERFLOW:
            cause = fp_fault::overflow;
            break;
        case EXCEPTION_FLT_UNDERFLOW:
            cause = fp_fault::underflow;
            break;
        case EXCEPTION_FLT_INEXACT_RESULT:
            cause = fp_fault::inexact;
            break;
        case EXCEPTION_FLT_DENORMAL_OPERAND:
            cause = fp_fault::denormal;
            break;
        case EXCEPTION_FLT_STACK_CHECK:
            cause = fp_fault::stack;
            break;
        default:
            return EXCEPTION_CONTINUE_SEARCH;
    }
    // The unit still holds the pending exception: clear it before any further
    // floating-point work. The handler never returns into the faulting code.
    asm volatile("fninit");
    fault_callback(cause);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// A broken pipe and a full disk fail the write call itself here; no signal is involved.
void take_over_signals() {}

void install_fp_fault_handler(void (*on_fault)(fp_fault)) {
    fault_callback = on_fault;
    ::AddVectoredExceptionHandler(1, on_exception);
}

namespace {
// The compiler's own jump buffer: restores the registers and nothing else, so that it may be
// taken from the vectored handler of a fault, below the faulting frame on the same stack,
// without the system unwinding anything.
thread_local void** innermost_recovery = nullptr;
}  // namespace

bool run_recoverable(void (*body)(void*), void* context) {
    void* here[5];
    void** const outer = innermost_recovery;
    innermost_recovery = here;
    if (__builtin_setjmp(here) != 0) {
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

void abandon_to_recovery() { __builtin_longjmp(innermost_recovery, 1); }

// Console interrupts keep the system's action, which ends the process itself: no request
// is ever recorded.
int stop_signal() { return 0; }

void end_by_signal(int signal_number) {
    ::ExitProcess(128u + static_cast<unsigned>(signal_number));
}

}  // namespace os
