#pragma once
// The Newton stage: residuals, finite-difference Jacobian, correction solve and the
// iteration loop.

#include <cstdint>

#include "variaveis/variaveis.h"

// The two residuals at `point`, into `result` (element 1 first, then element 2).
void funcoes(const vector2& point, vector2& result);
// funcoes in double arithmetic where that gives the same bits; false, with nothing
// written, where the call must run in the core arithmetic instead (or the processor lacks
// fused multiply-add).
bool funcoes_within_double_range(const vector2& point, vector2& result);
// Fills jac with the central-difference derivatives of the residuals at x.
void jacobiana();
// dx from jac . dx = -fx by 50 Gauss-Seidel sweeps started from zero.
void gauss_seidel();
// The sweeps in double arithmetic with quotients from reciprocals, each checked; false,
// with dx untouched, where they must run another way (or the processor lacks fused
// multiply-add).
bool sweeps_by_reciprocals(vector2& dx, const vector2& fx, const matrix2& jac);
// Opens the result file, runs niter passes handing each iterate to it, and closes it.
void processamento();

// The exact shortcuts of this stage: replaying a cycle of the iterate, ending the sweeps
// once one changes nothing, the sweeps (with quotients from reciprocals) and the residuals
// in double arithmetic, and the residuals' products without the power route. They change
// no byte of the result; tests and benchmarks switch them off to run the full computation
// for comparison.
extern bool core_shortcuts;
// What the shortcuts saved in this process, so that tests and benchmarks can see that
// one was taken: passes whose lines were replayed from a cycle, sweeps not repeated,
// correction solves by reciprocals, powers whose product the filter decided and those it
// left to the route, and calls of funcoes that went back to the core arithmetic.
struct shortcut_tally {
    std::int64_t replayed_passes = 0;
    std::int64_t skipped_sweeps = 0;
    std::int64_t solves_by_reciprocals = 0;
    std::int64_t powers_filtered = 0;
    std::int64_t powers_routed = 0;
    std::int64_t residuals_in_core_arithmetic = 0;
};
extern shortcut_tally core_shortcut_tally;
