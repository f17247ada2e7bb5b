#pragma once
// The power term q ** 2.0 in integers, by the route of the x87 instructions: t = 2 log2 |q|,
// its nearest integer n, the fraction g = t - n, 2^|g| - 1, plus 1, inverted when g < 0,
// scaled by 2^n. Each step is correctly rounded to a 64-bit significand, where the unit's own
// logarithm and exponential are only nearly so.

#include "numbers/soft_float.h"

namespace soft_core {

// The transcendental steps are formed with about 119 correct bits before their one rounding
// to 64. `undecided` is set when that was too close to a tie between two 64-bit values to
// be sure of the rounding, so that the exact path decided it; it is never cleared.
struct rounding_doubt {
    bool undecided = false;
};

// round64(2 * log2 x) for a finite x > 0.
soft_value twice_log2(const soft_value& x, rounding_doubt& doubt);
// round64(2^g - 1) for 0 <= g <= 1.
soft_value exp2_minus_one(const soft_value& g, rounding_doubt& doubt);

// The same roundings always decided by the exact path, which the steps above take only near
// a tie (these let that path be tested against the fast one on any input).
soft_value twice_log2_exactly(const soft_value& x);
soft_value exp2_minus_one_exactly(const soft_value& g);

// The steps of the route for a finite q != 0, the last of them the term itself.
struct power_steps {
    soft_value t, n, g, power_of_fraction, scaled, term;
};
power_steps power_route(const soft_value& q, rounding_doubt& doubt);

}  // namespace soft_core
