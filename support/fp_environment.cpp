#include "support/fp_environment.h"

#include "support/failure_report.h"
#include "support/os/signals.h"

namespace {

// 64-bit precision, round to nearest, every exception masked: the power routine's
// own working environment.
constexpr unsigned short power_control_word = 0x037F;

void load_control_word(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

void on_fp_fault(fp_fault cause) {
    load_core_control_word();
    report_arithmetic_fault(cause);
}

}  // namespace

void load_core_control_word() { load_control_word(core_control_word); }

void set_up_floating_point() {
    load_core_control_word();
    os::install_fp_fault_handler(on_fp_fault);
}

ext power_real_two(ext q) {
    // A fault pending from forming q (a division by zero, say) belongs to the caller's
    // arithmetic and is delivered before the routine changes the environment.
    fp_wait();
    if (q == 0) return 0;

    unsigned short saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    load_control_word(power_control_word);

    const ext magnitude = q < 0 ? -q : q;
    ext t;  // 2 * log2 |q|, rounded once to 64 bits
    asm volatile("fyl2x" : "=t"(t) : "0"(magnitude), "u"(ext(2)) : "st(1)");
    ext n;
    asm volatile("frndint" : "=t"(n) : "0"(t));
    const ext g = t - n;
    ext power_of_fraction;  // 2^|g| - 1
    asm volatile("f2xm1" : "=t"(power_of_fraction) : "0"(g < 0 ? -g : g));
    ext scaled = power_of_fraction + 1;
    if (g < 0) scaled = 1 / scaled;
    ext p;
    asm volatile("fscale" : "=t"(p) : "0"(scaled), "u"(n));

    // Judge the square as a double.
    double as_double;
    unsigned short status;
    asm volatile("fnclex\n\tfstl %0\n\tfnstsw %1" : "=m"(as_double), "=am"(status) : "t"(p));
    const bool overflow = (status & 0x08) != 0;
    const bool below_normal = as_double < 2.2250738585072014e-308;

    load_control_word(saved);
    if (overflow) report_arithmetic_fault(math_error::overflow, "**");
    if (below_normal) {
        report_arithmetic_fault(math_error::underflow, "**");  // ignored: the result stands
        return as_double;
    }
    return p;
}
