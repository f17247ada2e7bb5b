#pragma once
// Delivery of trapped floating-point faults, and the signals that decide how a failure
// surfaces or that ask the run to stop.

// Causes of a trapped floating-point fault.
enum class fp_fault { invalid, denormal, divide_by_zero, overflow, underflow, inexact, stack };

namespace os {

// Start-up, before anything else: the program takes over what the parent process left. A
// broken pipe or a file-size limit must come back as a write error that gets its report,
// not end the process unseen. A signal that asks the process to stop (an interrupt, a
// hang-up, a termination request, an alarm, a user signal, a CPU-time limit, and a
// floating-point signal that some process sent rather than an instruction raised) only
// records the request, when its action was the default one: the run writes out its
// completed lines and then ends by that signal (see stop_signal). A signal the parent
// ignored stays ignored. Programs the program starts get back what it was given.
// (Nothing to take over on Windows, where these conditions are errors of the call and a
// console interrupt keeps the system's action.)
void take_over_signals();

// Installs a handler for the processor's floating-point faults (a signal on POSIX, a
// structured exception on Windows), and makes sure their delivery is not held back. For a
// trapped invalid operation, division by zero, overflow (or another floating-point cause)
// it resets the unit and calls `on_fault`, which must not return. Integer arithmetic
// faults and every other exception keep the system's default handling. A floating-point
// signal sent by a process is a request to stop and leaves the handler in place.
void install_fp_fault_handler(void (*on_fault)(fp_fault));

// Calls body(context) and returns true when it returns, or false as soon as
// abandon_to_recovery() is called on this thread while it runs, from the handler of a trapped
// floating-point fault too. What body left half done is abandoned: nothing between the two
// may have a destructor to run. The signal mask is put back as it was. Calls may nest; each
// abandons to the innermost.
bool run_recoverable(void (*body)(void*), void* context);
[[noreturn]] void abandon_to_recovery();

// The signal that asked the run to stop (the first one, when several came), or 0. While a
// request stands, a system call that a signal interrupts gives up with
// sys_error::operation_aborted instead of waiting on.
int stop_signal();

// Ends the process by the signal, at its default action, as if the program had never
// caught it: no exit list runs and the parent sees the signal.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace os
