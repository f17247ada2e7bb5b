#pragma once
// The accuracy of the two power routes that give the residuals' real power q ** 2.0
// (power_real_two): how far the route's P may lie from the exact square of q, which the
// power filter (power_filter.h) stays clear of.

#include <bit>
#include <cstdint>

// The accuracy of a power route: a bound on |P - q^2| / q^2 for the route's P, in units of
// 2^-64, defined for every finite q (0 for q = 0, where the route returns +0 exactly), and
// how far beyond it the filter keeps away from a rounding boundary of m. The x87 unit's
// route and the software route (soft_power.h) each have theirs; the arithmetic names the
// one of its power term (x87_arithmetic.h, soft_arithmetic.h).
struct x87_power_route {
    static std::uint64_t error_bound(double q);
    static constexpr unsigned safety = 4;
};
struct soft_power_route {
    static std::uint64_t error_bound(double q);
    static constexpr unsigned safety = 2;
};

// x87_power_route. The unit's route forms t = 2 log2|q| rounded to 64 bits, n = t rounded to
// an integer, g = t - n (exact), 2^|g| - 1, one added, the reciprocal taken when g < 0, and
// the scale by 2^n (exact). Each of the logarithm and exponential-minus-one instructions is
// documented to return its result within one unit in the last place of its 64-bit
// significand, in round to nearest. So, with T >= |t| (from the exponent alone, below):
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
// For k >= 0, t never reaches T = 2k + 2, so U may be taken from below T: the largest double
// below 2^(k+1) is 2^(k+1) (1 - 2^-53), so 2 log2|q| <= T + 2 log2(1 - 2^-53) < T - 2^-52.
// A t of T or more would then err by more than 2^-52, and the unit of t's last place there
// is at most that (T <= 2^11, a unit of 2^-52 at the most), beyond the documented
// accuracy. So |t| < T, and U, the unit of t's binade in units of 2^-63, is at most
// bit_floor(T - 1): half of T where T is a power of two (k = 0, 1, 3, 7, ...), bit_floor(T)
// otherwise. For k < 0, T = -2k is t itself at |q| = 2^k, where the result may round beyond
// it, and U stays bit_floor(T).
//
// soft_power_route. The software route takes the same steps, each correctly rounded to 64
// bits (soft_power.cpp): each transcendental value is formed with about 119 correct bits,
// and where its rounding lies too close to a tie between two 64-bit values for those bits
// to settle it, an exact path in fixed point (256 bits, doubled while still open, up to
// 1024) decides on which side of the tie the value lies. Only a value within 2^-1000 of a
// tie would stay open at 1024 bits; the fast path's rounding of it is kept, then no more
// than that beyond half a unit, far below the second-order terms here.
// So, with T and U as above:
//   - t = 2 log2|q| + e with |e| <= ulp(t) / 2 <= U 2^-64, and 2^t within ln2 |e| (1 + 2^-54)
//     of q^2, relatively;
//   - 2^|g| - 1 within 2^-64 of itself relatively (half a unit), so 2^|g| within
//     0.293 2^-64 after adding one; that sum and the reciprocal within 2^-64 each.
// So P = q^2 (1 + x) with |x| <= (ln2 U + 2.293) 2^-64 plus terms below 2^-100 (U <= 2^10
// wherever the filter decides), at most (45 U + 147) / 64 units of 2^-64 rounded up: the
// bound below, 4 near 1 where the x87 bound is 6, and half the x87 bound far from 1. The
// safety factor of 2 is a margin for the analysis of the approximations alone: the bound
// is the software route's own, checked against the exact square in the filter's tests.

namespace power_route_detail {

constexpr std::uint64_t fraction_bits = (1ull << 52) - 1;
constexpr int exponent_bias = 1023;

// floor(log2 |v|) for a finite nonzero double, subnormals included.
inline int binary_exponent(std::uint64_t bits) {
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field != 0) return field - exponent_bias;
    return -exponent_bias - 52 + (63 - std::countl_zero(bits & fraction_bits)) + 1;
}

}  // namespace power_route_detail

inline std::uint64_t x87_power_route::error_bound(double q) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if ((bits << 1) == 0) return 0;
    const int k = power_route_detail::binary_exponent(bits);
    const std::uint64_t t_bound = 2 * static_cast<std::uint64_t>(k >= 0 ? k + 1 : -k);  // T
    const std::uint64_t unit = std::bit_floor(k >= 0 ? t_bound - 1 : t_bound);          // U
    return (45 * unit + 31) / 32 + 3;
}

inline std::uint64_t soft_power_route::error_bound(double q) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if ((bits << 1) == 0) return 0;
    const int k = power_route_detail::binary_exponent(bits);
    const std::uint64_t t_bound = 2 * static_cast<std::uint64_t>(k >= 0 ? k + 1 : -k);  // T
    const std::uint64_t unit = std::bit_floor(t_bound);                                 // U
    return (45 * unit + 147 + 63) / 64;
}
