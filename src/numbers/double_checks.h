#pragma once
// Stretches of plain double arithmetic that stand in for the core arithmetic, and how each
// shows that it may: begin() before the stretch, within(results...) after it, the one helper
// that reads the verdict after these values. The residuals, the correction solve's sweeps
// and the sweeps by reciprocals all use it.

#include <cfloat>
#include <cmath>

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
