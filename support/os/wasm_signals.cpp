#include <setjmp.h>

#include <cstdlib>

#include "support/os/signals.h"

// WebAssembly has no signals and no trapping floating-point unit: the software core reports
// its faults at the operation, so there is nothing to take over and nothing to deliver.
namespace os {

void take_over_signals() {}

void install_fp_fault_handler(void (*)(fp_fault)) {}

// Nothing can ask the run to stop: it runs to its end.
int stop_signal() { return 0; }

void end_by_signal(int signal_number) { std::_Exit(128 + signal_number); }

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
