#pragma once
// The Newton stage run by itself in a test's child process: the values dados.txt would
// have given, loaded into a freshly set-up program.

#include "core/one_run.h"
#include "core/processamento.h"
#include "runtime/file_channels.h"
#include "runtime/fp_environment.h"

// Sets up the floating-point environment, the file channels and the solver arrays as
// start-up and the driver do, and stores `v` where the data reader would.
inline void load_run_values(const run_values& v) {
    set_up_floating_point();
    set_up_file_channels();
    create_solver_arrays();
    store_run_values(v);
}
