#pragma once
// The program's own end of a run after a failure, and its hand-over with the exit-time
// closing of the files: a failure met while that closing runs must not end the run a second
// time, and hands control back to the closing instead.

#include "failures/failure_report.h"

// The program's end of a run: writes the two-line report of the failure on standard error
// and ends the run with status 1 through the normal exit, which still closes the open file
// connections. While the exit-time closing runs, it hands control back to that closing (by
// throwing closing_abandoned) instead of ending the run a second time.
[[noreturn]] void end_program_run(const failure_outcome& outcome);
// The two-line report alone (failure_text.h), on standard error.
void write_failure_report(const failure_outcome& outcome);

// Thrown by the program's end of a run while the exit-time closing is in progress; the
// closing catches it and abandons the connections it has not closed yet.
struct closing_abandoned {};

// Set once by the exit-time closing, never cleared.
void set_exit_in_progress();
bool exit_in_progress();
