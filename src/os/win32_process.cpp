#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>
#include <string>

#include "os/process.h"

namespace os {

namespace {

// Room for a path of the system's longest length and its terminator.
constexpr DWORD variable_room = MAX_PATH + 1;

std::string variable_value;

}  // namespace

std::optional<std::string_view> environment_variable(const char* name) {
    char room[variable_room];
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableA(name, room, variable_room);
    if (length == 0)
        return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND
                   ? std::nullopt
                   : std::optional<std::string_view>(std::string_view{});
    if (length < variable_room) {
        variable_value.assign(room, length);
        return std::string_view(variable_value);
    }
    // Too long for the room: the length asked for includes the terminator. The whole value
    // is fetched so the caller sees how long it is.
    try {
        variable_value.assign(length, '\0');
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    length = ::GetEnvironmentVariableA(name, variable_value.data(), length);
    variable_value.resize(length);
    return std::string_view(variable_value);
}

std::optional<std::int32_t> run_and_wait(const char* command_line) {
    // CreateProcessA may write into the command line while it parses it.
    std::string line;
    try {
        line = command_line;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No program path: the system takes the program from the first word and looks for it in
    // its usual places. The child inherits every inheritable handle, the environment, the
    // current directory and the console.
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &started))
        return std::nullopt;

    std::optional<std::int32_t> status;
    DWORD exit_code = 0;
    if (::WaitForSingleObject(started.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(started.hProcess, &exit_code))
        status = static_cast<std::int32_t>(exit_code);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return status;
}

// No fork: nothing to put right.
bool call_around_fork(void (*)(), void (*)(), void (*)()) { return true; }

}  // namespace os
