#include "os/process.h"

// WebAssembly has no processes: no command can be started, as on a machine without a
// command interpreter.
namespace os {

std::optional<std::int32_t> run_and_wait(const char*) { return std::nullopt; }

}  // namespace os
