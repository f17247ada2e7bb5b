#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/os/standard_streams.h"

namespace os {

void bind_standard_streams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free descriptor, which is this one.
        if (::open("/dev/null", O_RDWR) < 0) return;
    }
}

}  // namespace os
