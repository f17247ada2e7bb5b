#include "core/one_run.h"

#include "runtime/fp_environment.h"
#include "os/recovery.h"

thread_local constinit run_position current_run_position;

namespace {

// What ended this thread's last run in failure, and where the run was.
thread_local failure_outcome failure_met;
thread_local run_position failure_position;
thread_local bool thread_ready = false;
// The solver arrays of a thread that makes runs as functions, in the order and shapes
// create_solver_arrays gives them; they end with the thread.
thread_local double solver_arrays[2 + 2 + 4 + 2];

// The end-of-run hook of a run made as a function: back to run_guarded, which may be
// reached from the handler of a trapped fault. Nothing between the two has a destructor to
// run.
[[noreturn]] void back_to_run(const failure_outcome& outcome) {
    failure_met = outcome;
    failure_position = current_run_position;
    os::abandon_to_recovery();
}

struct stage_call {
    void (*stage)(result_sink&);
    result_sink* sink;
};

// The hook for the length of one run, however it ends.
struct hook_in_place {
    hook_in_place() { set_end_of_run_hook(back_to_run); }
    ~hook_in_place() { set_end_of_run_hook(nullptr); }  // the program's own again
    hook_in_place(const hook_in_place&) = delete;
    hook_in_place& operator=(const hook_in_place&) = delete;
};

}  // namespace

void store_run_values(const run_values& values) {
    variaveis.c1 = values.c1;
    variaveis.c2 = values.c2;
    variaveis.x(1) = values.x1;
    variaveis.x(2) = values.x2;
    variaveis.niter = values.niter;
    variaveis.delta = values.delta;
}

run_outcome run_guarded(void (*stage)(result_sink&), const run_values& values,
                        result_sink& sink) {
    if (!thread_ready) {
        set_up_floating_point();
        if (variaveis.x.e == nullptr) {
            variaveis.dx.e = solver_arrays;
            variaveis.fx.e = solver_arrays + 2;
            variaveis.jac.e = solver_arrays + 4;
            variaveis.x.e = solver_arrays + 8;
        }
        thread_ready = true;
    }
    // Whatever the last run on this thread left: a trapped fault resets the unit.
    load_core_control_word();

    store_run_values(values);
    for (int i = 1; i <= 2; ++i) {
        variaveis.fx(i) = 0.0;
        variaveis.dx(i) = 0.0;
        for (int j = 1; j <= 2; ++j) variaveis.jac(j, i) = 0.0;
    }
    current_run_position = {};

    const hook_in_place hook;
    stage_call call{stage, &sink};
    const bool returned = os::run_recoverable(
        [](void* context) {
            auto* c = static_cast<stage_call*>(context);
            c->stage(*c->sink);
        },
        &call);
    if (!returned) {
        load_core_control_word();
        return {failure_met.name, failure_position};
    }
    return {failure::none, current_run_position};
}
