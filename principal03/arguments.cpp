/*
 * Compares a lone command-line argument with three exact words and answers a match with a fixed
 * text or the data check. Both texts go through one helper that writes and then ends the process
 * with status 0; an argument that matches nothing falls through, and control goes back to the
 * caller.
 */
#include "principal03/arguments.h"

#include <string_view>

#include "principal03/data_check.h"
#include "principal03/standard_output.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: principal03            solve, in the current directory\n"
    "       principal03 --check    show how dados.txt is read; runs no editor, writes nothing\n"
    "       principal03 --help     show this text\n"
    "       principal03 --version  show the version\n"
    "\n"
    "principal03 reads six values from dados.txt (c1, c2, x(1), x(2), niter, delta: the\n"
    "first value of each non-blank line), performs niter Newton iterations for the two\n"
    "equations with constants c1 and c2, and writes the iterates to saida.txt, replacing it.\n"
    "Before reading it hands \"notepad dados.txt\", after writing \"notepad saida.txt\" to the\n"
    "command interpreter named by COMSPEC: COMSPEC=principal03-cmd opens them in $VISUAL or\n"
    "$EDITOR; where there is no interpreter nothing is started. Every other command line\n"
    "is ignored.\n"
    "\n"
    "Exit status: 0 after a complete run; 1 after a failure report on standard error\n"
    "(such as \"run-time error F6103: READ(dados.txt)\"); 255 when the start-up fails.\n"
    "The data file, the result file and every report: man principal03.\n";

// PRINCIPAL03_VERSION must expand to a string literal, because it is joined to its neighbours at
// compile time.
constexpr std::string_view version_text = "principal03 " PRINCIPAL03_VERSION "\n";

[[noreturn]] void print_and_exit(std::string_view text) {
    write_output(text);
    // The noreturn promise above rests on this call not coming back.
    end_output(0);
}

}  // namespace

void answer_arguments(int argc, char** argv) {
    // argc counts the program name too, so --help followed by another word gives 3 and is ignored.
    if (argc != 2) return;
    const std::string_view argument = argv[1];
    if (argument == "--help") print_and_exit(usage_text);
    if (argument == "--version") print_and_exit(version_text);
    if (argument == "--check") check_data_file();
}
