#pragma once
// The Newton stage: residuals, finite-difference Jacobian, correction solve and the
// iteration loop.

#include <cstdint>

#include "variaveis/variaveis.h"

// The two residuals at `point`, into `result` (element 1 first, then element 2).
void funcoes(const vector2& point, vector2& result);
// Fills jac with the central-difference derivatives of the residuals at x.
void jacobiana();
// dx from jac . dx = -fx by 50 Gauss-Seidel sweeps started from zero.
void gauss_seidel();
// Opens the result file, runs niter passes handing each iterate to it, and closes it.
void processamento();

// The exact shortcuts of this stage: replaying a cycle of the iterate, and ending the
// sweeps once one changes nothing. They change no byte of the result; tests and
// benchmarks switch them off to run the full computation for comparison.
extern bool core_shortcuts;
// What the shortcuts saved in this process, so that tests and benchmarks can see that
// one was taken: passes whose lines were replayed from a cycle, and sweeps not repeated.
struct shortcut_tally {
    std::int64_t replayed_passes = 0;
    std::int64_t skipped_sweeps = 0;
};
extern shortcut_tally core_shortcut_tally;
