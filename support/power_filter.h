#pragma once
// The product of a residual, m = P x r rounded once to 53 bits, decided from the exact
// square of q wherever the last bits of the power route (power_real_two) cannot change
// it, so that the route need not run.

#include <bit>
#include <cstdint>

// How far beyond the route's documented accuracy the filter keeps away from a rounding
// boundary of m.
inline constexpr unsigned power_route_safety = 4;

// A bound on |P - q^2| / q^2 for the route's P, in units of 2^-64, from the documented
// accuracy of the logarithm and exponential instructions and the size of the logarithm;
// 0 for q = 0, where the route returns +0 exactly. Defined for every finite q.
inline std::uint64_t power_route_error_bound(double q);

// Sets m to the double that round-to-53-bits of P x r gives for every P within `safety`
// times the bound above of q^2, and returns true; returns false, leaving m alone, where
// some P in that range could round to another value, where the route's overflow or
// below-normal judgement could apply, or where m would fall outside the normal double
// range. q and r are finite doubles as the core arithmetic formed them. The program
// passes power_route_safety; other values are for tests of the filter itself.
inline bool product_without_power_route(double q, double r, double& m,
                                        unsigned safety = power_route_safety);

// The power route forms t = 2 log2|q| rounded to 64 bits, n = t rounded to an integer,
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
// the filter declines more often; beyond |k| of about 60 it always declines.
//
// The filter then needs the exact product q^2 r, which integer arithmetic gives: with
// q = A 2^(kq-52) and r = B 2^(kr-52) for 53-bit integers A and B, q^2 r = A^2 B 2^(2kq+kr-156),
// and A^2 B < 2^159. Every P within the bound gives a product P r within beta |q^2 r| of
// q^2 r, where beta is the bound with the safety factor. Write q^2 r = (G + F) ulp with G
// its 53 leading bits and F in [0, 1). If |F - 1/2| > delta >= beta (G + 1) (which is at
// least beta |q^2 r| / ulp) and delta <= 1/4, every value in that range rounds to the same
// 53-bit value as q^2 r: it stays on the same side of G + ulp/2, and never reaches
// G - ulp/4, the nearest boundary below G even when G is a power of two (where the
// spacing below halves); above G + ulp the next boundary is at least a half ulp further.
//
// The route judges its square as a double (overflow at 2^1024, below normal under
// 2^-1022). The filter decides only for 2^-500 <= |q| < 2^500, so q^2 lies within
// 2^-1000..2^1000 and P, within 2^-53 of it there, is far from both: the route would
// return P itself.

namespace power_filter_detail {

using u128 = unsigned __int128;

constexpr std::uint64_t sign_bit = 1ull << 63;
constexpr std::uint64_t fraction_bits = (1ull << 52) - 1;
constexpr int exponent_bias = 1023;

// floor(log2 |v|) for a finite nonzero double, subnormals included.
inline int binary_exponent(std::uint64_t bits) {
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field != 0) return field - exponent_bias;
    return -exponent_bias - 52 + (63 - std::countl_zero(bits & fraction_bits)) + 1;
}

}  // namespace power_filter_detail

inline std::uint64_t power_route_error_bound(double q) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if ((bits << 1) == 0) return 0;
    const int k = power_filter_detail::binary_exponent(bits);
    const std::uint64_t t_bound = 2 * static_cast<std::uint64_t>(k >= 0 ? k + 1 : -k);  // T
    const std::uint64_t unit = std::bit_floor(t_bound);                                 // U
    return (45 * unit + 31) / 32 + 3;
}

[[gnu::always_inline]] inline bool product_without_power_route(double q, double r, double& m,
                                                               unsigned safety) {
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
    const int q_field = static_cast<int>((q_bits >> 52) & 0x7FF);
    if (q_field == 0 || q_field == 0x7FF) return false;
    const int kq = q_field - exponent_bias;
    if (kq < -500 || kq >= 500) return false;

    // The bound with its safety factor, in units of 2^-64 of q^2. delta = beta 2^53 must
    // stay below 1/4: beta < 2^-55, that is beta < 2^9 units.
    const std::uint64_t beta = safety * power_route_error_bound(q);
    if (beta >= (1u << 9) - 1) return false;

    if ((r_bits << 1) == 0) {
        m = std::bit_cast<double>(sign);
        return true;
    }
    const int r_field = static_cast<int>((r_bits >> 52) & 0x7FF);
    if (r_field == 0 || r_field == 0x7FF) return false;
    const int kr = r_field - exponent_bias;

    const std::uint64_t a = (q_bits & fraction_bits) | (1ull << 52);
    const std::uint64_t b = (r_bits & fraction_bits) | (1ull << 52);
    const u128 square = static_cast<u128>(a) * a;  // in [2^104, 2^106)
    const std::uint64_t square_high = static_cast<std::uint64_t>(square >> 64);
    const std::uint64_t square_low = static_cast<std::uint64_t>(square);
    // floor(A^2 B / 2^64), in [2^92, 2^95); the 64 bits dropped weigh less than one unit.
    const u128 product =
        static_cast<u128>(square_high) * b + ((static_cast<u128>(square_low) * b) >> 64);
    const int length = 128 - std::countl_zero(static_cast<std::uint64_t>(product >> 64));
    const int below = length - 53;  // 40 to 42 bits of F, in units of 2^-below ulp
    const std::uint64_t leading = static_cast<std::uint64_t>(product >> below);
    const std::uint64_t fraction = static_cast<std::uint64_t>(product) & ((1ull << below) - 1);

    // delta in units of 2^-below ulp: beta 2^-64 (leading + 1) 2^below, rounded up, at
    // least beta |q^2 r| / ulp. The dropped bits put the exact F up to one unit above
    // `fraction`: one unit more of distance is required.
    const std::uint64_t delta = ((beta * (leading + 1)) >> (64 - below)) + 1;
    const std::uint64_t half = 1ull << (below - 1);
    const std::uint64_t distance = fraction >= half ? fraction - half : half - fraction;
    if (distance <= delta + 1) return false;

    // q^2 r = (leading + F) 2^(length + 64 + 2kq + kr - 156 - 53), whose leading bit weighs
    // 2^(length + 2kq + kr - 93). A biased exponent up to 2045 leaves room for the carry of
    // rounding up.
    const int biased = length + 2 * kq + kr - 93 + exponent_bias;
    if (biased < 1 || biased > 2045) return false;
    const std::uint64_t round_up = fraction > half ? 1 : 0;
    m = std::bit_cast<double>(
        sign | ((static_cast<std::uint64_t>(biased) << 52) + (leading - (1ull << 52)) + round_up));
    return true;
}
