#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/standard_streams.h"

namespace os {

// Standard handles are not numbered slots here: a file the program opens gets a handle of
// its own and can never take the place of standard error, so there is nothing to bind.
unsigned bind_standard_streams() { return 0; }

// The handle itself, not the C library's stream: no text-mode translation can touch the bytes.
void write_standard_error(std::string_view bytes) {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD count = 0;
        if (!::WriteFile(handle, p, static_cast<DWORD>(left), &count, nullptr) || count == 0)
            return;
        p += count;
        left -= count;
    }
}

}  // namespace os
