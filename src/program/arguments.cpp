/*
 * Turns the parsed command line into either a plain return, after which main goes on to the
 * solver, or the end of the process. read_command_line decides on one action, and answer_arguments
 * maps it to a text, the data check or a refusal. Help and version go to standard output through
 * write_output and end with status 0, while a refusal goes to standard error and ends with status
 * 2.
 */
#include "program/arguments.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "program/command_line.h"
#include "program/data_check.h"
#include "program/standard_output.h"
#include "os/standard_streams.h"

namespace {

// The exit statuses listed here are written by hand: 2 is the one in refuse_command_line, 3 is
// warnings_status in the data check. A change to either has to be repeated in this text.
constexpr std::string_view usage_text =
    "Usage: principal03                 solve, in the current directory\n"
    "       principal03 --check         show how dados.txt is read and what a run on\n"
    "                                   it would do; runs no editor, writes nothing\n"
    "       principal03 -h, --help      show this text\n"
    "       principal03 -V, --version   show the version\n"
    "\n"
    "principal03 reads six values from dados.txt (c1, c2, x(1), x(2), niter, delta:\n"
    "the first value of each non-blank line), performs niter Newton iterations for\n"
    "the two equations with constants c1 and c2, and writes the iterates to\n"
    "saida.txt, replacing it. Before reading it hands \"notepad dados.txt\", after\n"
    "writing \"notepad saida.txt\" to the command interpreter named by COMSPEC:\n"
    "COMSPEC=principal03-cmd opens them in $VISUAL or $EDITOR; where there is no\n"
    "interpreter nothing is started. A command line in which no argument begins\n"
    "with '-' is ignored; any other is read as the options above, and a wrong one\n"
    "is refused with nothing touched.\n"
    "\n"
    "Exit status:\n"
    "  0    a complete run; --check: six values read, no warning\n"
    "  1    a failure report on standard error (such as \"run-time error F6103:\n"
    "       READ(dados.txt)\"); --check: a value cannot be read\n"
    "  2    a wrong command line; no file is touched\n"
    "  3    --check: six values read, with warnings\n"
    "  130  interrupted by Ctrl+C (128 + N after signal N)\n"
    "  255  the start-up failed\n"
    "The data file, the result file and every report: man principal03.\n";

// PRINCIPAL03_VERSION has to expand to a string literal, since it is joined to its neighbours by
// adjacency.
constexpr std::string_view version_text =
    "principal03 " PRINCIPAL03_VERSION "\n"
#if PRINCIPAL03_SOFT_CORE
    "Arithmetic: software (the x87 unit's rounding and exponent, modelled in integers)\n"
#else
    "Arithmetic: x87 (the x87 unit, 53-bit significands with its wide exponent)\n"
#endif
    "Copyright (c) 2026 principal03 maintainers\n"
#if defined(_WIN32)
    "License MIT: the file LICENSE.txt beside the program.\n"
#else
    "License MIT: the file LICENSE in the package's documentation folder.\n"
#endif
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

[[noreturn]] void print_and_exit(std::string_view text) {
    write_output(text);
    end_output(0);
}

// A wrong command line: the reason and a hint on standard error, status 2, nothing touched.
[[noreturn]] void refuse_command_line(const std::string& reason) {
    os::write_standard_error("principal03: " + reason +
                             "\nTry 'principal03 --help' for more information.\n");
    std::exit(2);
}

}  // namespace

void answer_arguments(int argc, char** argv) {
    const command_line_request request = read_command_line(argc, argv);
    // The cases after run have no break because each calls a [[noreturn]] function; one that came
    // back would slide into the next case.
    switch (request.action) {
        case command_line_action::run: return;
        case command_line_action::help: print_and_exit(usage_text);
        case command_line_action::version: print_and_exit(version_text);
        case command_line_action::check: check_data_file();
        case command_line_action::refuse: refuse_command_line(request.reason);
    }
}
