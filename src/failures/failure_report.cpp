/*
 * Ends a run on a named failure: each report becomes a failure_outcome passed to end_run, which
 * offers it to the calling thread's hook before end_program_run.
 */
#include "failures/failure_report.h"

#include "failures/program_end.h"

namespace {

thread_local constinit end_of_run_hook this_thread_hook = nullptr;

[[noreturn]] void end_run(const failure_outcome& outcome) {
    // A hook that returns does not keep the run alive, as the next call still ends it.
    if (this_thread_hook != nullptr) this_thread_hook(outcome);
    end_program_run(outcome);
}

}  // namespace

// Replaces the calling thread's hook only; to restore the old one later, read it first.
void set_end_of_run_hook(end_of_run_hook hook) { this_thread_hook = hook; }
end_of_run_hook current_end_of_run_hook() { return this_thread_hook; }

void report_failure(failure name, operation_kind kind, std::string_view file_name) {
    end_run({name, kind, file_name, {}});
}

// The catalogue gives write failures the write kind, so one met on closing needs the overload
// above.
void report_failure(failure name) { end_run({name, entry_of(name).kind, {}, {}}); }

void report_arithmetic_fault(fp_fault cause) {
    // The cases need no break because report_failure never returns; only stack reaches the report
    // after the switch.
    switch (cause) {
        case fp_fault::invalid:
            report_failure(failure::fp_invalid);
        case fp_fault::denormal:
            report_failure(failure::fp_denormal);
        case fp_fault::divide_by_zero:
            report_failure(failure::fp_divide_by_zero);
        case fp_fault::overflow:
            report_failure(failure::fp_overflow);
        case fp_fault::underflow:
            report_failure(failure::fp_underflow);
        case fp_fault::inexact:
            report_failure(failure::fp_inexact);
        case fp_fault::stack:
            break;
    }
    report_failure(failure::fp_stack_overflow);
}

void report_arithmetic_fault(failure error, std::string_view routine_name) {
    // For math_underflow and math_partial_loss control goes back to the caller.
    if (!entry_of(error).reported) return;
    end_run({error, operation_kind::arithmetic, {}, routine_name});
}
