/*
 * Standard error counts as a terminal when GetConsoleMode accepts its handle.
 */
#include <windows.h>

#include "os/terminal.h"

namespace os {

bool standard_error_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace os
