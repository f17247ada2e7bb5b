#pragma once
// The arithmetic model of the numerical core, and the build's choice of the arithmetic that
// gives it. Every operation rounds its result to a 53-bit significand while keeping the
// 15-bit exponent of the extended format. A value is brought to double range only when it
// is stored into a double variable: that store is where overflow is detected and where a
// subnormal result gets its second rounding.
//
// Core code therefore computes on `ext` operands and writes every double variable
// through store(), never with plain double arithmetic (which would have neither the wide
// exponent nor the traps).
//
// On x86-64 the x87 unit is the model (x87_arithmetic.h): its control word (set at
// start-up) gives the precision and the traps. The same idiom runs in software
// (soft_arithmetic.h, numbers/soft_ext.h), which the program uses on a processor without
// that unit or when built with PRINCIPAL03_SOFT_CORE.
//
// Each arithmetic the core routines are instantiated with has the operand type `ext`, the
// store of an expression's value into a double variable, the wait that delivers a pending
// fault, and the real power q ** 2.0 of the residuals with the accuracy of its route.

// The build chooses (CMakeLists.txt: always the software core on a processor without the
// x87 unit); the choice is made there alone.
#ifndef PRINCIPAL03_SOFT_CORE
#error "PRINCIPAL03_SOFT_CORE is defined by the build"
#endif

#include "numbers/soft_arithmetic.h"
#include "numbers/soft_ext.h"
#include "numbers/x87_arithmetic.h"

// The program's own: the x87 unit where there is one (unless built with the software core).
#if PRINCIPAL03_SOFT_CORE
using machine_arithmetic = soft_arithmetic;
#else
using machine_arithmetic = x87_arithmetic;
#endif

// The machine arithmetic's idiom under short names, for code outside the core routines. The
// software idiom's own functions are named here, so that a call on its `ext` finds one
// function whether it is looked up here or in its namespace.
using ext = machine_arithmetic::ext;
#if PRINCIPAL03_SOFT_CORE
using soft_core::fp_wait;
using soft_core::store;
#else
inline double store(const ext& value) { return machine_arithmetic::store(value); }
inline void fp_wait() { machine_arithmetic::fp_wait(); }
#endif

// The real power q ** 2.0 of the machine arithmetic: on the x87 unit, 2 raised to
// 2*log2|q| with a 64-bit significand, by the logarithm / round / exponential-minus-one /
// scale route (x87_power_real_two); in software, the same route correctly rounded at each
// step. +0 for q = 0. A square beyond the double range ends the run with the power overflow
// report; one below the normal range is the subnormal or zero double it underflows to.
inline ext power_real_two(const ext& q) { return machine_arithmetic::power_real_two(q); }
