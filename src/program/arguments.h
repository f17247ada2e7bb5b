#pragma once
// The options the program answers (program/command_line.h): --help and --version print
// their text, --check shows how dados.txt is read and what a run would do, a wrong command
// line is refused with status 2. Each ends the process with no editor run and no file
// touched. A command line without options is ignored and the run goes on as always.
void answer_arguments(int argc, char** argv);
