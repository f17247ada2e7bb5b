#pragma once
// Failure reports: the one way a run ends after something went wrong.

#include <string_view>

// The operation that failed; decides the text after the failure number and whether
// a file name follows it.
enum class operation_kind { disconnect, write, connect, read, arithmetic, none };

// Writes the two-line report on standard error and ends the run with status 1 through
// the normal exit, which still closes the open file connections. While the exit-time
// closing runs, it hands control back to that closing (by throwing closing_abandoned)
// instead of ending the run a second time. Never returns to its caller.
[[noreturn]] void report_failure(int number, operation_kind kind, std::string_view file_name,
                                 std::string_view message);

// For the file and memory failures: the fixed message of each number.
[[noreturn]] void report_failure(int number, operation_kind kind, std::string_view file_name);

// Causes of a trapped floating-point fault.
enum class fp_fault { invalid, denormal, divide_by_zero, overflow, underflow, inexact, stack };

// Error types a math routine hands over, with its display name.
enum class math_error { domain, singularity, overflow, underflow, total_loss, partial_loss };

[[noreturn]] void report_arithmetic_fault(fp_fault cause);
// Underflow and partial loss are not reported: those calls return and the routine's
// result stands.
void report_arithmetic_fault(math_error error, std::string_view routine_name);

// Thrown by report_failure while the exit-time closing is in progress; the closing
// catches it and abandons the connections it has not closed yet.
struct closing_abandoned {};

// Set once by the exit-time closing, never cleared.
void set_exit_in_progress();
bool exit_in_progress();

// The fixed message of a file, data or memory failure number (empty for an unknown one).
std::string_view failure_message(int number);
