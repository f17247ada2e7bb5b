/*
 * Puts result files into a folder under throwaway names and renames them once written. Paths are
 * built from the stored folder name on each call; the one handle a folder_handle keeps is the
 * lock's. A file goes from create_temporary through stream_of, where it is written, to publish.
 * The stream must be closed before publish, since the temporary is opened with no sharing and
 * cannot be renamed while open.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>

#include "os/result_folders.h"

namespace os {

namespace {

// Must run right after the failed call, before another call overwrites the code. A zero code
// becomes generic.
int last_error() {
    const DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? sys_error::generic : static_cast<int>(error);
}

std::string in(const folder_handle& folder, const std::string& name) {
    return folder.name + "\\" + name;
}

// For stem "run" in process 1234 this gives ".run.1234.", 16 hex digits and ".part". The counter
// varies the digits between calls, the random seed between processes.
std::string fresh_name(const std::string& stem) {
    static std::atomic<unsigned long long> count{0};
    static const unsigned long long seed = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device();
    }();
    std::mt19937_64 mix(seed ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15ULL));
    char text[64];
    std::snprintf(text, sizeof text, ".%lu.%016llx.part",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(mix()));
    return "." + stem + text;
}

}  // namespace

folder_result open_folder(const std::string& name) {
    std::error_code error;
    // The error is dropped on purpose: the attributes read next show whether a folder is there,
    // new or old.
    std::filesystem::create_directories(name, error);
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {{}, last_error()};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {{}, sys_error::path_not_found};
    return {{-1, name}, sys_error::none};
}

// The lock is a file of the folder held open with no sharing, gone when its handle closes.
// A link planted under its name is opened as the link itself, never followed.
int lock_folder(folder_handle& folder) {
    // The share mode of 0 is the lock, not the file's existence, so OPEN_ALWAYS accepts a leftover
    // file.
    const HANDLE handle = ::CreateFileA(
        in(folder, ".principal03-batch.lock").c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
        OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_SHARING_VIOLATION ? sys_error::lock_violation : last_error();
    }
    folder.native = reinterpret_cast<std::intptr_t>(handle);
    return sys_error::none;
}

// Harmless on a folder never locked or already closed, as -1 marks no handle.
void close_folder(folder_handle& folder) {
    if (folder.native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(folder.native));
    folder.native = -1;
}

temporary_result create_temporary(const folder_handle& folder, const std::string& stem) {
    temporary_result result{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        result.name = fresh_name(stem);
        // CREATE_NEW fails on any name that is there, a link among them.
        const HANDLE handle =
            ::CreateFileA(in(folder, result.name).c_str(), GENERIC_WRITE, 0, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            result.handle = {reinterpret_cast<std::intptr_t>(handle), file_access::write_only};
            result.error = sys_error::none;
            return result;
        }
        const DWORD error = ::GetLastError();
        // Only a taken name is worth another try; a missing folder or denied access would fail for
        // every name.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            result.error = static_cast<int>(error);
            return result;
        }
        ++result.planted;
    }
    result.error = sys_error::file_exists;
    return result;
}

int publish(const folder_handle& folder, const std::string& temporary,
            const std::string& final_name) {
    const std::string target = in(folder, final_name);
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    // The invalid value has all bits set, so without this first test an absent target would be
    // refused.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return sys_error::file_exists;
    if (!::MoveFileExA(in(folder, temporary).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return last_error();
    return sys_error::none;
}

int remove_from_folder(const folder_handle& folder, const std::string& name) {
    return ::DeleteFileA(in(folder, name).c_str()) ? sys_error::none : last_error();
}

std::FILE* stream_of(file_handle handle) {
    const int descriptor = ::_open_osfhandle(handle.native, _O_BINARY | _O_WRONLY);
    if (descriptor < 0) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle.native));
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(descriptor, "wb");
    // The descriptor owns the handle by now, so closing it closes both; the caller must not close
    // the handle even on null.
    if (stream == nullptr) ::_close(descriptor);
    return stream;
}

}  // namespace os
