#pragma once
// Delivery of trapped floating-point faults, and the signals that decide how a failure
// surfaces.

// Causes of a trapped floating-point fault.
enum class fp_fault { invalid, denormal, divide_by_zero, overflow, underflow, inexact, stack };

namespace os {

// Start-up, before anything else: the program takes over what the parent process left. A
// broken pipe or a file-size limit must come back as a write error that gets its report,
// not end the process unseen. Programs the program starts get back what it was given.
// (Nothing to take over on Windows, where these conditions are errors of the call.)
void take_over_signals();

// Installs a handler for the processor's floating-point faults (a signal on POSIX, a
// structured exception on Windows), and makes sure their delivery is not held back. For a
// trapped invalid operation, division by zero, overflow (or another floating-point cause)
// it resets the unit and calls `on_fault`, which must not return. Integer arithmetic
// faults and every other exception keep the system's default handling.
void install_fp_fault_handler(void (*on_fault)(fp_fault));

// Calls body(context) and returns true when it returns, or false as soon as
// abandon_to_recovery() is called on this thread while it runs, from the handler of a trapped
// floating-point fault too. What body left half done is abandoned: nothing between the two
// may have a destructor to run. The signal mask is put back as it was. Calls may nest; each
// abandons to the innermost.
bool run_recoverable(void (*body)(void*), void* context);
[[noreturn]] void abandon_to_recovery();

}  // namespace os
