#include <bit>
#include <cstdint>

#include "core/shortcuts.h"
#include "core/sweeps_in_double.h"
#include "numbers/double_checks.h"
#include "numbers/fused_multiply_add.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The sweeps in double arithmetic as in gauss_seidel, with each quotient formed from the
// reciprocal of its diagonal element by a fused multiply-add, which is shorter than a
// division on the path from one sweep to the next, and each checked to be the rounded
// quotient before the sweeps' result is kept.
//
// For the quotient n / b, with y = 1 / b rounded and c = 1 - b y (one fused operation,
// |c| within about 2^-53): n / b = n y / (1 - c) = n y + (n / b) c, so with an estimate t of
// (n / b) c the fused q = n y + t is n / b to within |n / b| 2^-104 or so plus t's own error,
// and rounded once it is n / b rounded to nearest unless n / b lies that close to a
// midpoint. t comes from the previous quotient by one fused operation, t = s d + u with
// s = (-j y) c and u = (-f y) c, off the path through n = -f - j d: on the path from d to q
// there are only n's product and difference and the one fused operation. t is off by a few
// units of q c where the estimate of n / b cancels little; where it cancels much, more, and
// then the check below refuses where it must.
//
// The check does not depend on how q was formed: for any q within one unit in the last
// place of n / b, the remainder n - b q is a double (barring underflow), so one more fused
// operation gives it exactly, and q is n / b rounded to nearest exactly when
// |n - b q| < |b| ulp(q) / 2 (never equal: a quotient of doubles that is exact in binary has
// no more significant bits than its numerator, so it is never a midpoint). For a q more than
// a unit away, the rounded remainder, within 2^-53 of the exact one, is still beyond the
// bound. A zero remainder is an exact quotient of a nonzero q. Where q is a power of two the
// spacing below it halves, and the check gives up; so it does for a zero q, whose sign the
// fused operation may have lost.
//
// Every operation is one of double arithmetic whose result must stay zero or within the
// normal range, as in gauss_seidel; the flags are read once at the end, with the checks'
// verdict, and either one sends the sweeps back to gauss_seidel (a flag raised by the
// estimates alone, c or t underflowing, sends back a solve that did not need it). Built
// where the processor has the flags (the SSE unit's, aarch64's) and a fused multiply-add;
// without the flags (WebAssembly, which has no fused multiply-add either) the sweeps in
// double arithmetic with each result checked do the work.

#if PRINCIPAL03_DOUBLE_FLAGS

namespace {

constexpr int sweeps = gauss_seidel_sweeps;
constexpr std::uint64_t fraction_bits = (1ull << 52) - 1;
constexpr std::uint64_t exponent_bits = 0x7FFull << 52;
constexpr std::uint64_t sign_bit = 1ull << 63;

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The checks of the sweeps' quotients, both of a sweep at a time, their verdicts folded
// together without a branch.
#if defined(__x86_64__)
// In the two lanes of an SSE register, the operations of rounded_quotient (the other
// processors' form, below) on each: the integer checks stay in the vector unit, off the
// path from sweep to sweep, instead of taking each quotient and remainder through the
// general registers. The magnitudes and exponents compared are below 2^63, so signed
// comparisons order them as unsigned ones would.
class quotient_checks {
  public:
    PRINCIPAL03_FUSED quotient_checks(double b1, double b2) : b_(_mm_set_pd(b2, b1)) {}
    PRINCIPAL03_FUSED void add(double q1, double n1, double q2, double n2) {
        const __m128d q = _mm_set_pd(q2, q1);
        const __m128i q_bits = _mm_castpd_si128(q);
        const __m128d remainder = _mm_fnmadd_pd(q, b_, _mm_set_pd(n2, n1));
        const __m128i magnitude = _mm_set1_epi64x(static_cast<long long>(~sign_bit));
        const __m128i exponent = _mm_and_si128(q_bits, _mm_set1_epi64x(exponent_bits));
        const __m128i least = _mm_set1_epi64x(53ll << 52);
        const __m128d half_unit = _mm_castsi128_pd(_mm_sub_epi64(exponent, least));
        const __m128i bound = _mm_and_si128(_mm_castpd_si128(_mm_mul_pd(half_unit, b_)), magnitude);
        const __m128i off = _mm_and_si128(_mm_castpd_si128(remainder), magnitude);
        const __m128i zero = _mm_setzero_si128();
        const __m128i zero_q = _mm_cmpeq_epi64(_mm_and_si128(q_bits, magnitude), zero);
        const __m128i power_of_two =
            _mm_cmpeq_epi64(_mm_and_si128(q_bits, _mm_set1_epi64x(fraction_bits)), zero);
        const __m128i within =
            _mm_and_si128(_mm_cmpgt_epi64(exponent, least), _mm_cmpgt_epi64(bound, off));
        const __m128i passed =
            _mm_or_si128(_mm_cmpeq_epi64(off, zero), _mm_andnot_si128(power_of_two, within));
        checked_ = _mm_and_si128(checked_, _mm_andnot_si128(zero_q, passed));
    }
    PRINCIPAL03_FUSED bool passed() const {
        return _mm_movemask_pd(_mm_castsi128_pd(checked_)) == 3;
    }

  private:
    __m128d b_;
    __m128i checked_ = _mm_set1_epi64x(-1);
};
#else
// Whether q is n / b rounded to nearest, by the check above: 1 or 0.
PRINCIPAL03_FUSED inline std::uint64_t rounded_quotient(double q, double n, double b) {
    const double remainder = __builtin_fma(-q, b, n);
    const std::uint64_t q_bits = std::bit_cast<std::uint64_t>(q);
    const std::uint64_t exponent = q_bits & exponent_bits;
    // Half a unit in the last place of q, where it is a normal double: 2^(e - 53).
    const double half_unit = std::bit_cast<double>(exponent - (53ull << 52));
    const std::uint64_t bound = std::bit_cast<std::uint64_t>(half_unit * b) & ~sign_bit;
    const std::uint64_t off = std::bit_cast<std::uint64_t>(remainder) & ~sign_bit;
    // Both magnitudes are non-negative doubles, ordered as their bit patterns are.
    const bool nonzero = (q_bits & ~sign_bit) != 0;
    const bool usable = (q_bits & fraction_bits) != 0 && exponent > (53ull << 52);
    return static_cast<std::uint64_t>(nonzero & ((off == 0) | (usable & (off < bound))));
}

class quotient_checks {
  public:
    quotient_checks(double b1, double b2) : b1_(b1), b2_(b2) {}
    PRINCIPAL03_FUSED void add(double q1, double n1, double q2, double n2) {
        checked_ &= rounded_quotient(q1, n1, b1_) & rounded_quotient(q2, n2, b2_);
    }
    bool passed() const { return checked_ != 0; }

  private:
    double b1_, b2_;
    std::uint64_t checked_ = 1;
};
#endif

}  // namespace

PRINCIPAL03_FUSED reciprocal_sweeps sweeps_by_checked_reciprocals(double f1, double f2, double j11,
                                                                  double j12, double j21,
                                                                  double j22) {
    // The estimates t = ((-f - j d) y) c, each one fused operation from the quotient before.
    const double y1 = 1 / j11, y2 = 1 / j22;
    const double c1 = __builtin_fma(-j11, y1, 1), c2 = __builtin_fma(-j22, y2, 1);
    const double slope1 = (-j12 * y1) * c1, start1 = (-f1 * y1) * c1;
    const double slope2 = (-j21 * y2) * c2, start2 = (-f2 * y2) * c2;
    quotient_checks checks(j11, j22);
    double d1 = 0.0, d2 = 0.0;
    int sweep = 0;
    for (; sweep < sweeps; ++sweep) {
        // q = n y + t: on the path from d to q only n's product and difference and q's
        // fused operation.
        const double n1 = -f1 - j12 * d2;
        const double new1 = __builtin_fma(n1, y1, __builtin_fma(slope1, d2, start1));
        const double n2 = -f2 - j21 * new1;
        const double new2 = __builtin_fma(n2, y2, __builtin_fma(slope2, new1, start2));
        checks.add(new1, n1, new2, n2);
        const bool done = same_bits(new1, d1) && same_bits(new2, d2);
        d1 = new1;
        d2 = new2;
        if (done) break;
    }
    return {d1, d2, y1, y2, sweep < sweeps ? sweep + 1 : sweeps, checks.passed()};
}

namespace {

// Compiled for the fused operations; entered only where the processor has them.
PRINCIPAL03_FUSED bool fused_sweeps(vector2& dx, const vector2& fx, const matrix2& jac) {
    double f1 = fx(1), f2 = fx(2);
    double j11 = jac(1, 1), j12 = jac(1, 2), j21 = jac(2, 1), j22 = jac(2, 2);
    double_flags flags;
    // The operations below take their operands from here, after the flags are clear.
    flags.begin(f1, f2, j11, j12, j21, j22);
    const reciprocal_sweeps s = sweeps_by_checked_reciprocals(f1, f2, j11, j12, j21, j22);
    // The flags are read after every operation of the sweeps: each result is an operand, or
    // one of theirs.
    if (!flags.within(s.d1, s.d2, s.y1, s.y2) || !s.checked) return false;
    dx(1) = s.d1;
    dx(2) = s.d2;
    ++core_shortcut_tally.solves_by_reciprocals;
    core_shortcut_tally.skipped_sweeps += sweeps - s.made;
    return true;
}

const bool has_fused_multiply_add = fused_multiply_add_available();

}  // namespace

bool sweeps_by_reciprocals(vector2& dx, const vector2& fx, const matrix2& jac) {
    return has_fused_multiply_add && fused_sweeps(dx, fx, jac);
}

#else

bool sweeps_by_reciprocals(vector2&, const vector2&, const matrix2&) { return false; }

#endif
