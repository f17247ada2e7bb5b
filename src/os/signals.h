#pragma once
// Delivery of trapped floating-point faults to the program's handler.

// Causes of a trapped floating-point fault.
enum class fp_fault { invalid, denormal, divide_by_zero, overflow, underflow, inexact, stack };

namespace os {

// Installs a handler for the processor's floating-point faults (a signal on POSIX, a
// structured exception on Windows), and makes sure their delivery is not held back. For a
// trapped invalid operation, division by zero, overflow (or another floating-point cause)
// it resets the unit and calls `on_fault`, which must not return. Integer arithmetic
// faults and every other exception keep the system's default handling. A floating-point
// signal sent by a process is a request to stop (os/stop_requests.h) and leaves the
// handler in place.
void install_fp_fault_handler(void (*on_fault)(fp_fault));

}  // namespace os
