#pragma once
// Failure reports: the one way a run ends after something went wrong. The layers that meet a
// failure hand it over here, and the thread's end of run takes it from there.

#include <cstddef>
#include <string_view>

#include "failures/failure_catalogue.h"
#include "os/signals.h"

// How a run ended in failure: the catalogue name, the kind its report carries, the file a
// file failure names and the math routine an arithmetic error names.
struct failure_outcome {
    failure name = failure::none;
    operation_kind kind = operation_kind::none;
    std::string_view file_name;
    std::string_view routine_name;
};

// The end of a run after a failure. The program's own (the default on every thread,
// end_program_run in program_end.h) writes the report and ends the process; an embedding
// that runs many cases in one process sets its own on the thread that runs them, which hands
// the outcome back to its caller (by a jump or an exception) and must not return. The hook
// may be entered from the handler of a trapped floating-point fault.
using end_of_run_hook = void (*)(const failure_outcome&);
// Sets this thread's hook; nullptr puts back the program's own.
void set_end_of_run_hook(end_of_run_hook hook);
// This thread's hook as set; nullptr for the program's own.
end_of_run_hook current_end_of_run_hook();

// Hands the failure to this thread's end-of-run hook. Never returns to its caller.
//
// A file failure names the operation that failed (the write failures are written during the
// run and while closing) and its file.
[[noreturn]] void report_failure(failure name, operation_kind kind, std::string_view file_name);
// Memory and arithmetic failures, with the kind of their catalogue entry and no file.
[[noreturn]] void report_failure(failure name);

// A trapped fault of the floating-point unit.
[[noreturn]] void report_arithmetic_fault(fp_fault cause);
// An error a math routine hands over (one of the math_ names), with the routine's display
// name. Underflow and partial loss are not reported: those calls return and the routine's
// result stands.
void report_arithmetic_fault(failure error, std::string_view routine_name);
