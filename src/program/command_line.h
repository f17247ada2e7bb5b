#pragma once
// How the program reads its command line. A command line in which no argument begins
// with '-' is ignored, so that a script that passes anything still gets a plain run.
// Otherwise it is read as options: -h/--help or -V/--version anywhere is answered (the
// first of them), else a wrong option or a word that is not an option is refused, else
// --check is answered. Only whole spellings count: --chec is no --check.

#include <string>

enum class command_line_action { run, help, version, check, refuse };

struct command_line_request {
    command_line_action action = command_line_action::run;
    // For refuse: the reason, such as "unrecognized option '--bogus'".
    std::string reason;
};

command_line_request read_command_line(int argc, const char* const* argv);
