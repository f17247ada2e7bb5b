#pragma once
// Where this thread's run is: the pass (0 before the first) and the step of it. The Newton
// stage keeps it up to date; a run made as a function hands it back with its outcome.

#include <cstdint>

enum class run_stage : unsigned char {
    data,        // the data stage, before any pass
    header,      // connecting the result file and writing its header
    residuals,   // funcoes at the iterate
    jacobian,    // jacobiana
    correction,  // gauss_seidel
    update,      // x := x + dx
    line,        // forming and writing the pass's result line
    closing,     // writing out and disconnecting the result file
};
struct run_position {
    std::int32_t pass = 0;
    run_stage stage = run_stage::data;
};
extern thread_local constinit run_position current_run_position;

// Enters a step of the pass. The stores of the core's arithmetic trap inside their own asm
// statements, which say nothing of memory, so an optimiser could move the step's store past
// them and a fault would be told in the wrong step; the barrier keeps it in its place.
inline void enter_stage(run_stage stage) {
    current_run_position.stage = stage;
    asm volatile("" ::: "memory");
}
