#include "failures/program_end.h"

#include <cstdlib>

#include "failures/failure_text.h"
#include "os/standard_streams.h"

namespace {

bool exit_started = false;

}  // namespace

void write_failure_report(const failure_outcome& outcome) {
    const failure_text text(outcome);
    // Each piece is its own unbuffered write: nothing is held in a buffer that a failing
    // exit could lose, and what reaches the stream before a write fails stays there.
    for (const std::string_view piece : text.pieces()) os::write_standard_error(piece);
}

void end_program_run(const failure_outcome& outcome) {
    write_failure_report(outcome);
    if (exit_started) throw closing_abandoned{};
    std::exit(1);
}

void set_exit_in_progress() { exit_started = true; }
bool exit_in_progress() { return exit_started; }
