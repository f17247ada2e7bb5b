#pragma once
// The floating-point environment of the numerical core: the x87 unit's control word, and
// the handler that turns a floating-point fault into its report.

// 53-bit precision, round to nearest; invalid operation, division by zero and
// overflow trapped; denormal operand, underflow and inexact masked.
inline constexpr unsigned short core_control_word = 0x0272;

// Sets the control word above with pending flags cleared, and installs the handler
// that turns a trapped fault into its arithmetic failure report. The software core has no
// control word and raises no trap (it reports a fault at the operation); it still installs
// the handler, which takes a floating-point signal sent by a process as a request to stop.
void set_up_floating_point();

// Loads the core control word, with the flags of the exceptions it traps cleared, so that
// none is pending (no handler; nothing to do for the software core).
void load_core_control_word();
