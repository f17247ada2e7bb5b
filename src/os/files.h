#pragma once
// File operations of the operating-system layer. Every failure comes back as a Windows
// system error number (see os_layer.h); 0 means success.

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os_layer.h"

namespace os {

namespace sys_error {
inline constexpr int none = 0;
// What a failure the system gives no closer reason for (an I/O error) comes back as.
inline constexpr int generic = io_device;
}  // namespace sys_error

enum class file_access { read_write, read_only, write_only };

// What GetFileType-like queries tell apart: only disk files have contents to cut. A pipe
// is a FIFO or a socket.
enum class handle_kind { disk, character, pipe, unknown };

// The system's own handle: a file descriptor on POSIX, a HANDLE's value on Windows. -1 is
// never a valid handle on either.
struct file_handle {
    std::intptr_t native = -1;
    file_access access = file_access::read_write;
};

struct open_result {
    file_handle handle;
    int error;
};

struct transfer_result {
    std::size_t count;
    int error;
};

struct size_result {
    std::uint64_t value;
    int error;
};

// True when the name can be looked up; any failure of the lookup counts as absence.
bool file_exists(const std::string& name);

// Opens an existing file as it is, or with create_new creates it exclusively (failing
// when it exists). Others may share the file: no lock is taken. A directory is refused
// with access denied for every access.
open_result open_file(const std::string& name, file_access access, bool create_new);

struct kind_result {
    handle_kind kind;
    int error;  // the kind is unknown when the system could not tell it
};

kind_result kind_of(file_handle handle);
// The kind of the file the name leads to, without opening it; unknown when it cannot be
// looked up.
handle_kind kind_of_file(const std::string& name);

// What a look at a name tells without opening it.
struct file_facts {
    bool present = false;     // the name leads to a file
    bool name_taken = false;  // the name is there (a link that leads nowhere among them)
    handle_kind kind = handle_kind::unknown;
    std::uint64_t size = 0;
    bool readable = false;  // this process may open it for reading
    bool writable = false;  // ... and for writing
};
file_facts facts_of(const std::string& name);

// One read of up to size bytes at the current position; a count of 0 is the end of the file.
transfer_result read_file(file_handle handle, unsigned char* bytes, std::size_t size);

// Writes all size bytes at the current position, continuing after partial writes. The
// count tells how many bytes were stored; a count short of size without an error means
// the system stored nothing more.
transfer_result write_file(file_handle handle, const unsigned char* bytes, std::size_t size);

size_result file_size(file_handle handle);
size_result current_offset(file_handle handle);

// Sets the end of the file at the current position.
int set_end_of_file(file_handle handle);

// Releases the handle; a write error the system deferred to the close comes back here.
int close_file(file_handle handle);

}  // namespace os
