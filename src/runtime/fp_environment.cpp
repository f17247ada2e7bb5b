#include "runtime/fp_environment.h"

#include "failures/failure_report.h"
#include "numbers/x87_arithmetic.h"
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

// All six exception flags, in the bits of their masks in the control word.
constexpr unsigned short exception_flags = 0x3F;

void on_fp_fault(fp_fault cause) {
    load_core_control_word();
    report_arithmetic_fault(cause);
}

}  // namespace

// Called around every run and block of runs, so only what is needed is done: the status
// and control words are read first (neither read waits for or raises anything). The flags
// are cleared only where one is set that the word in place or the core's traps (the one
// would fault at the loading, the other at the next operation); the masked flags that the
// arithmetic sets all the time (precision, underflow, denormal) may stay, since nothing
// faults or decides anything on them. The word is loaded only where it differs.
void load_core_control_word() {
    unsigned short status, word;
    asm volatile("fnstsw %0" : "=am"(status));
    asm volatile("fnstcw %0" : "=m"(word));
    const unsigned short pending = status & ~word & exception_flags;
    if (pending != 0 || (status & x87_words::trapped_flags) != 0) {
        x87_words::load_clearing_flags(core_control_word);
    } else if (word != core_control_word) {
        x87_words::load_keeping_flags(core_control_word);
    }
}

void set_up_floating_point() {
    load_core_control_word();
    os::install_fp_fault_handler(on_fp_fault);
}

#endif
