#pragma once
// The editor launch: hands a command to the command interpreter and waits for it.

#include <cstdint>
#include <string_view>

// Runs "<interpreter> /c <text>" through the interpreter named by COMSPEC ("cmd.exe"
// when that is unset or empty) and waits until the interpreter has ended. `text` is
// single-byte characters, not necessarily terminated; its trailing blanks are dropped.
// Returns the interpreter's exit status, or -1 when nothing was run: the text (without
// its trailing blanks) is longer than 1024 characters, COMSPEC is longer than 260
// characters, or the interpreter could not be started. Prints nothing. Ends the run
// with the memory failure report when the command line cannot be built.
std::int32_t run_command(std::string_view text);
