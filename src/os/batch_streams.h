#pragma once
// What a process that serves many requests on its standard streams needs of the system
// beyond plain reads and writes: the streams' handles, whether one is a terminal, a wait
// for input that a stop request can cut short, a read that leaves the position alone, and
// keeping asynchronous signals off the threads that do the work.

#include <cstdint>
#include <string>

#include "os/files.h"

namespace os {

// Descriptor 0, 1 or 2 (standard input, output, error) as a handle.
file_handle standard_handle(int which);

bool is_terminal(file_handle handle);

enum class wait_outcome { ready, timed_out, failed };

// Waits up to `milliseconds` for the handle to have input (or its end) to read. A handle
// the system cannot wait on is ready at once, and the read waits.
wait_outcome wait_for_input(file_handle handle, int milliseconds);

// Reads up to `size` bytes at `offset` without moving the handle's position; an error
// (sys_error::invalid_parameter on Windows, which has no such read for every handle) when
// the system cannot.
transfer_result read_at(file_handle handle, std::uint64_t offset, unsigned char* bytes,
                        std::size_t size);

// For a thread of workers: the asynchronous signals (stop requests among them) are held
// back from it, so that they reach the thread that acts on them, and a wait there is the
// one they cut short. Faults of the thread's own instructions still reach it.
void keep_signals_off_this_thread();

// The system's own words for the failure of the last call on this thread (for a failure
// that comes back as sys_error::generic, which says nothing closer).
std::string last_error_text();

// Ends the process as a broken pipe ends a program that writes into it, quietly.
[[noreturn]] void end_by_broken_pipe();

}  // namespace os
