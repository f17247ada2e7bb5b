#include <cstdlib>

#include "os/process.h"

// WebAssembly has no processes: the environment is the one the host gave the module, and
// no command can be started, as on a machine without a command interpreter.
namespace os {

std::optional<std::string_view> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

std::optional<std::int32_t> run_and_wait(const char*) { return std::nullopt; }

}  // namespace os
