#include "runtime/fp_environment.h"

#include "failures/failure_report.h"
#include "os/signals.h"

#if PRINCIPAL03_SOFT_CORE

namespace {

// The software core raises no trap; the handler is there for a floating-point signal that a
// process sends, which asks the run to stop, as it does on the x87 unit.
void on_fp_fault(fp_fault cause) { report_arithmetic_fault(cause); }

}  // namespace

void load_core_control_word() {}

void set_up_floating_point() { os::install_fp_fault_handler(on_fp_fault); }

#else

namespace {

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

#endif
