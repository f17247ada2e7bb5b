#pragma once
// The arithmetic model of the numerical core. Every operation rounds its result to a 53-bit
// significand while keeping the 15-bit exponent of the extended format. A value is brought
// to double range only when it is stored into a double variable: that store is where
// overflow is detected and where a subnormal result gets its second rounding.
//
// Core code therefore computes on `ext` operands and writes every double variable
// through store(), never with plain double arithmetic (which would have neither the wide
// exponent nor the traps).
//
// On x86-64 the x87 unit is the model: its control word (set at start-up) gives the
// precision and the traps. The same idiom runs in software (numbers/soft_ext.h),
// which the program uses on a processor without that unit or when built with
// PRINCIPAL03_SOFT_CORE.

// The build chooses (CMakeLists.txt: always the software core on a processor without the
// x87 unit); the choice is made there alone.
#ifndef PRINCIPAL03_SOFT_CORE
#error "PRINCIPAL03_SOFT_CORE is defined by the build"
#endif

#include "numbers/power_filter.h"
#include "numbers/soft_ext.h"

// The arithmetic the core routines are instantiated with: the operand type `ext`, the store
// of an expression's value into a double variable, the wait that delivers a pending fault,
// and the real power q ** 2.0 of the residuals with the accuracy of its route.

// The model in software, on any processor.
struct soft_arithmetic {
    using ext = soft_core::ext;
    static double store(const ext& value) { return soft_core::store(value); }
    static void fp_wait() { soft_core::fp_wait(); }
    static ext power_real_two(const ext& q) { return soft_core::power_real_two(q); }
    // The accuracy of that power term, for the power filter.
    using power_route = soft_power_route;
};

#if defined(__x86_64__) || defined(__i386__)

// The power term of the x87 unit's route (fp_environment.cpp).
long double x87_power_real_two(long double q);

// The model on the x87 unit, under the control word set at start-up.
struct x87_arithmetic {
    using ext = long double;
    // Rounds an expression's value to double and stores it, then waits for the unit so
    // that a fault raised by the store (overflow) is delivered here, before the value can
    // be used or written anywhere.
    static double store(ext value) {
        double stored;
        asm volatile("fstpl %0\n\tfwait" : "=m"(stored) : "t"(value) : "st");
        return stored;
    }
    // Delivers any floating-point fault still pending in the unit.
    static void fp_wait() { asm volatile("fwait" ::: "memory"); }
    static ext power_real_two(ext q) { return x87_power_real_two(q); }
    using power_route = x87_power_route;
};

#endif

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
