#pragma once
// Failure reports: the one way a run ends after something went wrong.

#include <string_view>

#include "support/failure_catalogue.h"
#include "support/os/signals.h"

// Writes the two-line report of the failure on standard error and ends the run with status 1
// through the normal exit, which still closes the open file connections. While the exit-time
// closing runs, it hands control back to that closing (by throwing closing_abandoned)
// instead of ending the run a second time. Never returns to its caller.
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
