#pragma once
// The exact shortcuts of the Newton stage: replaying a cycle of the iterate, ending the sweeps
// once one changes nothing, the sweeps (with quotients from reciprocals) and the residuals in
// double arithmetic, and the residuals' products without the power route. They change no
// byte of the result; tests and benchmarks switch them off to run the full computation for
// comparison.

#include <cstdint>

#include "numbers/double_checks.h"
#include "core/variaveis.h"

extern bool core_shortcuts;

// What the shortcuts saved on this thread, so that tests and benchmarks can see that one was
// taken: passes whose lines were replayed from a cycle, sweeps not repeated, correction
// solves by reciprocals, powers whose product the filter decided and those it left to the
// route, and calls of funcoes that went back to the core arithmetic.
struct shortcut_tally {
    std::int64_t replayed_passes = 0;
    std::int64_t skipped_sweeps = 0;
    std::int64_t solves_by_reciprocals = 0;
    std::int64_t powers_filtered = 0;
    std::int64_t powers_routed = 0;
    std::int64_t residuals_in_core_arithmetic = 0;
};
extern thread_local constinit shortcut_tally core_shortcut_tally;

// The sweeps of gauss_seidel in double arithmetic with quotients from reciprocals, each
// checked; false, with dx untouched, where they must run another way (or the processor lacks
// fused multiply-add, or the flags of its double arithmetic).
bool sweeps_by_reciprocals(vector2& dx, const vector2& fx, const matrix2& jac);
// The sweeps in plain double arithmetic, their results checked by the policy C
// (double_flags or double_range_checks, double_checks.h); false where a result left the
// normal double range, and dx must not be used.
template <class C>
bool sweeps_within_double_range(vector2& dx, const vector2& fx, const matrix2& jac);

// The number of Gauss-Seidel sweeps of a correction solve.
inline constexpr int gauss_seidel_sweeps = 50;
