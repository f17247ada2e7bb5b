#pragma once
// The power filter of the residuals (numbers/power_filter.h) on four lanes at once, for the
// cases in lanes (x86-64 with AVX2 and FMA, the x87 core's route only).

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "numbers/power_filter.h"

namespace lane_filter {

typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::uint64_t v4u __attribute__((vector_size(32)));

// The reach factor (beta + 1) 2^-64 of product_without_power_route for every exponent
// field of q that it decides for (2^-400 <= |q| < 2^400 and beta below 2^12), 0 for every
// other: zero, subnormal, infinite and NaN q among them, so that a factor that is not 0
// is the whole of the filter's range test on q. x87_power_route's bound depends on the
// exponent of q alone (power_filter.h).
inline const std::array<double, 2048>& reach_factors() {
    static const std::array<double, 2048> factors = [] {
        std::array<double, 2048> t{};
        for (std::uint64_t field = 623; field < 623 + 800; ++field) {
            const double q = std::bit_cast<double>(field << 52);
            const std::uint64_t beta = x87_power_route::safety * x87_power_route::error_bound(q);
            if (beta < (1u << 12)) t[field] = static_cast<double>(beta + 1) * 0x1p-64;
        }
        return t;
    }();
    return factors;
}

inline constexpr std::uint64_t sign_bit = 1ull << 63;
inline constexpr std::uint64_t exponent_bits = 0x7FFull << 52;

// product_in_lanes where some lane is refused before the filter's last steps: the same
// operations on the same operands as the scalar filter wherever it reaches them; a lane it
// refuses before its products computes on 1.0 instead, so that it raises no flag of its own.
[[gnu::target("avx2,fma")]] inline v4d product_in_lanes_masked(v4d q, v4d r, const double* factors,
                                                              v4i& decided) {
    const v4u q_bits = reinterpret_cast<v4u>(q), r_bits = reinterpret_cast<v4u>(r);
    const v4u sign = r_bits & sign_bit;
    const v4i q_zero = (q_bits << 1) == 0;
    // One gather from the table by q's exponent field: its factor, 0 outside the range.
    const v4i field = reinterpret_cast<v4i>((q_bits >> 52) & 0x7FF);
    const v4d factor = _mm256_i64gather_pd(factors, reinterpret_cast<__m256i>(field), 8);
    const v4i beta_within = factor != 0;
    const v4i r_zero = (r_bits << 1) == 0;
    // Not zero, not subnormal (a zero r has the field 0 too).
    const v4i r_normal = (r_bits & exponent_bits) != 0;
    const v4i general = beta_within & r_normal;
    const v4d one = {1, 1, 1, 1};
    const v4d qs = general ? q : one, rs = general ? r : one;
    const v4d reach_factor = general ? factor : one * 0x1p-64;

    const v4d a = qs * qs;
    const v4d a_low = _mm256_fmsub_pd(qs, qs, a);
    const v4d h = a * rs;
    const v4u h_magnitude = reinterpret_cast<v4u>(h) & ~sign_bit;
    const v4i h_within = (h_magnitude - (123ull << 52)) < (1920ull << 52);
    // The scalar filter stops at an h out of its range; past here such a lane computes on
    // 1.0 as well.
    const v4i reached = general & h_within;
    const v4d zero = {0, 0, 0, 0};
    const v4d ar = reached ? a : one, rr = reached ? rs : one, hr = reached ? h : one;
    const v4d a_lowr = reached ? a_low : zero;
    const v4d h_low = _mm256_fmsub_pd(ar, rr, hr);
    const v4d e = h_low + a_lowr * rr;
    const v4d reach = (reached ? reinterpret_cast<v4d>(h_magnitude) : one) * reach_factor;
    const v4d below = hr + (e - reach);
    const v4d above = hr + (e + reach);
    const v4i same = reinterpret_cast<v4u>(below) == reinterpret_cast<v4u>(above);

    const v4i zero_product = q_zero | (beta_within & r_zero);
    decided = zero_product | (reached & same);
    const v4d m = zero_product ? reinterpret_cast<v4d>(sign) : below;
    return decided ? m : zero;
}

// product_without_power_route<x87_power_route, fused_products> on four lanes: m where
// `decided` is all ones, 0 elsewhere, with the flags the scalar filter raises on them.
// Where every lane reaches the filter's last steps (q within its range, r normal, h within
// its own), which is nearly always, each lane meets exactly the scalar filter's operations,
// and the masks of the lanes it refuses early (product_in_lanes_masked, which selects the
// lanes' own operands everywhere here) are left out.
[[gnu::target("avx2,fma")]] inline v4d product_in_lanes(v4d q, v4d r, const double* factors,
                                                       v4i& decided) {
    const v4u q_bits = reinterpret_cast<v4u>(q);
    const v4i field = reinterpret_cast<v4i>((q_bits >> 52) & 0x7FF);
    const v4d factor = _mm256_i64gather_pd(factors, reinterpret_cast<__m256i>(field), 8);
    // The range tests here are quiet comparisons of magnitudes as doubles, which order as
    // their bits; a NaN fails them and takes the masked form, which declines it. Neither a
    // zero q (its factor is 0) nor a zero or subnormal r passes.
    const v4d magnitude_bits = reinterpret_cast<v4d>(v4u{} + ~sign_bit);
    const v4d r_magnitude = _mm256_and_pd(r, magnitude_bits);
    const v4d general = _mm256_and_pd(_mm256_cmp_pd(factor, v4d{}, _CMP_NEQ_UQ),
                                      _mm256_cmp_pd(r_magnitude, v4d{} + 0x1p-1022, _CMP_GE_OQ));
    if (_mm256_movemask_pd(general) == 0xF) {
        const v4d a = q * q;
        const v4d a_low = _mm256_fmsub_pd(q, q, a);
        const v4d h = a * r;
        // 2^-900 <= |h| < 2^1020, as product_without_power_route has it.
        const v4d h_magnitude = _mm256_and_pd(h, magnitude_bits);
        const v4d h_within = _mm256_and_pd(_mm256_cmp_pd(h_magnitude, v4d{} + 0x1p-900, _CMP_GE_OQ),
                                           _mm256_cmp_pd(h_magnitude, v4d{} + 0x1p1020, _CMP_LT_OQ));
        if (_mm256_movemask_pd(h_within) == 0xF) {
            const v4d h_low = _mm256_fmsub_pd(a, r, h);
            const v4d e = h_low + a_low * r;
            const v4d reach = h_magnitude * factor;
            const v4d below = h + (e - reach);
            const v4d above = h + (e + reach);
            decided = reinterpret_cast<v4u>(below) == reinterpret_cast<v4u>(above);
            return reinterpret_cast<v4d>(decided & reinterpret_cast<v4i>(below));
        }
        // Some h out of range: the masked form makes these products again (the same
        // operations on the same operands, so no flag of their own) and goes on from there.
    }
    return product_in_lanes_masked(q, r, factors, decided);
}

}  // namespace lane_filter

#endif
