#pragma once
// The product of a residual, m = P x r rounded once to 53 bits, decided from the exact
// square of q wherever the last bits of the power route (power_real_two) cannot change
// it, so that the route need not run: the route's accuracy from power_route_bounds.h, the
// exact low parts of products from exact_products.h.

#include <bit>
#include <cstdint>

#include "numbers/exact_products.h"
#include "numbers/fused_multiply_add.h"
#include "numbers/power_route_bounds.h"

// Whether the program's filter runs on this processor: on x86-64 and aarch64 with the fused
// multiply-add; elsewhere with the split products, always.
inline bool power_filter_available() {
#if defined(__x86_64__) || defined(__aarch64__)
    return fused_multiply_add_available();
#else
    return true;
#endif
}

// Sets m to the double that round-to-53-bits of P x r gives for every P within `safety`
// times Route's bound of q^2, and returns true; returns false, leaving m alone, where
// some P in that range could round to another value, where the route's overflow or
// below-normal judgement could apply, or where m would fall outside the normal double
// range. q and r are finite doubles as the core arithmetic formed them. The program
// passes Route::safety; other values are for tests of the filter itself. Called through
// Products::decide, which fused_products compiles for the fused operation.
template <class Route, class Products>
bool product_without_power_route(double q, double r, double& m, unsigned safety = Route::safety);

// The filter brackets q^2 r. With a = q q rounded, a' = q q - a (one fused operation,
// exact), h = a r rounded, h' = a r - h (exact likewise) and e = h' + a' r rounded twice,
// q^2 r = h + e within 2^-103 |h|: a' and h' are below 2^-53 of a and h, so the two
// roundings of e cost at most 2^-104 |h| each (no term comes near the subnormal range while
// 2^-400 <= |q| < 2^400 and 2^-900 <= |h| < 2^1020, where a' and h' are exact and the
// products stay normal). Every P within beta of q^2 (beta the bound with the safety
// factor, b units of 2^-64) gives a product P r within D = beta |q^2 r| + 2^-103 |h| of
// h + e. The reach R = (b + 1) 2^-64 |h| rounded exceeds D by more than the 2^-104 |h|
// that rounding e - R or e + R can take off: so below = h + (e - R) and above = h + (e + R),
// each sum rounded, are the roundings of two values that bracket every such P r. Rounding
// to nearest is monotonic, so where below and above are the same double, every P r rounds
// to it, and that is m; the route's product is one of them. Near a rounding boundary the
// two differ, and the filter declines.
//
// The route judges its square as a double (overflow at 2^1024, below normal under
// 2^-1022). The filter decides only for 2^-400 <= |q| < 2^400, so q^2 lies within
// 2^-800..2^800 and P, within 2^-53 of it there, is far from both: the route would return
// P itself.

namespace power_filter_detail {

constexpr std::uint64_t sign_bit = 1ull << 63;
constexpr std::uint64_t exponent_bits = 0x7FFull << 52;

}  // namespace power_filter_detail

template <class Route, class Products>
inline bool product_without_power_route(double q, double r, double& m, unsigned safety) {
    using namespace power_filter_detail;
    const std::uint64_t q_bits = std::bit_cast<std::uint64_t>(q);
    const std::uint64_t r_bits = std::bit_cast<std::uint64_t>(r);
    // The route is positive or +0 (for q = 0, which it does not enter), so m takes the
    // sign of r; +0 times a zero r is a zero of r's sign.
    const std::uint64_t sign = r_bits & sign_bit;
    if ((q_bits << 1) == 0) {
        m = std::bit_cast<double>(sign);
        return true;
    }
    // 2^-400 <= |q| < 2^400: biased exponents 623 to 1422. Non-negative doubles order as
    // their bits.
    if ((q_bits & ~sign_bit) - (623ull << 52) >= (800ull << 52)) return false;
    const std::uint64_t beta = safety * Route::error_bound(q);
    if (beta >= (1u << 12)) return false;
    if ((r_bits << 1) == 0) {
        m = std::bit_cast<double>(sign);
        return true;
    }
    if ((r_bits & exponent_bits) == 0) return false;  // subnormal: a r - h need not be exact
    // Below 2^995 for the split products: biased exponents under 2018.
    if constexpr (Products::split) {
        if ((r_bits & ~sign_bit) >= (2018ull << 52)) return false;
    }

    const double a = q * q;
    const double a_low = Products::low(q, q, a);
    const double h = a * r;
    // 2^-900 <= |h| < 2^1020: biased exponents 123 to 2042; infinity and NaN are beyond.
    const std::uint64_t h_magnitude = std::bit_cast<std::uint64_t>(h) & ~sign_bit;
    if (h_magnitude - (123ull << 52) >= (1920ull << 52)) return false;
    const double h_low = Products::low(a, r, h);
    const double e = h_low + a_low * r;
    const double reach =
        std::bit_cast<double>(h_magnitude) * (static_cast<double>(beta + 1) * 0x1p-64);
    const double below = h + (e - reach);
    const double above = h + (e + reach);
    if (std::bit_cast<std::uint64_t>(below) != std::bit_cast<std::uint64_t>(above)) return false;
    m = below;
    return true;
}

template <class Route>
bool fused_products::decide(double q, double r, double& m, unsigned safety) {
    return product_without_power_route<Route, fused_products>(q, r, m, safety);
}

template <class Route>
bool split_products::decide(double q, double r, double& m, unsigned safety) {
    return product_without_power_route<Route, split_products>(q, r, m, safety);
}
