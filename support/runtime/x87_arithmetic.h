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
// precision and the traps. The same idiom runs in software (support/runtime/soft_ext.h),
// which the program uses on a processor without that unit or when built with
// PRINCIPAL03_SOFT_CORE.

#ifndef PRINCIPAL03_SOFT_CORE
#if defined(__x86_64__) || defined(__i386__)
#define PRINCIPAL03_SOFT_CORE 0
#else
#define PRINCIPAL03_SOFT_CORE 1
#endif
#endif

#include <cfloat>
#include <cmath>

#include "support/runtime/power_filter.h"
#include "support/runtime/soft_ext.h"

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

// Stretches of plain double arithmetic that stand in for the core arithmetic (the sweeps and
// the residuals in double arithmetic) must show whether any result left the normal range:
// each of double arithmetic's operations rounds as the model does whenever its result is
// zero or within the normal range. Two policies show it, each with the same members: the
// four operations, begin() before the stretch (its operands pass through it) and within()
// after it (given every result, so that none is formed after the verdict).
//
// double_range_checks, on every processor: each result checked as it is formed. A sum or
// difference of doubles that is zero or below the normal range is exact, so a finite one
// stands; a product or quotient must lie strictly above the smallest normal (one rounded up
// to it may come from a value the model keeps just below it) and within the largest, or be
// an exact zero, from a zero factor or numerator. Infinities and NaNs fail every check.
class double_range_checks {
  public:
    template <class... Operands>
    void begin(Operands&...) {}
    double add(double a, double b) { return finite(a + b); }
    double subtract(double a, double b) { return finite(a - b); }
    double multiply(double a, double b) {
        const double r = a * b;
        within_ &= normal(r) | ((r == 0) & ((a == 0) | (b == 0)));
        return r;
    }
    double divide(double a, double b) {
        const double r = a / b;
        within_ &= normal(r) | ((r == 0) & (a == 0) & (b != 0));
        return r;
    }
    template <class... Results>
    bool within(const Results&...) const {
        return within_;
    }

  private:
    double finite(double r) {
        within_ &= std::fabs(r) <= DBL_MAX;
        return r;
    }
    static bool normal(double r) {
        const double m = std::fabs(r);
        return (m > DBL_MIN) & (m <= DBL_MAX);
    }
    bool within_ = true;
};

// double_flags, where the processor keeps exception flags for its double arithmetic (the
// SSE unit's MXCSR, aarch64's FPSR): the operations run plain and the flags of invalid
// operation, division by zero, overflow and underflow, cleared by begin() and read by
// within(), show any result that left the range (underflow only where a tiny result is
// inexact, the one case that differs). The flags are left clear. The operands and results
// pass through empty asm statements, which stay in order with the flag accesses as volatile
// asm statements do, and so order the operations between them.
#if defined(__x86_64__) || defined(__aarch64__)
#define PRINCIPAL03_DOUBLE_FLAGS 1
#if defined(__x86_64__)
#define PRINCIPAL03_DOUBLE_REGISTER "x"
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

struct double_flags_access {
    static unsigned read() { return sse_status(); }
    static bool out_of_range(unsigned status) { return (status & out_of_range_flags) != 0; }
    static void clear(unsigned status) { clear_out_of_range_flags(status); }
};
#else
#define PRINCIPAL03_DOUBLE_REGISTER "w"
struct double_flags_access {
    static unsigned long read() {
        unsigned long fpsr;
        asm volatile("mrs %0, fpsr" : "=r"(fpsr)::"memory");
        return fpsr;
    }
    // IOC, DZC, OFC and UFC.
    static bool out_of_range(unsigned long fpsr) { return (fpsr & 0xFul) != 0; }
    static void clear(unsigned long fpsr) {
        asm volatile("msr fpsr, %0" ::"r"(fpsr & ~0xFul) : "memory");
    }
};
#endif

// The operands and results pass through one asm statement each (the register allocator
// does best with one), for the counts the shortcuts use.
#define PRINCIPAL03_R PRINCIPAL03_DOUBLE_REGISTER
class double_flags {
  public:
    // Clears the flags (only where one is set: writing the register costs more than reading
    // it), then lets the operands through.
    void begin(double& a, double& b, double& c, double& d) {
        clear();
        asm volatile("" : "+" PRINCIPAL03_R(a), "+" PRINCIPAL03_R(b), "+" PRINCIPAL03_R(c),
                          "+" PRINCIPAL03_R(d));
    }
    void begin(double& a, double& b, double& c, double& d, double& e, double& f) {
        clear();
        asm volatile("" : "+" PRINCIPAL03_R(a), "+" PRINCIPAL03_R(b), "+" PRINCIPAL03_R(c),
                          "+" PRINCIPAL03_R(d), "+" PRINCIPAL03_R(e), "+" PRINCIPAL03_R(f));
    }
    double add(double a, double b) { return a + b; }
    double subtract(double a, double b) { return a - b; }
    double multiply(double a, double b) { return a * b; }
    double divide(double a, double b) { return a / b; }
    // Reads the flags after every result given; clears them where one is set.
    bool within(double a, double b) const {
        asm volatile("" ::PRINCIPAL03_R(a), PRINCIPAL03_R(b));
        return verdict();
    }
    bool within(double a, double b, double c, double d) const {
        asm volatile("" ::PRINCIPAL03_R(a), PRINCIPAL03_R(b), PRINCIPAL03_R(c), PRINCIPAL03_R(d));
        return verdict();
    }
    bool within(double a, double b, double c, double d, double e, double f, double g, double h,
                double i) const {
        asm volatile("" ::PRINCIPAL03_R(a), PRINCIPAL03_R(b), PRINCIPAL03_R(c), PRINCIPAL03_R(d),
                     PRINCIPAL03_R(e), PRINCIPAL03_R(f), PRINCIPAL03_R(g), PRINCIPAL03_R(h),
                     PRINCIPAL03_R(i));
        return verdict();
    }

  private:
    static void clear() {
        const auto status = double_flags_access::read();
        if (double_flags_access::out_of_range(status)) double_flags_access::clear(status);
    }
    static bool verdict() {
        const auto status = double_flags_access::read();
        if (!double_flags_access::out_of_range(status)) return true;
        double_flags_access::clear(status);
        return false;
    }
};
#undef PRINCIPAL03_R

// This processor's way.
using target_double_checks = double_flags;
#else
#define PRINCIPAL03_DOUBLE_FLAGS 0
// A processor whose double arithmetic keeps no flags (WebAssembly), or one not known here.
using target_double_checks = double_range_checks;
#endif
