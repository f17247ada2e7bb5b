#include <unistd.h>

#include <cerrno>

#include "os/standard_streams.h"

// Standard error on POSIX and in WebAssembly, whose module has the same descriptor 2.
namespace os {

void write_standard_error(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace os
