#include "os/process.h"

// WebAssembly has no processes: no command can be started, as on a machine without a
// command interpreter.
namespace os {

std::optional<std::int32_t> run_and_wait(const char*) { return std::nullopt; }

// No fork: nothing to put right.
bool call_around_fork(void (*)(), void (*)(), void (*)()) { return true; }

}  // namespace os
