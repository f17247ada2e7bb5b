#pragma once
// A run as a function: the six values the data stage would have read in, the result lines
// (through a sink) and how the run ended out. No file, editor or exit is involved, so a
// process can make many runs, one after another on a thread and on many threads at once:
// each thread has its own solver state and floating-point environment, and a failure
// (an arithmetic fault trapped on x86-64 included) ends only the run of its thread, with
// every line completed before it handed to the sink.

#include <cstdint>
#include <span>

#include "core/newton_stage.h"
#include "core/run_position.h"
#include "failures/failure_report.h"
#include "numbers/machine_arithmetic.h"

struct run_values {
    double c1 = 0, c2 = 0, x1 = 0, x2 = 0;
    std::int32_t niter = 0;
    double delta = 0;
};

struct run_outcome {
    // failure::none when every pass ran and every line was handed over; otherwise the
    // report the program would have ended with.
    failure report = failure::none;
    // The whole of that report: its kind, the file or routine it names.
    failure_outcome detail;
    // Where the run ended: the pass (0 before the first) and its step.
    run_position position;
    bool complete() const { return report == failure::none; }
};

// Stores the six values where the data stage would have read them into this thread's
// solver state (whose arrays exist).
void store_run_values(const run_values& values);

// The run in the arithmetic `A`. The sink's own failures are its own: an exception it
// throws leaves the run as it came.
template <class A>
run_outcome run_newton_in(const run_values& values, result_sink& sink);

// The run in the program's own arithmetic, as principal03 makes it.
inline run_outcome run_newton(const run_values& values, result_sink& sink) {
    return run_newton_in<machine_arithmetic>(values, sink);
}

// The data stage's reads of a data file's bytes, as dados() reads dados.txt but from memory
// (no editor, no file): the six values, or the read failure and the line it came from.
struct data_read {
    run_outcome outcome;
    run_values values;
    std::int32_t line = 0;
};
data_read read_data_bytes(std::span<const unsigned char> bytes);

// This thread's solver arrays and floating-point set-up as a run as a function needs them,
// and the core's control word loaded.
void set_up_run_thread();
// Calls body(context) with the end-of-run hook of a run as a function in place (the one
// before it afterwards): true when it returned; false when a failure ended it, with the
// failure and where the run was in `failed`.
bool run_guarded_body(void (*body)(void*), void* context, run_outcome& failed);

// Makes the run of `stage` on `values` with this thread's set-up, returning at its failure.
run_outcome run_guarded(void (*stage)(result_sink&), const run_values& values, result_sink& sink);

template <class A>
run_outcome run_newton_in(const run_values& values, result_sink& sink) {
    return run_guarded(&newton_stage<A>, values, sink);
}
