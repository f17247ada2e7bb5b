/*
 * Holds a number as a vector of 32-bit limbs, an empty vector being zero, and works on it in place
 * with schoolbook arithmetic whose carries sit in 64-bit intermediates. The length and comparison
 * code trusts that the top limb is nonzero, so operations that can shrink a number end in trim()
 * or clear the vector, while growing ones push a carry only when it is nonzero. Powers of ten are
 * split into factors that fit one limb, plus a shift when multiplying.
 */
#include "support/big_number.h"

#include <algorithm>
#include <bit>

namespace {

constexpr unsigned limb_bits = 32;
// The largest powers that fit one limb: the bulk of a power is applied a limb at a time.
constexpr unsigned max_power_of_5_exponent = 13;
constexpr std::uint32_t max_power_of_5 = 1220703125u;  // 5^13
constexpr unsigned max_power_of_10_exponent = 9;
constexpr std::uint32_t max_power_of_10 = 1000000000u;  // 10^9

// The result must fit 32 bits, as nothing here detects a wrap; callers pass only the exponent left
// over after the full-limb steps, at most 12 for base 5 and 8 for base 10.
std::uint32_t small_power(std::uint32_t base, unsigned exponent) {
    std::uint32_t result = 1;
    while (exponent-- > 0) result *= base;
    return result;
}

}  // namespace

big_number::big_number(std::uint64_t v) {
    // Stopping once v is zero keeps a zero limb off the top and leaves 0 as the empty vector.
    while (v != 0) {
        limbs_.push_back(static_cast<std::uint32_t>(v));
        v >>= limb_bits;
    }
}

big_number big_number::from_u128(unsigned __int128 v) {
    big_number result;
    while (v != 0) {
        result.limbs_.push_back(static_cast<std::uint32_t>(v));
        v >>= limb_bits;
    }
    return result;
}

void big_number::trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

unsigned big_number::bit_length() const {
    if (limbs_.empty()) return 0;
    // Limbs {0, 1}, the value 2^32, give 2 * 32 - 31 = 33.
    return static_cast<unsigned>(limbs_.size()) * limb_bits -
           static_cast<unsigned>(std::countl_zero(limbs_.back()));
}

bool big_number::bit(unsigned index) const {
    const std::size_t limb = index / limb_bits;
    if (limb >= limbs_.size()) return false;
    return ((limbs_[limb] >> (index % limb_bits)) & 1u) != 0;
}

bool big_number::any_bit_below(unsigned index) const {
    // Index 40 checks limb 0 whole, then the low 8 bits of limb 1. The minimum stops an index
    // above the top from reading past the vector.
    const std::size_t whole = std::min<std::size_t>(index / limb_bits, limbs_.size());
    for (std::size_t i = 0; i < whole; ++i) {
        if (limbs_[i] != 0) return true;
    }
    if (whole == limbs_.size()) return false;
    const unsigned partial = index % limb_bits;
    return partial != 0 && (limbs_[whole] & ((1u << partial) - 1u)) != 0;
}

std::uint64_t big_number::top_bits(unsigned count) const {
    const unsigned length = bit_length();
    if (length == 0) return 0;
    // Here the value has at most 64 bits, so two limbs hold all of it. For 5 (length 3) and count
    // 8 the result is 5 << 5 = 160.
    if (length <= count) {
        std::uint64_t value = limbs_[0];
        if (limbs_.size() > 1) value |= static_cast<std::uint64_t>(limbs_[1]) << limb_bits;
        return value << (count - length);
    }
    const unsigned shift = length - count;
    const std::size_t first = shift / limb_bits;
    unsigned __int128 window = 0;
    // Three limbs are enough: the offset inside the first is at most 31 bits and count at most 64,
    // so 95 of the 96 bits can be needed.
    for (std::size_t i = std::min(first + 3, limbs_.size()); i-- > first;) {
        window = (window << limb_bits) | limbs_[i];
    }
    window >>= shift % limb_bits;
    // A shift by 64 would be undefined, so the full width gets its mask separately.
    const std::uint64_t mask = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    return static_cast<std::uint64_t>(window) & mask;
}

void big_number::add_small(std::uint32_t v) {
    std::uint64_t carry = v;
    for (std::size_t i = 0; carry != 0 && i < limbs_.size(); ++i) {
        carry += limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(carry);
        carry >>= limb_bits;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
}

void big_number::add(const big_number& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        carry += limbs_[i];
        if (i < other.limbs_.size()) carry += other.limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(carry);
        carry >>= limb_bits;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
}

void big_number::multiply_small(std::uint32_t v) {
    if (v == 0) {
        limbs_.clear();
        return;
    }
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
        carry += static_cast<std::uint64_t>(limb) * v;
        limb = static_cast<std::uint32_t>(carry);
        carry >>= limb_bits;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
}

void big_number::multiply(const big_number& other) {
    if (limbs_.empty() || other.limbs_.empty()) {
        limbs_.clear();
        return;
    }
    std::vector<std::uint32_t> product(limbs_.size() + other.limbs_.size(), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        std::uint64_t carry = 0;
        const std::uint64_t a = limbs_[i];
        for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
            // The largest sum, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so the carry
            // cannot overflow. Writing to a separate product keeps both factors intact, even when
            // they are the same object.
            carry += a * other.limbs_[j] + product[i + j];
            product[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= limb_bits;
        }
        product[i + other.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    limbs_ = std::move(product);
    trim();
}

void big_number::multiply_power_of_5(unsigned exponent) {
    // Exponent 30 becomes two multiplications by 5^13 and one by 5^4 = 625.
    for (; exponent >= max_power_of_5_exponent; exponent -= max_power_of_5_exponent) {
        multiply_small(max_power_of_5);
    }
    if (exponent > 0) multiply_small(small_power(5, exponent));
}

void big_number::multiply_power_of_10(unsigned exponent) {
    // 10^n = 5^n * 2^n, so the factor of two costs only a shift.
    multiply_power_of_5(exponent);
    shift_left(exponent);
}

void big_number::shift_left(unsigned bits) {
    // Inserting low zero limbs into an empty vector would break the form of zero.
    if (limbs_.empty()) return;
    const std::size_t whole = bits / limb_bits;
    const unsigned partial = bits % limb_bits;
    // With partial 0 the carry would need a shift by 32, which is undefined for a 32-bit limb.
    if (partial != 0) {
        std::uint32_t carry = 0;
        for (auto& limb : limbs_) {
            const std::uint32_t next = limb >> (limb_bits - partial);
            limb = (limb << partial) | carry;
            carry = next;
        }
        if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0u);
}

void big_number::shift_right(unsigned bits) {
    const std::size_t whole = bits / limb_bits;
    if (whole >= limbs_.size()) {
        limbs_.clear();
        return;
    }
    limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(whole));
    const unsigned partial = bits % limb_bits;
    if (partial != 0) {
        // Going upwards, limb i + 1 is still unshifted when its low bits are taken.
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] : 0u;
            limbs_[i] = (limbs_[i] >> partial) | (high << (limb_bits - partial));
        }
    }
    trim();
}

void big_number::subtract(const big_number& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        std::int64_t difference = static_cast<std::int64_t>(limbs_[i]) + borrow;
        if (i < other.limbs_.size()) difference -= other.limbs_[i];
        borrow = difference < 0 ? -1 : 0;
        // The conversion wraps a negative difference by 2^32, which the borrow repays from the
        // next limb. Taking 1 from {0, 1} gives {0xFFFFFFFF, 0}, trimmed to one limb. A borrow
        // left after the top limb is dropped, hence the precondition.
        limbs_[i] = static_cast<std::uint32_t>(difference);
    }
    trim();
}

std::uint32_t big_number::divide_small(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
        // The remainder stays below the divisor, so each quotient fits one limb.
        const std::uint64_t current = (remainder << limb_bits) | limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
}

void big_number::divide_power_of_10(unsigned exponent) {
    // Successive floor divisions compose: floor(floor(x / a) / b) = floor(x / (a * b)).
    // The full-limb power is a constant, so its division compiles to a multiplication.
    for (; exponent >= max_power_of_10_exponent; exponent -= max_power_of_10_exponent) {
        std::uint64_t remainder = 0;
        for (std::size_t i = limbs_.size(); i-- > 0;) {
            const std::uint64_t current = (remainder << limb_bits) | limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(current / max_power_of_10);
            remainder = current % max_power_of_10;
        }
        trim();
        // Zero stays zero under further division, so a large exponent ends early.
        if (limbs_.empty()) return;
    }
    if (exponent > 0) divide_small(small_power(10, exponent));
}

int compare(const big_number& a, const big_number& b) {
    // With no zero limb on top, the longer number is the larger.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
        if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
}
