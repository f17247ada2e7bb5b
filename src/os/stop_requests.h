#pragma once
// The requests to stop that signals make once the program has taken them over
// (os/signal_take_over.h), and the end by such a signal.

namespace os {

// The signal that asked the run to stop (the first one, when several came), or 0. While a
// request stands, a system call that a signal interrupts gives up with
// sys_error::operation_aborted instead of waiting on.
int stop_signal();

// Ends the process by the signal, at its default action, as if the program had never
// caught it: no exit list runs and the parent sees the signal.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace os
