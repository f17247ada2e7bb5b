#pragma once
// Failure reports: the one way a run ends after something went wrong.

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

// The end of a run after a failure. The program's own (the default on every thread) writes
// the report and ends the process; an embedding that runs many cases in one process sets
// its own on the thread that runs them, which hands the outcome back to its caller (by a
// jump or an exception) and must not return. The hook may be entered from the handler of a
// trapped floating-point fault.
using end_of_run_hook = void (*)(const failure_outcome&);
// Sets this thread's hook; nullptr puts back the program's own.
void set_end_of_run_hook(end_of_run_hook hook);
// This thread's hook as set; nullptr for the program's own.
end_of_run_hook current_end_of_run_hook();

// The program's end of a run: writes the two-line report of the failure on standard error
// and ends the run with status 1 through the normal exit, which still closes the open file
// connections. While the exit-time closing runs, it hands control back to that closing (by
// throwing closing_abandoned) instead of ending the run a second time.
[[noreturn]] void end_program_run(const failure_outcome& outcome);
// The two-line report alone, on standard error.
void write_failure_report(const failure_outcome& outcome);
// The same bytes into out, at most capacity of them; returns their whole size. Takes no
// heap, so a fault's report can be formed where it is caught.
std::size_t failure_report_text(const failure_outcome& outcome, char* out, std::size_t capacity);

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

// Thrown by report_failure while the exit-time closing is in progress; the closing
// catches it and abandons the connections it has not closed yet.
struct closing_abandoned {};

// Set once by the exit-time closing, never cleared.
void set_exit_in_progress();
bool exit_in_progress();
