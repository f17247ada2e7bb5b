// The route of x87_power_real_two (numbers/x87_power.cpp) for many quotients in a row: the
// logarithm, round, exponential-minus-one and scale instructions on each, in the same
// order on the same operands under the same control word, which the unit gives the same
// bits; only the loads of the control word, which cost about as much as the route itself,
// are made once for all of them. The test compares the two on every kind of q.

#include "core/lane_powers.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "numbers/x87_arithmetic.h"

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

// The route's steps on K quotients, each step taken for all of them before the next: the
// steps of one are a chain of long instructions, and the others' fill its waits. Each q
// meets the same instructions on the same operands as alone.
template <std::size_t K>
void powers_in_power_word(const double* q, long double* power) {
    long double t[K], rounded[K], g[K], power_of_fraction[K], scaled[K];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        const long double value = q[k];
        const long double magnitude = value < 0 ? -value : value;
        // 2 * log2 |q|, rounded once to 64 bits
        asm volatile("fyl2x" : "=t"(t[k]) : "0"(magnitude), "u"(static_cast<long double>(2)) : "st(1)");
    }
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) asm volatile("frndint" : "=t"(rounded[k]) : "0"(t[k]));
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        g[k] = t[k] - rounded[k];
        // 2^|g| - 1
        asm volatile("f2xm1" : "=t"(power_of_fraction[k]) : "0"(g[k] < 0 ? -g[k] : g[k]));
    }
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        scaled[k] = power_of_fraction[k] + 1;
        if (g[k] < 0) scaled[k] = 1 / scaled[k];
        asm volatile("fscale" : "=t"(power[k]) : "0"(scaled[k]), "u"(rounded[k]));
    }
}

std::size_t x87_powers_real_two(const double* q, long double* p, std::size_t n) {
    // No fault of the caller's is pending past this wait, and no trapped flag stands (it
    // would have faulted): the route's word, which masks everything, may go over the flags.
    asm volatile("fwait" ::: "memory");
    unsigned short saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    x87_words::load_keeping_flags(x87_words::power_control);

    unsigned short status = 0;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const long double value = q[i];
        if (value == 0) {
            p[i] = 0;
            continue;
        }
        long double power;
        powers_in_power_word<1>(q + i, &power);

        // The square judged as a double: only the store can overflow (x87_power.cpp), and
        // the overflow flag is clear until the first store that does, where this stops.
        double as_double;
        asm volatile("fstl %0\n\tfnstsw %1" : "=m"(as_double), "=am"(status) : "t"(power));
        if ((status & 0x08) != 0) break;
        p[i] = as_double < 2.2250738585072014e-308 ? static_cast<long double>(as_double) : power;
    }

    // The precision and underflow flags the route leaves are masked in the caller's word; a
    // trapped one must be cleared before that word is back.
    asm volatile("fnstsw %0" : "=am"(status));
    if ((status & x87_words::trapped_flags) != 0) {
        x87_words::load_clearing_flags(saved);
    } else {
        x87_words::load_keeping_flags(saved);
    }
    return i;
}

void load_power_control_word() {
    // After the wait no trapped exception is pending (it would have faulted), so the word,
    // which masks everything, may go over the flags as they stand.
    asm volatile("fwait" ::: "memory");
    x87_words::load_keeping_flags(x87_words::power_control);
}

namespace {

// Bounds of the square that the route keeps as it is: at least the smallest normal double
// (below it the route judges the square below normal), and below the point from which
// storing it as a double overflows, 2^1024 - 2^970 (halfway from the largest double to
// 2^1024, which rounds to the even 2^1024).
constexpr long double smallest_kept = 0x1p-1022L;
constexpr long double overflowing = 0x1p1024L - 0x1p970L;

}  // namespace

bool x87_powers_in_power_word(const double* q, long double* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) powers_in_power_word<2>(q + i, p + i);
    if (i < n) powers_in_power_word<1>(q + i, p + i);
    for (i = 0; i < n; ++i) {
        // Quiet comparisons: a NaN power (from a q that is not finite) fails both.
        if (!(p[i] >= smallest_kept && p[i] < overflowing)) return false;
    }
    return true;
}

bool product_as_the_core_rounds(long double p, double r, double& m) {
    // p = P 2^(E - 16383 - 63) with the integer bit set; r = R 2^(e - 1023 - 52).
    std::uint64_t p_significand;
    std::uint16_t p_top;
    std::memcpy(&p_significand, &p, 8);
    std::memcpy(&p_top, reinterpret_cast<const char*>(&p) + 8, 2);
    const std::uint64_t r_bits = std::bit_cast<std::uint64_t>(r);
    const std::uint64_t sign = r_bits & (1ull << 63);
    const int r_field = static_cast<int>((r_bits >> 52) & 0x7FF);
    if ((r_bits << 1) == 0) {
        // P times a zero is a zero of r's sign.
        m = std::bit_cast<double>(sign);
        return true;
    }
    if (r_field == 0 || r_field == 0x7FF || (p_top & 0x8000) != 0 ||
        (p_significand >> 63) == 0)
        return false;
    using u128 = unsigned __int128;
    const std::uint64_t r_significand = (r_bits & ((1ull << 52) - 1)) | (1ull << 52);
    // The exact product, 116 or 117 bits: from 2^115 up to below 2^117.
    const u128 product = static_cast<u128>(p_significand) * r_significand;
    const int shift = (product >> 116) != 0 ? 64 : 63;  // to a 53-bit significand
    std::uint64_t significand = static_cast<std::uint64_t>(product >> shift);
    const u128 rest = product & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    // To nearest, a tie to the even significand.
    int exponent = static_cast<int>(p_top) - 16383 - 63 + r_field - 1023 - 52 + shift + 52;
    if (rest > half || (rest == half && (significand & 1) != 0)) {
        if (++significand == (1ull << 53)) {
            significand >>= 1;
            ++exponent;
        }
    }
    // m = significand 2^(exponent - 52), significand from 2^52 up to below 2^53.
    const int field = exponent + 1023;
    if (field < 1 || field > 2046) return false;
    m = std::bit_cast<double>(sign | (static_cast<std::uint64_t>(field) << 52) |
                              (significand & ((1ull << 52) - 1)));
    return true;
}

#endif
