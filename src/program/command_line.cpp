/*
 * Reduces the arguments to one action in up to three passes, whose order sets the precedence: no
 * option at all means a run, then help or version wins, then the first wrong argument is refused.
 */
#include "program/command_line.h"

namespace {

// A lone "-" counts as an option; the empty test must come first because front() needs a
// character.
bool is_option(std::string_view argument) {
    return !argument.empty() && argument.front() == '-';
}

}  // namespace

command_line_request read_command_line(int argc, const char* const* argv) {
    bool any_option = false;
    for (int i = 1; i < argc; ++i) any_option = any_option || is_option(argv[i]);
    if (!any_option) return {};

    // A separate pass, so that "--bogus -h" still gets help.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") return {command_line_action::help, {}};
        if (argument == "-V" || argument == "--version")
            return {command_line_action::version, {}};
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--check") continue;
        if (is_option(argument))
            return {command_line_action::refuse,
                    "unrecognized option '" + std::string(argument) + "'"};
        return {command_line_action::refuse,
                "unexpected argument '" + std::string(argument) + "': the program takes none"};
    }
    // Reached when every argument is --check, repeated or not.
    return {command_line_action::check, {}};
}
