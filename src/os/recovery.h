#pragma once
// A recovery point that a run abandoned half-way jumps back to.

namespace os {

// Calls body(context) and returns true when it returns, or false as soon as
// abandon_to_recovery() is called on this thread while it runs, from the handler of a trapped
// floating-point fault too. What body left half done is abandoned: nothing between the two
// may have a destructor to run. The signal mask is put back as it was. Calls may nest; each
// abandons to the innermost.
bool run_recoverable(void (*body)(void*), void* context);
[[noreturn]] void abandon_to_recovery();

}  // namespace os
