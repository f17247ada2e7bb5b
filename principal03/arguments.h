#pragma once
// The only arguments the program answers, each alone on the command line: --help and
// --version print their text, --check shows how dados.txt is read. All three end the
// process with no editor run and saida.txt untouched. Any other command line is ignored
// and the run goes on as always.
void answer_arguments(int argc, char** argv);
