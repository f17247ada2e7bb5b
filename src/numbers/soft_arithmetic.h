#pragma once
// The core's arithmetic in software, on any processor: the idiom of soft_ext.h as a policy
// the core routines are instantiated with (machine_arithmetic.h describes the model and
// the members every such policy has).

#include "numbers/power_route_bounds.h"
#include "numbers/soft_ext.h"

struct soft_arithmetic {
    using ext = soft_core::ext;
    static double store(const ext& value) { return soft_core::store(value); }
    static void fp_wait() { soft_core::fp_wait(); }
    static ext power_real_two(const ext& q) { return soft_core::power_real_two(q); }
    // The accuracy of that power term, for the power filter.
    using power_route = soft_power_route;
};
