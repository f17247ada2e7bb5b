#pragma once
// The exact shortcuts of the Newton stage, switched on and off as one, and what they saved:
// replaying a cycle of the iterate, ending the sweeps once one changes nothing, the sweeps
// (with quotients from reciprocals) and the residuals in double arithmetic, and the
// residuals' products without the power route. They change no byte of the result; tests
// and benchmarks switch them off to run the full computation for comparison.

#include <cstdint>

extern bool core_shortcuts;

// What the shortcuts saved on this thread, so that tests and benchmarks can see that one was
// taken: passes whose lines were replayed from a cycle, sweeps not repeated, correction
// solves by reciprocals, powers whose product the filter decided and those it left to the
// route, calls of funcoes that went back to the core arithmetic, and the passes in lanes.
struct shortcut_tally {
    std::int64_t replayed_passes = 0;
    std::int64_t skipped_sweeps = 0;
    std::int64_t solves_by_reciprocals = 0;
    std::int64_t powers_filtered = 0;
    std::int64_t powers_routed = 0;
    std::int64_t residuals_in_core_arithmetic = 0;
    // Passes of a single run made in lanes (pass_in_lanes.h), and those the lanes left to
    // the exact path.
    std::int64_t passes_in_lanes = 0;
    std::int64_t passes_redone = 0;
    // Passes in lanes whose sweeps went to plain division, a reciprocal's check failing.
    std::int64_t pass_sweeps_by_division = 0;
};
extern thread_local constinit shortcut_tally core_shortcut_tally;
