#include "runtime/command_launch.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "os/process.h"
#include "failures/failure_report.h"
#include "runtime/file_channels.h"

namespace {

constexpr std::size_t longest_text = 1024;
constexpr std::size_t longest_interpreter = 260;
constexpr std::string_view default_interpreter = "cmd.exe";
constexpr std::string_view run_switch = " /c ";

}  // namespace

std::int32_t run_command(std::string_view text) {
    // Only blanks are trimmed: a trailing tab belongs to the command.
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.size() > longest_text) return -1;

    char interpreter[longest_interpreter + 1];
    std::size_t interpreter_length = 0;
    const std::optional<std::string_view> comspec = os::environment_variable("COMSPEC");
    if (comspec && !comspec->empty()) {
        if (comspec->size() > longest_interpreter) return -1;
        interpreter_length = comspec->size();
        std::memcpy(interpreter, comspec->data(), interpreter_length);
    } else {
        interpreter_length = default_interpreter.size();
        std::memcpy(interpreter, default_interpreter.data(), interpreter_length);
    }

    // The interpreter gets the text as it stands: nothing is quoted or escaped.
    const std::size_t text_length = text.size();
    const std::size_t size = interpreter_length + run_switch.size() + text_length + 1;
    char* command_line = static_cast<char*>(std::malloc(size));
    if (command_line == nullptr) report_failure(failure::not_enough_memory);
    char* end = command_line;
    end =
        static_cast<char*>(std::memcpy(end, interpreter, interpreter_length)) + interpreter_length;
    end = static_cast<char*>(std::memcpy(end, run_switch.data(), run_switch.size())) +
          run_switch.size();
    if (text_length > 0) std::memcpy(end, text.data(), text_length);
    end[text_length] = '\0';

    const std::optional<std::int32_t> status = os::run_and_wait(command_line);
    std::free(command_line);
    // A request to stop while the interpreter ran ends the wait, and the run, at once.
    honour_stop_request();
    return status ? *status : -1;
}
