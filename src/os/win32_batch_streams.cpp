#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "os/batch_streams.h"

namespace os {

file_handle standard_handle(int which) {
    const DWORD names[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return {reinterpret_cast<std::intptr_t>(::GetStdHandle(names[which])),
            which == 0 ? file_access::read_only : file_access::write_only};
}

bool is_terminal(file_handle handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(handle.native), &mode) != 0;
}

// A pipe is looked into (no wait on it exists), a console waited on; anything else (a disk
// file) is ready at once.
wait_outcome wait_for_input(file_handle handle, int milliseconds) {
    const HANDLE native = reinterpret_cast<HANDLE>(handle.native);
    switch (::GetFileType(native)) {
        case FILE_TYPE_PIPE: {
            DWORD available = 0;
            // A pipe whose writer left fails the look: its end is ready to be read.
            if (!::PeekNamedPipe(native, nullptr, 0, nullptr, &available, nullptr) ||
                available > 0)
                return wait_outcome::ready;
            ::Sleep(static_cast<DWORD>(milliseconds < 10 ? milliseconds : 10));
            return wait_outcome::timed_out;
        }
        case FILE_TYPE_CHAR:
            switch (::WaitForSingleObject(native, static_cast<DWORD>(milliseconds))) {
                case WAIT_OBJECT_0:
                    return wait_outcome::ready;
                case WAIT_TIMEOUT:
                    return wait_outcome::timed_out;
                default:
                    return wait_outcome::ready;
            }
        default:
            return wait_outcome::ready;
    }
}

// A positioned read moves a synchronous handle's pointer on Windows: refused.
transfer_result read_at(file_handle, std::uint64_t, unsigned char*, std::size_t) {
    return {0, sys_error::invalid_parameter};
}

// Console interrupts come on a thread of their own: nothing to hold back.
void keep_signals_off_this_thread() {}

std::string last_error_text() {
    char text[256] = {};
    const DWORD size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ::GetLastError(), 0, text, sizeof text, nullptr);
    std::string result(text, size);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result.empty() ? "Input/output error" : result;
}

void end_by_broken_pipe() { std::_Exit(1); }

}  // namespace os
