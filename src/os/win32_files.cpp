#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/files.h"

namespace os {

namespace {

// Windows reports failures in the very numbers the connection tables use.
int last_error() {
    const DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? sys_error::generic : static_cast<int>(error);
}

HANDLE native(file_handle handle) { return reinterpret_cast<HANDLE>(handle.native); }

DWORD desired_access(file_access access) {
    switch (access) {
        case file_access::read_write:
            return GENERIC_READ | GENERIC_WRITE;
        case file_access::read_only:
            return GENERIC_READ;
        case file_access::write_only:
            return GENERIC_WRITE;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

// The pointer's place, by a move of 0 from where it stands.
size_result pointer_offset(HANDLE handle) {
    LONG high = 0;
    ::SetLastError(ERROR_SUCCESS);
    const DWORD low = ::SetFilePointer(handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != ERROR_SUCCESS)
        return {0, last_error()};
    return {(static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low, sys_error::none};
}

}  // namespace

bool file_exists(const std::string& name) {
    return ::GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

open_result open_file(const std::string& name, file_access access, bool create_new) {
    // Inheritable, so that a program started while the file is connected sees the same
    // file through the handle it receives (none is started then in this program).
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    const HANDLE handle = ::CreateFileA(
        name.c_str(), desired_access(access), FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
        create_new ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, last_error()};
    return {{reinterpret_cast<std::intptr_t>(handle), access}, sys_error::none};
}

// Pipes are reached only through names of their own (under \\.\pipe\), which a process
// connects to as a client: whatever the access, the other end's departure comes back as a
// broken pipe. So no name needs telling apart before it is opened, and every file takes the
// full access ladder.
handle_kind kind_of_file(const std::string&) { return handle_kind::unknown; }

kind_result kind_of(file_handle handle) {
    ::SetLastError(ERROR_SUCCESS);
    switch (::GetFileType(native(handle))) {
        case FILE_TYPE_DISK:
            return {handle_kind::disk, sys_error::none};
        case FILE_TYPE_CHAR:
            return {handle_kind::character, sys_error::none};
        case FILE_TYPE_PIPE:
            return {handle_kind::pipe, sys_error::none};
        default:
            // FILE_TYPE_UNKNOWN is also the answer of a call that failed.
            if (::GetLastError() != ERROR_SUCCESS) return {handle_kind::unknown, last_error()};
            return {handle_kind::unknown, sys_error::none};
    }
}

file_facts facts_of(const std::string& name) {
    file_facts facts;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return facts;
    facts.present = facts.name_taken = true;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) facts.kind = handle_kind::disk;
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.readable = true;
    facts.writable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    return facts;
}

transfer_result read_file(file_handle handle, unsigned char* bytes, std::size_t size) {
    DWORD count = 0;
    if (!::ReadFile(native(handle), bytes, static_cast<DWORD>(size), &count, nullptr))
        return {0, last_error()};
    return {count, sys_error::none};
}

transfer_result write_file(file_handle handle, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        DWORD count = 0;
        if (!::WriteFile(native(handle), bytes + done, static_cast<DWORD>(size - done), &count,
                         nullptr))
            return {done, last_error()};
        if (count == 0) break;
        done += count;
    }
    return {done, sys_error::none};
}

size_result file_size(file_handle handle) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(native(handle), &size)) return {0, last_error()};
    return {static_cast<std::uint64_t>(size.QuadPart), sys_error::none};
}

size_result current_offset(file_handle handle) { return pointer_offset(native(handle)); }

int set_end_of_file(file_handle handle) {
    const HANDLE h = native(handle);
    const size_result offset = pointer_offset(h);
    if (offset.error != sys_error::none) return offset.error;
    // The pointer is moved to the cut and stays there for the writes that follow.
    LONG high = static_cast<LONG>(offset.value >> 32);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD low =
        ::SetFilePointer(h, static_cast<LONG>(offset.value & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != ERROR_SUCCESS) return last_error();
    if (!::SetEndOfFile(h)) return last_error();
    return sys_error::none;
}

int close_file(file_handle handle) {
    // Windows holds back no write error until the close; its result tells nothing about
    // the data and is not examined.
    ::CloseHandle(native(handle));
    return sys_error::none;
}

}  // namespace os
