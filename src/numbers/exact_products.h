#pragma once
// The low part a b - p of a product p = a b rounded, exactly, two ways: by one fused
// multiply-add, or (where there is none, as in WebAssembly) by Dekker's product of the
// halves of a and b split by Veltkamp's method, exact in double arithmetic when neither
// factor reaches 2^995 (the split multiplies by 2^27 + 1) and no partial product falls
// below the 2^-1074 grid: the power filter (power_filter.h), which defines decide(), asks
// for both.

#include "numbers/fused_multiply_add.h"

struct fused_products {
    static constexpr bool split = false;
    static double low(double a, double b, double p) { return __builtin_fma(a, b, -p); }
    // The power filter with these products, compiled for the fused operation.
    template <class Route>
    PRINCIPAL03_FUSED static bool decide(double q, double r, double& m,
                                         unsigned safety = Route::safety);
};
struct split_products {
    static constexpr bool split = true;
    template <class Route>
    static bool decide(double q, double r, double& m, unsigned safety = Route::safety);
    static double low(double a, double b, double p) {
        constexpr double splitter = 0x1p27 + 1;
        const double sa = splitter * a, sb = splitter * b;
        const double a_high = sa - (sa - a), b_high = sb - (sb - b);
        const double a_low = a - a_high, b_low = b - b_high;
        return ((a_high * b_high - p) + a_high * b_low + a_low * b_high) + a_low * b_low;
    }
};
