#pragma once
// The Newton stage run by itself in a test's child process: the values dados.txt would
// have given, loaded into a freshly set-up program.

#include "processamento/one_run.h"
#include "processamento/processamento.h"
#include "support/runtime/file_channels.h"
#include "support/runtime/fp_environment.h"

// Sets up the floating-point environment, the file channels and the solver arrays as
// start-up and the driver do, and stores `v` where the data reader would.
inline void load_run_values(const run_values& v) {
    set_up_floating_point();
    set_up_file_channels();
    create_solver_arrays();
    variaveis.c1 = v.c1;
    variaveis.c2 = v.c2;
    variaveis.x(1) = v.x1;
    variaveis.x(2) = v.x2;
    variaveis.niter = v.niter;
    variaveis.delta = v.delta;
}
