#pragma once
// The program's answers on standard output (--help, --version, --check). A write that
// fails is told on standard error, as the standard tools tell it, and the process then
// ends with a failure status.

#include <string_view>

// The parent left standard output closed: every answer written there fails.
void standard_output_closed();
void write_output(std::string_view text);
// Hands what is buffered to the system; false once any write has failed.
bool flush_output();
// Flushes and ends the process with `status`, or with 1 and the message
// "principal03: write error: <reason>" when some write failed.
[[noreturn]] void end_output(int status);
// For a process that ends otherwise (a failure report): tells a failed write at the exit.
void tell_output_failure_at_exit();
