#pragma once
// The process's standard streams: bound at start-up, and standard error written raw.

#include <string_view>

namespace os {

// Makes sure descriptors 0, 1 and 2 are open (on the null device, or a stand-in for it,
// where the parent left one closed), so that no file the program opens later can take the
// place of standard error and receive a failure report. Returns which of them were closed:
// bit d for descriptor d.
unsigned bind_standard_streams();

// Writes bytes to the process's standard error, unbuffered and untranslated. The
// result is ignored: a report that cannot be written is lost.
void write_standard_error(std::string_view bytes);

}  // namespace os
