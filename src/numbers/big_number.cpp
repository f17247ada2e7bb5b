/*
 * Does exact unsigned arithmetic in place on 32-bit limbs, with 64-bit intermediates whose upper
 * half carries into the next limb. Zero is the empty limb list, and operations that can clear the
 * top limbs drop them before returning, because bit_length() and compare() read the size as the
 * magnitude. Powers of ten are split up: multiplying applies limb-sized powers of 5 and then a
 * shift, while dividing takes out factors of at most 10^9. A caller that still needs the old value
 * copies it first.
 */
#include "numbers/big_number.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <type_traits>

#include "numbers/power_tables.h"

namespace {

// The largest powers that fit one limb: the bulk of a power is applied a limb at a time.
constexpr unsigned max_power_of_5_exponent = 13;
constexpr auto max_power_of_5 =
    static_cast<std::uint32_t>(power_tables::powers_of_5[max_power_of_5_exponent]);
constexpr unsigned max_power_of_10_exponent = 9;
constexpr std::uint32_t max_power_of_10 = 1000000000u;  // 10^9

// Proves that 13 is the largest usable exponent: 5^13 = 1220703125 fits a limb, 5^14 = 6103515625
// does not.
static_assert(power_tables::powers_of_5[max_power_of_5_exponent + 1] >> 32 != 0);

std::uint32_t small_power_of_10(unsigned exponent) {
    std::uint32_t result = 1;
    while (exponent-- > 0) result *= 10;
    return result;
}

}  // namespace

// Stops once the remaining value is zero, so no zero limb lands on top and 0 leaves the number
// empty.
big_number::big_number(std::uint64_t v) {
    while (v != 0) {
        push(static_cast<std::uint32_t>(v));
        v >>= limb_bits;
    }
}

big_number big_number::from_u128(unsigned __int128 v) {
    big_number result;
    while (v != 0) {
        result.push(static_cast<std::uint32_t>(v));
        v >>= limb_bits;
    }
    return result;
}

// Copies just the limbs in use; those above size_ may never have been initialised. The copy
// constructor comes through here too.
big_number& big_number::operator=(const big_number& other) {
    if (this != &other) {
        std::copy_n(other.limbs_.begin(), other.size_, limbs_.begin());
        size_ = other.size_;
    }
    return *this;
}

void big_number::push(std::uint32_t limb) {
    assert(size_ < capacity);
    limbs_[size_++] = limb;
}

void big_number::trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
}

unsigned big_number::bit_length() const {
    if (size_ == 0) return 0;
    // For 2^32 the limbs are {0, 1}: 2 * 32 - 31 leading zeros = 33 bits.
    return size_ * limb_bits - static_cast<unsigned>(std::countl_zero(limbs_[size_ - 1]));
}

bool big_number::bit(unsigned index) const {
    const unsigned limb = index / limb_bits;
    if (limb >= size_) return false;
    return ((limbs_[limb] >> (index % limb_bits)) & 1u) != 0;
}

bool big_number::any_bit_below(unsigned index) const {
    const unsigned whole = std::min(index / limb_bits, size_);
    for (unsigned i = 0; i < whole; ++i) {
        if (limbs_[i] != 0) return true;
    }
    // With every limb in use already checked, limbs_[whole] would be past the number's top.
    if (whole == size_) return false;
    const unsigned partial = index % limb_bits;
    return partial != 0 && (limbs_[whole] & ((1u << partial) - 1u)) != 0;
}

std::uint64_t big_number::top_bits(unsigned count) const {
    const unsigned length = bit_length();
    if (length == 0) return 0;
    if (length <= count) {
        // At most 64 bits here, so two limbs hold the whole value.
        std::uint64_t value = limbs_[0];
        if (size_ > 1) value |= static_cast<std::uint64_t>(limbs_[1]) << limb_bits;
        return value << (count - length);
    }
    const unsigned shift = length - count;
    const unsigned first = shift / limb_bits;
    unsigned __int128 window = 0;
    // Three limbs are enough: at most 31 unwanted low bits plus 64 wanted ones make 95. With
    // length 100 and count 64, shift is 36, so limbs 1 to 3 are gathered and moved down by 4.
    for (unsigned i = std::min(first + 3, size_); i-- > first;) {
        window = (window << limb_bits) | limbs_[i];
    }
    window >>= shift % limb_bits;
    // Shifting a 64-bit one by 64 is undefined, so the full mask is a separate case.
    const std::uint64_t mask = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    return static_cast<std::uint64_t>(window) & mask;
}

void big_number::add_small(std::uint32_t v) {
    std::uint64_t carry = v;
    for (unsigned i = 0; carry != 0 && i < size_; ++i) {
        carry += limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(carry);
        carry >>= limb_bits;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
}

// Zero-extends this number to the longer length first. The top limb cannot end up as a stray zero:
// if its sum wraps to 0, the carry is pushed above it.
void big_number::add(const big_number& other) {
    assert(other.size_ <= capacity);
    while (size_ < other.size_) limbs_[size_++] = 0;
    std::uint64_t carry = 0;
    for (unsigned i = 0; i < size_; ++i) {
        carry += limbs_[i];
        if (i < other.size_) carry += other.limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(carry);
        carry >>= limb_bits;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
}

void big_number::multiply_small(std::uint32_t v) {
    // Multiplying through would leave zero limbs on top, so the number is emptied instead.
    if (v == 0) {
        size_ = 0;
        return;
    }
    std::uint64_t carry = 0;
    for (unsigned i = 0; i < size_; ++i) {
        // Cannot overflow: (2^32 - 1)^2 plus a carry of at most 2^32 - 1 stays below 2^64.
        carry += static_cast<std::uint64_t>(limbs_[i]) * v;
        limbs_[i] = static_cast<std::uint32_t>(carry);
        carry >>= limb_bits;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
}

void big_number::multiply(const big_number& other) {
    if (size_ == 0 || other.size_ == 0) {
        size_ = 0;
        return;
    }
    const unsigned size = size_ + other.size_;
    assert(size <= capacity + 1);
    // The product's top limb may be zero; one more than the capacity is room for it.
    std::array<std::uint32_t, capacity + 1> product{};
    for (unsigned i = 0; i < size_; ++i) {
        std::uint64_t carry = 0;
        const std::uint64_t a = limbs_[i];
        for (unsigned j = 0; j < other.size_; ++j) {
            // The extreme case, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so product,
            // old limb and carry fit together.
            carry += a * other.limbs_[j] + product[i + j];
            product[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= limb_bits;
        }
        // Plain assignment is enough, since earlier rows end one limb lower and this one is still
        // zero.
        product[i + other.size_] = static_cast<std::uint32_t>(carry);
    }
    unsigned length = size;
    while (length > 0 && product[length - 1] == 0) --length;
    assert(length <= capacity);
    std::copy_n(product.begin(), length, limbs_.begin());
    size_ = length;
}

// For exponent 30 this multiplies by 5^13 twice and then by 5^4 = 625.
void big_number::multiply_power_of_5(unsigned exponent) {
    for (; exponent >= max_power_of_5_exponent; exponent -= max_power_of_5_exponent) {
        multiply_small(max_power_of_5);
    }
    if (exponent > 0) multiply_small(static_cast<std::uint32_t>(power_tables::powers_of_5[exponent]));
}

void big_number::multiply_power_of_10(unsigned exponent) {
    multiply_power_of_5(exponent);
    shift_left(exponent);
}

void big_number::shift_left(unsigned bits) {
    if (size_ == 0) return;
    const unsigned whole = bits / limb_bits;
    const unsigned partial = bits % limb_bits;
    // A partial shift of 0 must skip this loop, because limb_bits - partial would be 32, an
    // undefined shift for a limb.
    if (partial != 0) {
        std::uint32_t carry = 0;
        for (unsigned i = 0; i < size_; ++i) {
            const std::uint32_t next = limbs_[i] >> (limb_bits - partial);
            limbs_[i] = (limbs_[i] << partial) | carry;
            carry = next;
        }
        if (carry != 0) push(carry);
    }
    if (whole == 0) return;
    assert(size_ + whole <= capacity);
    // The ranges can overlap and the limbs move up, so copying starts from the top; a forward copy
    // could overwrite limbs not yet moved.
    std::copy_backward(limbs_.begin(), limbs_.begin() + size_, limbs_.begin() + size_ + whole);
    std::fill_n(limbs_.begin(), whole, 0u);
    size_ += whole;
}

void big_number::shift_right(unsigned bits) {
    const unsigned whole = bits / limb_bits;
    // Also covers zero, whose size_ is 0.
    if (whole >= size_) {
        size_ = 0;
        return;
    }
    std::copy(limbs_.begin() + whole, limbs_.begin() + size_, limbs_.begin());
    size_ -= whole;
    const unsigned partial = bits % limb_bits;
    if (partial != 0) {
        for (unsigned i = 0; i < size_; ++i) {
            const std::uint32_t high = i + 1 < size_ ? limbs_[i + 1] : 0u;
            limbs_[i] = (limbs_[i] >> partial) | (high << (limb_bits - partial));
        }
    }
    trim();
}

void big_number::subtract(const big_number& other) {
    std::int64_t borrow = 0;
    for (unsigned i = 0; i < size_; ++i) {
        std::int64_t difference = static_cast<std::int64_t>(limbs_[i]) + borrow;
        if (i < other.size_) difference -= other.limbs_[i];
        // The borrow is kept as -1 or 0, and the cast below wraps modulo 2^32: 0 - 1 stores
        // 0xFFFFFFFF and borrows from the next limb. Since *this >= other, no borrow is left after
        // the top limb.
        borrow = difference < 0 ? -1 : 0;
        limbs_[i] = static_cast<std::uint32_t>(difference);
    }
    trim();
}

template <typename Divisor>
std::uint32_t big_number::divide_by(Divisor divisor) {
    const std::uint64_t by = divisor;
    std::uint64_t remainder = 0;
    for (unsigned i = size_; i-- > 0;) {
        // The remainder is below the divisor, so current / by fits one limb and the shifted
        // remainder fits 64 bits.
        const std::uint64_t current = (remainder << limb_bits) | limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(current / by);
        remainder = current % by;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
}

std::uint32_t big_number::divide_small(std::uint32_t divisor) { return divide_by(divisor); }

// For exponent 20 this divides by 10^9 twice and then by 10^2. Once the quotient reaches zero,
// further divisions cannot change it, hence the early return.
void big_number::divide_power_of_10(unsigned exponent) {
    // Successive floor divisions compose: floor(floor(x / a) / b) = floor(x / (a * b)).
    // The full-limb power goes in as a constant, so its division compiles to a
    // multiplication.
    for (; exponent >= max_power_of_10_exponent; exponent -= max_power_of_10_exponent) {
        divide_by(std::integral_constant<std::uint32_t, max_power_of_10>{});
        if (size_ == 0) return;
    }
    if (exponent > 0) divide_small(small_power_of_10(exponent));
}

int compare(const big_number& a, const big_number& b) {
    // More limbs means a larger value only because the top limb is never zero; at equal sizes the
    // highest differing limb decides.
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (unsigned i = a.size_; i-- > 0;) {
        if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
}
