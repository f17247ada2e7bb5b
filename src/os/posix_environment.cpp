#include <cstdlib>

#include "os/process.h"

// The environment on POSIX and in WebAssembly, where it is the one the host gave the module.
namespace os {

std::optional<std::string_view> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace os
