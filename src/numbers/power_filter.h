#pragma once
// The product of a residual, m = P x r rounded once to 53 bits, decided from the exact
// square of q wherever the last bits of the power route (power_real_two) cannot change
// it, so that the route need not run.

#include <bit>
#include <cstdint>

// The fused multiply-add that the flag-reading shortcuts are built on: an instruction set
// extension on x86-64 (functions using it are compiled for it and entered only where
// fused_multiply_add_available()), part of every aarch64 processor.
#if defined(__x86_64__)
#define PRINCIPAL03_FUSED [[gnu::target("fma")]]
inline bool fused_multiply_add_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return available;
}
#else
#define PRINCIPAL03_FUSED
inline bool fused_multiply_add_available() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}
#endif

// Whether the program's filter runs on this processor: on x86-64 and aarch64 with the fused
// multiply-add; elsewhere with the split products below, always.
inline bool power_filter_available() {
#if defined(__x86_64__) || defined(__aarch64__)
    return fused_multiply_add_available();
#else
    return true;
#endif
}

// The accuracy of a power route: a bound on |P - q^2| / q^2 for the route's P, in units of
// 2^-64, defined for every finite q (0 for q = 0, where the route returns +0 exactly), and
// how far beyond it the filter keeps away from a rounding boundary of m. The x87 unit's
// route and the software route (soft_power.h) each have theirs; the arithmetic names the
// one of its power term (x87_arithmetic.h).
struct x87_power_route {
    static std::uint64_t error_bound(double q);
    static constexpr unsigned safety = 4;
};
struct soft_power_route {
    static std::uint64_t error_bound(double q);
    static constexpr unsigned safety = 2;
};

// The low part a b - p of a product p = a b rounded, exactly, two ways: by one fused
// multiply-add, or (where there is none, as in WebAssembly) by Dekker's product of the
// halves of a and b split by Veltkamp's method, exact in double arithmetic when neither
// factor reaches 2^995 (the split multiplies by 2^27 + 1) and no partial product falls
// below the 2^-1074 grid: the filter asks for both below.
struct fused_products {
    static constexpr bool split = false;
    static double low(double a, double b, double p) { return __builtin_fma(a, b, -p); }
    // The filter below with these products, compiled for the fused operation.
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

// Sets m to the double that round-to-53-bits of P x r gives for every P within `safety`
// times Route's bound of q^2, and returns true; returns false, leaving m alone, where
// some P in that range could round to another value, where the route's overflow or
// below-normal judgement could apply, or where m would fall outside the normal double
// range. q and r are finite doubles as the core arithmetic formed them. The program
// passes Route::safety; other values are for tests of the filter itself. Called through
// Products::decide, which fused_products compiles for the fused operation.
template <class Route, class Products>
bool product_without_power_route(double q, double r, double& m, unsigned safety = Route::safety);

// x87_power_route. The unit's route forms t = 2 log2|q| rounded to 64 bits, n = t rounded to an integer,
// g = t - n (exact), 2^|g| - 1, one added, the reciprocal taken when g < 0, and the scale by
// 2^n (exact). Each of the logarithm and exponential-minus-one instructions is documented
// to return its result within one unit in the last place of its 64-bit significand, in
// round to nearest. So, with T >= |t| (from the exponent alone, below):
//   - t = 2 log2|q| + e with |e| < ulp(t) <= U 2^-63, where U is T rounded down to a power
//     of two (the unit of t's binade, or of T's where t rounds up to T), and
//     2^t = q^2 2^e lies within ln2 |e| (1 + 2^-60) of q^2, relatively;
//   - 2^|g| - 1 is within 2^-63 of itself relatively; as 2^|g| - 1 <= (1 - 2^-|g|) 2^|g|
//     <= 0.293 2^|g| for |g| <= 1/2, adding one gives 2^|g| within 0.293 2^-63; that sum
//     and the reciprocal are each rounded once to 64 bits, 2^-64 each.
// So P = q^2 (1 + x) where |x| <= (ln2 U + 1.293) 2^-63 plus second-order terms below
// 2^-110, which is at most (45 U / 32 + 3) 2^-64: the bound below. T comes from the
// exponent k of q (2^k <= |q| < 2^(k+1)), so the route need not run for it: log2|q| lies
// in [k, k+1), and |t| <= T = 2 max(|k|, |k+1|). Far from 1 the bound grows with |t|, and
// the filter declines more often; with |k| in the hundreds it always does. The safety factor
// of 4 stands for the documented accuracy being the maker's claim, not ours to prove.
//
// soft_power_route. The software route takes the same steps, each correctly rounded to 64
// bits (soft_power.cpp: each transcendental value carried with about 120 correct bits before
// its one rounding, the nearer value taken where that is too close to a tie to be sure,
// which costs under 2^-110 of the value beyond half a unit). So, with T and U as above:
//   - t = 2 log2|q| + e with |e| <= ulp(t) / 2 <= U 2^-64, and 2^t within ln2 |e| (1 + 2^-54)
//     of q^2, relatively;
//   - 2^|g| - 1 within 2^-64 of itself relatively (half a unit), so 2^|g| within
//     0.293 2^-64 after adding one; that sum and the reciprocal within 2^-64 each.
// So P = q^2 (1 + x) with |x| <= (ln2 U + 2.293) 2^-64 plus terms below 2^-100 (U <= 2^10
// wherever the filter decides), at most (45 U + 147) / 64 units of 2^-64 rounded up: the
// bound below, 4 near 1 where the x87 bound is 6, and half the x87 bound far from 1. The
// safety factor of 2 is a margin for the analysis of the approximations alone: the bound
// is the software route's own, checked against the exact square in the filter's tests.
//
// The filter then brackets q^2 r. With a = q q rounded, a' = q q - a (one fused operation,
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
constexpr std::uint64_t fraction_bits = (1ull << 52) - 1;
constexpr std::uint64_t exponent_bits = 0x7FFull << 52;
constexpr int exponent_bias = 1023;

// floor(log2 |v|) for a finite nonzero double, subnormals included.
inline int binary_exponent(std::uint64_t bits) {
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field != 0) return field - exponent_bias;
    return -exponent_bias - 52 + (63 - std::countl_zero(bits & fraction_bits)) + 1;
}

}  // namespace power_filter_detail

inline std::uint64_t x87_power_route::error_bound(double q) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if ((bits << 1) == 0) return 0;
    const int k = power_filter_detail::binary_exponent(bits);
    const std::uint64_t t_bound = 2 * static_cast<std::uint64_t>(k >= 0 ? k + 1 : -k);  // T
    const std::uint64_t unit = std::bit_floor(t_bound);                                 // U
    return (45 * unit + 31) / 32 + 3;
}

inline std::uint64_t soft_power_route::error_bound(double q) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if ((bits << 1) == 0) return 0;
    const int k = power_filter_detail::binary_exponent(bits);
    const std::uint64_t t_bound = 2 * static_cast<std::uint64_t>(k >= 0 ? k + 1 : -k);  // T
    const std::uint64_t unit = std::bit_floor(t_bound);                                 // U
    return (45 * unit + 147 + 63) / 64;
}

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
