#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"
#include "os/posix_errors.h"
#include "os/stop_requests.h"

namespace os {

// The system error numbers of errno (posix_errors.h).
int sys_error_of(int error_number) {
    switch (error_number) {
        case 0:
            return sys_error::none;
        case ENOENT:
            return sys_error::file_not_found;
        case ENOTDIR:
            return sys_error::path_not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
            return sys_error::access_denied;
        case EEXIST:
            return sys_error::file_exists;
        case EMFILE:
        case ENFILE:
            return sys_error::too_many_open_files;
        case ENAMETOOLONG:
            return sys_error::filename_too_long;
        case ENOSPC:
        case EDQUOT:
            return sys_error::disk_full;
        case EROFS:
            return sys_error::write_protect;
        case ETXTBSY:
            return sys_error::sharing_violation;
        case ELOOP:
            return sys_error::invalid_name;
        case EINVAL:
            return sys_error::invalid_parameter;
        case EPIPE:
            return sys_error::broken_pipe;
        default:
            return sys_error::generic;
    }
}

namespace {

int translate(int error_number) { return sys_error_of(error_number); }

// A handle opened for reading only is refused writes and cuts with access denied, whatever
// errno the system chose for it (EBADF for write, EINVAL for ftruncate).
int translate_write_failure(file_handle handle, int error_number) {
    if (handle.access == file_access::read_only) return sys_error::access_denied;
    return translate(error_number);
}

int fd(file_handle handle) { return static_cast<int>(handle.native); }

// A call that a signal interrupted is made again, unless the signal asked the run to stop:
// then it gives up, so that a FIFO that never answers cannot hold the run.
bool call_again(int error_number) { return error_number == EINTR && stop_signal() == 0; }

int open_flags(file_access access) {
    switch (access) {
        case file_access::read_write:
            return O_RDWR;
        case file_access::read_only:
            return O_RDONLY;
        case file_access::write_only:
            return O_WRONLY;
    }
    return O_RDWR;
}

}  // namespace

// A name counts as present when it leads to a file, or when it is a link that cannot be
// resolved because it loops: the name is there, and opening it then fails for that reason.
// Any other failure (a dangling link among them) counts as absence.
bool file_exists(const std::string& name) {
    struct stat status;
    return ::stat(name.c_str(), &status) == 0 || errno == ELOOP;
}

open_result open_file(const std::string& name, file_access access, bool create_new) {
    // No O_CLOEXEC: the connection's handle is inheritable, so that a program started while
    // a file is connected sees the same file (none is started then in this program).
    int flags = open_flags(access);
    if (create_new) flags |= O_CREAT | O_EXCL;
    int descriptor;
    do {
        descriptor = ::open(name.c_str(), flags, 0666);
    } while (descriptor < 0 && call_again(errno));
    if (descriptor < 0)
        return {{}, errno == EINTR ? sys_error::operation_aborted : translate(errno)};
    // O_RDONLY opens a directory here; a file connection never may.
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return {{}, sys_error::access_denied};
    }
    return {{descriptor, access}, sys_error::none};
}

namespace {

handle_kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return handle_kind::disk;
    if (S_ISCHR(mode)) return handle_kind::character;
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return handle_kind::pipe;
    return handle_kind::unknown;
}

}  // namespace

kind_result kind_of(file_handle handle) {
    struct stat status;
    if (::fstat(fd(handle), &status) != 0) return {handle_kind::unknown, translate(errno)};
    return {kind_of_mode(status.st_mode), sys_error::none};
}

handle_kind kind_of_file(const std::string& name) {
    struct stat status;
    if (::stat(name.c_str(), &status) != 0) return handle_kind::unknown;
    return kind_of_mode(status.st_mode);
}

file_facts facts_of(const std::string& name) {
    file_facts facts;
    struct stat status;
    facts.present = ::stat(name.c_str(), &status) == 0;
    struct stat link_status;
    facts.name_taken = facts.present || ::lstat(name.c_str(), &link_status) == 0;
    if (!facts.present) return facts;
    facts.kind = kind_of_mode(status.st_mode);
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.readable = ::faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS) == 0;
    facts.writable = ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
    return facts;
}

transfer_result read_file(file_handle handle, unsigned char* bytes, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd(handle), bytes, size);
    } while (n < 0 && call_again(errno));
    if (n < 0) return {0, errno == EINTR ? sys_error::operation_aborted : translate(errno)};
    return {static_cast<std::size_t>(n), sys_error::none};
}

transfer_result write_file(file_handle handle, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd(handle), bytes + done, size - done);
        if (n < 0 && call_again(errno)) continue;
        if (n < 0 && errno == EINTR) return {done, sys_error::operation_aborted};
        if (n < 0) return {done, translate_write_failure(handle, errno)};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {done, sys_error::none};
}

size_result file_size(file_handle handle) {
    struct stat status;
    if (::fstat(fd(handle), &status) != 0) return {0, translate(errno)};
    return {static_cast<std::uint64_t>(status.st_size), sys_error::none};
}

size_result current_offset(file_handle handle) {
    const off_t offset = ::lseek(fd(handle), 0, SEEK_CUR);
    if (offset < 0) return {0, translate(errno)};
    return {static_cast<std::uint64_t>(offset), sys_error::none};
}

int set_end_of_file(file_handle handle) {
    const off_t offset = ::lseek(fd(handle), 0, SEEK_CUR);
    if (offset < 0) return translate(errno);
    int result;
    do {
        result = ::ftruncate(fd(handle), offset);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? sys_error::none : translate_write_failure(handle, errno);
}

int close_file(file_handle handle) {
    // On Linux the descriptor is released even when close reports EINTR; it is no error
    // of the data.
    if (::close(fd(handle)) == 0 || errno == EINTR) return sys_error::none;
    return translate(errno);
}

}  // namespace os
