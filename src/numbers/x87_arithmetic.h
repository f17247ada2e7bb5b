#pragma once
// The core's arithmetic on the x87 unit, under the control word set at start-up (its
// precision and its traps), as a policy the core routines are instantiated with
// (machine_arithmetic.h describes the model and the members every such policy has), and
// the declaration of the unit's power routine. Only on x86.

#include "numbers/power_route_bounds.h"

#if defined(__x86_64__) || defined(__i386__)

// The power term of the x87 unit's route (x87_power.cpp).
long double x87_power_real_two(long double q);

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
    // The accuracy of that power term, for the power filter.
    using power_route = x87_power_route;
};

#endif
