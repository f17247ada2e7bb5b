#pragma once
// Processes: the environment the program was started with, starting one program from a
// single command line and waiting for it to end, and what a fork of the process must
// put right.

#include <cstdint>
#include <optional>
#include <string_view>

namespace os {

// The value of an environment variable, or nothing when it is not set. The view stays
// valid until the environment is next changed.
std::optional<std::string_view> environment_variable(const char* name);

// Starts the program named by the first word of the command line and waits for it to
// end, with no time limit.
//
// The first word is taken as a program name is: up to the first blank or tab outside
// double quotes, each double quote toggling the quoting and dropped, backslashes taken
// as they stand. A name without a slash is looked for along PATH. The remaining text is
// split into the program's arguments by the usual command-line rules: blanks and tabs
// separate arguments outside double quotes; a double quote starts or ends quoting and is
// dropped; 2n backslashes before a double quote give n backslashes and a quoting quote,
// 2n+1 give n backslashes and a literal quote; backslashes anywhere else are literal; two
// double quotes inside quoting give one literal quote and quoting goes on. On Windows the
// line goes to process creation as it stands, which applies these rules itself and looks
// for the program in its usual places.
//
// The program inherits the environment, the current directory and every descriptor not
// marked close-on-exec (on Windows, every inheritable handle), standard input, output and
// error among them. Nothing is written by this layer.
//
// Result: the program's exit status; for a program ended by a signal, 128 plus the
// signal number, as a shell reports it. Nothing when the program could not be started
// (not found, not executable, not a valid program, no memory or no process slot), or
// when its end could not be waited for.
std::optional<std::int32_t> run_and_wait(const char* command_line);

// Has `prepare` called on the thread that forks the process, just before the fork, then
// `parent` in the parent and `child` in the child (whose only thread is that one) just
// after it: for state that threads of this process share, which the child must not
// inherit half-changed. False when the system could not take them on (no memory); true,
// doing nothing, where processes do not fork (Windows, WebAssembly).
bool call_around_fork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace os
