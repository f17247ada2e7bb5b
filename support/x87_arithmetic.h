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
// precision and the traps. The same idiom runs in software (support/soft_core/soft_ext.h),
// which the program uses on a processor without that unit or when built with
// PRINCIPAL03_SOFT_CORE.

#ifndef PRINCIPAL03_SOFT_CORE
#if defined(__x86_64__) || defined(__i386__)
#define PRINCIPAL03_SOFT_CORE 0
#else
#define PRINCIPAL03_SOFT_CORE 1
#endif
#endif

#include "support/soft_core/soft_ext.h"

// The arithmetic the core routines are instantiated with: the operand type `ext`, the store
// of an expression's value into a double variable, the wait that delivers a pending fault,
// and the real power q ** 2.0 of the residuals.

// The model in software, on any processor.
struct soft_arithmetic {
    using ext = soft_core::ext;
    static double store(const ext& value) { return soft_core::store(value); }
    static void fp_wait() { soft_core::fp_wait(); }
    static ext power_real_two(const ext& q) { return soft_core::power_real_two(q); }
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
};

#endif

// The program's own: the x87 unit where there is one (unless built with the software core),
// and its idiom under short names for code outside the core routines.
#if PRINCIPAL03_SOFT_CORE
using machine_arithmetic = soft_arithmetic;
using soft_core::fp_wait;
using soft_core::store;  // the very functions that argument lookup finds for soft_core::ext
#else
using machine_arithmetic = x87_arithmetic;
inline double store(long double value) { return x87_arithmetic::store(value); }
inline void fp_wait() { x87_arithmetic::fp_wait(); }
#endif
using ext = machine_arithmetic::ext;

// The exception flags of plain double arithmetic (the SSE unit, or the processor's own
// double arithmetic), for a stretch of it that must show whether any result left the normal
// range: clear them before, read them after, and put back what they were.
#if defined(__x86_64__)
// The SSE unit's flags of invalid operation, zero divide, overflow and underflow.
inline constexpr unsigned out_of_range_flags = 0x1D;

// The SSE unit's control and status word, as it stands.
inline unsigned sse_status() {
    unsigned csr;
    asm volatile("stmxcsr %0" : "=m"(csr)::"memory");
    return csr;
}

// Loads `csr` with the out-of-range flags cleared.
inline void clear_out_of_range_flags(unsigned csr) {
    csr &= ~out_of_range_flags;
    asm volatile("ldmxcsr %0" ::"m"(csr) : "memory");
}

struct double_flags_saved {
    unsigned csr;
};
inline double_flags_saved clear_double_flags() {
    const unsigned csr = sse_status();
    const unsigned cleared = csr & ~0x3Fu;
    asm volatile("ldmxcsr %0" ::"m"(cleared) : "memory");
    return {csr};
}
// Invalid operation, zero divide, overflow or underflow raised since the clearing.
inline bool double_flags_out_of_range() { return (sse_status() & out_of_range_flags) != 0; }
inline void restore_double_flags(double_flags_saved saved) {
    asm volatile("ldmxcsr %0" ::"m"(saved.csr) : "memory");
}
#elif defined(__aarch64__)
struct double_flags_saved {
    unsigned long fpsr;
};
inline double_flags_saved clear_double_flags() {
    unsigned long fpsr;
    asm volatile("mrs %0, fpsr" : "=r"(fpsr)::"memory");
    asm volatile("msr fpsr, %0" ::"r"(fpsr & ~0x9Ful) : "memory");
    return {fpsr};
}
// Invalid operation, division by zero, overflow or underflow raised since the clearing.
inline bool double_flags_out_of_range() {
    unsigned long fpsr;
    asm volatile("mrs %0, fpsr" : "=r"(fpsr)::"memory");
    return (fpsr & 0xFul) != 0;
}
inline void restore_double_flags(double_flags_saved saved) {
    asm volatile("msr fpsr, %0" ::"r"(saved.fpsr) : "memory");
}
#elif defined(__wasm__)
// WebAssembly's double arithmetic keeps no exception flags: no stretch of it can be shown to
// have stayed within the normal range, so the core arithmetic does all the work.
struct double_flags_saved {};
inline double_flags_saved clear_double_flags() { return {}; }
inline bool double_flags_out_of_range() { return true; }
inline void restore_double_flags(double_flags_saved) {}
#else
#include <cfenv>
struct double_flags_saved {
    std::fexcept_t flags;
};
inline double_flags_saved clear_double_flags() {
    double_flags_saved saved;
    std::fegetexceptflag(&saved.flags, FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return saved;
}
inline bool double_flags_out_of_range() {
    return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0;
}
inline void restore_double_flags(double_flags_saved saved) {
    std::fesetexceptflag(&saved.flags, FE_ALL_EXCEPT);
}
#endif
