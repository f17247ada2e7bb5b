#pragma once
// The correction solve's sweeps in plain double arithmetic, which stand in for those of
// gauss_seidel in the core arithmetic where they give the same bits, and the number of
// sweeps every form of the solve makes.

#include "core/variaveis.h"
#include "numbers/fused_multiply_add.h"

// The number of Gauss-Seidel sweeps of a correction solve.
inline constexpr int gauss_seidel_sweeps = 50;

// The sweeps of gauss_seidel in double arithmetic with quotients from reciprocals, each
// checked; false, with dx untouched, where they must run another way (or the processor lacks
// fused multiply-add, or the flags of its double arithmetic).
bool sweeps_by_reciprocals(vector2& dx, const vector2& fx, const matrix2& jac);
// The sweeps in plain double arithmetic, their results checked by the policy C
// (double_flags or double_range_checks, numbers/double_checks.h); false where a result left
// the normal double range, and dx must not be used.
template <class C>
bool sweeps_within_double_range(vector2& dx, const vector2& fx, const matrix2& jac);

// The sweeps of sweeps_by_reciprocals on their own, with no flag access: d1 and d2 the 50th
// sweep's dx wherever every quotient passed its check (`checked`) and no result left the
// normal double range, which the caller shows by the flags, read after d1, d2, y1 and y2
// (the reciprocals of the diagonal); `made` the sweeps made, up to the first that changed
// nothing. Only where the processor has fused multiply-add and the double flags.
struct reciprocal_sweeps {
    double d1, d2, y1, y2;
    int made;
    bool checked;
};
PRINCIPAL03_FUSED reciprocal_sweeps sweeps_by_checked_reciprocals(double f1, double f2, double j11,
                                                                double j12, double j21,
                                                                double j22);
