#pragma once
// What the parent process left for the signals the program takes over, so that a program
// started from here gets it back (POSIX layer only).

#include <signal.h>

namespace os {

struct inherited_signals {
    sigset_t mask;       // the signal mask the program was started with
    sigset_t defaulted;  // taken-over signals whose action was the default one
};

const inherited_signals& signals_at_start();

// Called by the handler of a trapped floating-point fault before it hands the fault on: the
// system blocked the fault's signal on entry to the handler, and a jump back to a recovery
// point (posix_recovery.cpp) unblocks it again.
void fault_handler_entered();

}  // namespace os
