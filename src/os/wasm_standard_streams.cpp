#include <unistd.h>

#include <cerrno>

#include "os/standard_streams.h"

// The host binds the module's standard streams before it starts (a page's capture, or
// node's own descriptors); there is no descriptor a later open could take.
namespace os {

void bind_standard_streams() {}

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
