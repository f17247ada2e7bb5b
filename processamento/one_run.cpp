#include "processamento/one_run.h"

#include <setjmp.h>

#include "support/fp_environment.h"

namespace {

#ifdef _WIN32
// A fault arrives there as a structured exception on the faulting thread, and there is no
// signal mask to put back.
using recovery_buffer = jmp_buf;
#define save_recovery_point(buffer) setjmp(buffer)
#define back_to_recovery_point(buffer) longjmp(buffer, 1)
#else
// A fault's handler leaves its signal blocked: the jump puts the saved mask back.
using recovery_buffer = sigjmp_buf;
#define save_recovery_point(buffer) sigsetjmp(buffer, 1)
#define back_to_recovery_point(buffer) siglongjmp(buffer, 1)
#endif

// Where a failure of this thread's run goes back to, and what it was.
thread_local recovery_buffer* recovery = nullptr;
thread_local failure_outcome failure_met;

// This thread's set-up for runs, made by its first run; the solver arrays go back when the
// thread ends, so that a process whose threads come and go does not lose them one by one.
struct thread_set_up {
    bool ready = false;
    ~thread_set_up() {
        if (ready) release_solver_arrays();
    }
};
thread_local thread_set_up this_thread;

// The end-of-run hook of a run made as a function: back to run_guarded, which may be
// reached from the handler of a trapped fault. Nothing between the two has a destructor to
// run.
[[noreturn]] void back_to_run(const failure_outcome& outcome) {
    failure_met = outcome;
    back_to_recovery_point(*recovery);
}

// The hook for the length of one run, however it ends.
struct hook_in_place {
    hook_in_place() { set_end_of_run_hook(back_to_run); }
    ~hook_in_place() { set_end_of_run_hook(nullptr); }  // the program's own again
    hook_in_place(const hook_in_place&) = delete;
    hook_in_place& operator=(const hook_in_place&) = delete;
};

}  // namespace

run_outcome run_guarded(void (*stage)(result_sink&), const run_values& values,
                        result_sink& sink) {
    if (!this_thread.ready) {
        set_up_floating_point();
        create_solver_arrays();
        this_thread.ready = true;
    }
    // Whatever the last run on this thread left: a trapped fault resets the unit.
    load_core_control_word();

    variaveis.c1 = values.c1;
    variaveis.c2 = values.c2;
    variaveis.x(1) = values.x1;
    variaveis.x(2) = values.x2;
    variaveis.niter = values.niter;
    variaveis.delta = values.delta;
    for (int i = 1; i <= 2; ++i) {
        variaveis.fx(i) = 0.0;
        variaveis.dx(i) = 0.0;
        for (int j = 1; j <= 2; ++j) variaveis.jac(j, i) = 0.0;
    }
    current_run_position = {};

    const hook_in_place hook;
    recovery_buffer here;
    recovery = &here;
    if (save_recovery_point(here) != 0) {
        recovery = nullptr;
        load_core_control_word();
        return {failure_met.name, failure_met.position};
    }
    stage(sink);
    recovery = nullptr;
    return {failure::none, current_run_position};
}
