#pragma once
// The take-over at start-up of the signals that decide how a failure surfaces or that ask
// the run to stop.

namespace os {

// Start-up, before anything else: the program takes over what the parent process left. A
// broken pipe or a file-size limit must come back as a write error that gets its report,
// not end the process unseen. A signal that asks the process to stop (an interrupt, a
// hang-up, a termination request, an alarm, a user signal, a CPU-time limit, and a
// floating-point signal that some process sent rather than an instruction raised) only
// records the request, when its action was the default one: the run writes out its
// completed lines and then ends by that signal (os/stop_requests.h). A signal the parent
// ignored stays ignored. Programs the program starts get back what it was given.
// (Nothing to take over on Windows, where these conditions are errors of the call and a
// console interrupt keeps the system's action.)
void take_over_signals();

}  // namespace os
