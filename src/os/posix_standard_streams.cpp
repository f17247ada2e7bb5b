#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "os/standard_streams.h"

namespace os {

namespace {

bool is_free(int descriptor) { return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF; }

// Fills the lowest free descriptor, which must be `descriptor`: open-like calls return the
// lowest free one.
bool fill(int descriptor) {
    int got = ::open("/dev/null", O_RDWR);
    // A null device that cannot be opened (removed, or bound over in a mount namespace)
    // is replaced by an anonymous memory file: empty to read, taking whatever is written,
    // and reached by no name, so no file system can refuse it.
    if (got < 0) got = ::memfd_create("principal03-null", 0);
    if (got == descriptor) return true;
    if (got >= 0) ::close(got);
    return false;
}

// A slot at or above the open-file limit can be taken by no file at all.
bool within_limit(int descriptor) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > rlim_t(descriptor);
}

}  // namespace

unsigned bind_standard_streams() {
    unsigned closed = 0;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (!is_free(descriptor)) continue;
        closed |= 1u << descriptor;
        if (!within_limit(descriptor) || fill(descriptor)) continue;
        // Only a system out of descriptors or memory gets here. The run ends before it
        // opens anything, rather than let a data or result file become a standard stream.
        ::_exit(255);
    }
    return closed;
}

}  // namespace os
