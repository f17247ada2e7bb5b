#pragma once
// The core's arithmetic on the x87 unit, under the control word set at start-up (its
// precision and its traps), as a policy the core routines are instantiated with
// (machine_arithmetic.h describes the model and the members every such policy has), and
// the declaration of the unit's power routine. Only on x86.

#include "numbers/power_route_bounds.h"

#if defined(__x86_64__) || defined(__i386__)

// The power term of the x87 unit's route (x87_power.cpp).
long double x87_power_real_two(long double q);

// The unit's control and status words, as the start-up, the power routine and the lanes'
// power route load and read them.
namespace x87_words {
// 64-bit precision, round to nearest, every exception masked: the power route's own
// working environment.
inline constexpr unsigned short power_control = 0x037F;
// The status word's flags of the three exceptions the core's word traps: invalid, zero
// divide, overflow.
inline constexpr unsigned short trapped_flags = 0x0D;
// Loads a control word with every flag cleared first.
inline void load_clearing_flags(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}
// Loads a control word over the flags as they stand. Only for a word under which none of
// the flags that may be set is unmasked: a set flag that the new word unmasks would fault
// at the next instruction.
inline void load_keeping_flags(unsigned short word) {
    asm volatile("fldcw %0" : : "m"(word) : "memory");
}
}  // namespace x87_words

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
