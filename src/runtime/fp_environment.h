#pragma once
// The floating-point environment of the numerical core and its one math routine.

#include "numbers/x87_arithmetic.h"

// 53-bit precision, round to nearest; invalid operation, division by zero and
// overflow trapped; denormal operand, underflow and inexact masked.
inline constexpr unsigned short core_control_word = 0x0272;

// Sets the control word above with pending flags cleared, and installs the handler
// that turns a trapped fault into its arithmetic failure report. The software core has no
// control word and raises no trap (it reports a fault at the operation); it still installs
// the handler, which takes a floating-point signal sent by a process as a request to stop.
void set_up_floating_point();

// Loads the core control word with pending flags cleared (no handler; nothing to do for
// the software core).
void load_core_control_word();

// The real power q ** 2.0 of the machine arithmetic: on the x87 unit, 2 raised to
// 2*log2|q| with a 64-bit significand, by the logarithm / round / exponential-minus-one /
// scale route (x87_power_real_two); in software, the same route correctly rounded at each
// step. +0 for q = 0. A square beyond the double range ends the run with the power overflow
// report; one below the normal range is the subnormal or zero double it underflows to.
inline ext power_real_two(const ext& q) { return machine_arithmetic::power_real_two(q); }
