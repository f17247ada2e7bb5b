#pragma once

namespace os {

// Makes sure descriptors 0, 1 and 2 are open (on the null device, or a stand-in for it,
// where the parent left one closed), so that no file the program opens later can take the
// place of standard error and receive a failure report.
void bind_standard_streams();

}  // namespace os
