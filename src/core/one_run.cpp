#include "core/one_run.h"

#include "core/dados.h"
#include "runtime/file_channels.h"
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

// The hook for the length of one run, however it ends; the one before it afterwards.
struct hook_in_place {
    end_of_run_hook before = current_end_of_run_hook();
    hook_in_place() { set_end_of_run_hook(back_to_run); }
    ~hook_in_place() { set_end_of_run_hook(before); }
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

void set_up_run_thread() {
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
}

bool run_guarded_body(void (*body)(void*), void* context, run_outcome& failed) {
    const hook_in_place hook;
    if (os::run_recoverable(body, context)) return true;
    load_core_control_word();
    failed = {failure_met.name, failure_met, failure_position};
    return false;
}

namespace {

// Calls body(context) with the run's hook in place: true when it returned, false when a
// failure ended it (failure_met and failure_position say which and where).
bool guarded(void (*body)(void*), void* context) {
    run_outcome failed;
    return run_guarded_body(body, context, failed);
}

}  // namespace

data_read read_data_bytes(std::span<const unsigned char> bytes) {
    set_up_run_thread();
    current_run_position = {};
    // A null value leaves its place as a fresh program has it.
    store_run_values({});
    data_read read;
    if (!guarded(
            [](void* context) {
                const auto* data = static_cast<const std::span<const unsigned char>*>(context);
                connect_bytes(data_channel, "dados.txt", *data);
                read_data_values();
            },
            &bytes)) {
        read.line = current_line(data_channel);
        abandon_connections();
        read.outcome = {failure_met.name, failure_met, failure_position};
        return read;
    }
    read.values = {variaveis.c1, variaveis.c2, variaveis.x(1), variaveis.x(2), variaveis.niter,
                   variaveis.delta};
    return read;
}

run_outcome run_guarded(void (*stage)(result_sink&), const run_values& values,
                        result_sink& sink) {
    set_up_run_thread();
    store_run_values(values);
    for (int i = 1; i <= 2; ++i) {
        variaveis.fx(i) = 0.0;
        variaveis.dx(i) = 0.0;
        for (int j = 1; j <= 2; ++j) variaveis.jac(j, i) = 0.0;
    }
    current_run_position = {};

    stage_call call{stage, &sink};
    const bool returned = guarded(
        [](void* context) {
            auto* c = static_cast<stage_call*>(context);
            c->stage(*c->sink);
        },
        &call);
    if (!returned) return {failure_met.name, failure_met, failure_position};
    return {failure::none, {}, current_run_position};
}
