#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "os/posix_errors.h"
#include "os/result_folders.h"
#include "os/signals.h"
#include "os/stop_requests.h"
#include "os/signal_take_over.h"

namespace os {

namespace {

// The files' mapping, and what only a result folder meets: a folder under a final name is a
// name taken, as a file there is; a lock held by another batch; a wait a stop ended.
int translate(int error_number) {
    switch (error_number) {
        case EISDIR:
        case ENOTEMPTY:
            return sys_error::file_exists;
        case EWOULDBLOCK:
            return sys_error::lock_violation;
        case EINTR:
            return sys_error::operation_aborted;
        default:
            return sys_error_of(error_number);
    }
}

int dir_fd(const folder_handle& folder) { return static_cast<int>(folder.native); }

// A name no other process would choose: this process's id, a count and a random part.
std::string fresh_name(const std::string& stem) {
    static std::atomic<unsigned long long> count{0};
    static const unsigned long long seed = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device();
    }();
    std::mt19937_64 mix(seed ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15ULL));
    char text[64];
    std::snprintf(text, sizeof text, ".%ld.%016llx.part", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(mix()));
    return "." + stem + text;
}

}  // namespace

folder_result open_folder(const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(name, error);
    int descriptor;
    do {
        descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR && stop_signal() == 0);
    if (descriptor < 0) return {{}, translate(errno)};
    return {{descriptor, name}, sys_error::none};
}

int lock_folder(folder_handle& folder) {
    int result;
    do {
        result = ::flock(dir_fd(folder), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR && stop_signal() == 0);
    return result == 0 ? sys_error::none : translate(errno);
}

void close_folder(folder_handle& folder) {
    if (folder.native >= 0) ::close(dir_fd(folder));
    folder.native = -1;
}

temporary_result create_temporary(const folder_handle& folder, const std::string& stem) {
    temporary_result result{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        result.name = fresh_name(stem);
        // O_EXCL with O_CREAT fails on any name that is there, a link (even a dangling
        // one) or a FIFO among them, so nothing but a new regular file is ever opened.
        const int descriptor =
            ::openat(dir_fd(folder), result.name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            result.handle = {descriptor, file_access::write_only};
            result.error = sys_error::none;
            return result;
        }
        if (errno != EEXIST) {
            result.error = translate(errno);
            return result;
        }
        ++result.planted;
    }
    result.error = sys_error::file_exists;
    return result;
}

int publish(const folder_handle& folder, const std::string& temporary,
            const std::string& final_name) {
    struct stat status;
    if (::fstatat(dir_fd(folder), final_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(status.st_mode))
        return sys_error::file_exists;
    // A rename never follows a link under the new name: whatever comes there between the
    // look and the rename is replaced itself, and a folder makes the rename fail.
    if (::renameat(dir_fd(folder), temporary.c_str(), dir_fd(folder), final_name.c_str()) != 0)
        return translate(errno);
    return sys_error::none;
}

int remove_from_folder(const folder_handle& folder, const std::string& name) {
    return ::unlinkat(dir_fd(folder), name.c_str(), 0) == 0 ? sys_error::none
                                                            : translate(errno);
}

std::FILE* stream_of(file_handle handle) {
    std::FILE* stream = ::fdopen(static_cast<int>(handle.native), "wb");
    if (stream == nullptr) ::close(static_cast<int>(handle.native));
    return stream;
}

}  // namespace os
