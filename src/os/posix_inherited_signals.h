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

}  // namespace os
