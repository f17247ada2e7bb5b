#pragma once
// An exact unsigned integer for the decimal/binary conversions: the reader and the
// renderer both reduce a conversion to integer products, shifts, quotients and comparisons
// that must not lose a single bit.
//
// Its storage is fixed (no allocation, so the read and render paths cannot fail for want
// of memory), sized by the largest value any caller forms:
//   - the renderer, floor(m * 2^e * 10^k) for m < 2^53: with e <= 0 and k up to 341,
//     m * 10^341 < 2^53 * 2^1133 (1186 bits); with e > 0, m * 2^e < 2^1024 is divided;
//   - the reader, N * 10^E for N <= 10^24 (80 bits): 5^308 * N < 2^796, and for E < 0 the
//     numerator N * 2^shift with shift <= 1074 - 28 (1126 bits), the divisor 5^k (k < 350,
//     811 bits) and their products with a quotient below 2^54 (1127 bits);
//   - the exact path of the power route, fixed-point products of two values of at most
//     1024 + 2 bits (2052 bits).
// 4096 bits hold all of these with room to spare. A value beyond the capacity is a
// fault of the caller; no caller comes within a factor of two of it.

#include <array>
#include <cstdint>

class big_number {
  public:
    static constexpr unsigned capacity_bits = 4096;

    big_number() = default;  // zero
    explicit big_number(std::uint64_t v);
    static big_number from_u128(unsigned __int128 v);
    big_number(const big_number& other) { *this = other; }
    big_number& operator=(const big_number& other);

    bool is_zero() const { return size_ == 0; }
    unsigned bit_length() const;               // 0 for zero
    bool bit(unsigned index) const;            // bit `index` (0 = lowest); false above the top
    bool any_bit_below(unsigned index) const;  // any set bit strictly below `index`
    // The `count` (1 to 64) bits from the highest set bit downwards, as an integer:
    // floor(value * 2^(count - bit_length())). A value shorter than `count` bits is
    // therefore shifted up (its missing low bits read as zero); zero gives 0.
    std::uint64_t top_bits(unsigned count) const;

    void add_small(std::uint32_t v);
    void add(const big_number& other);
    void multiply_small(std::uint32_t v);
    void multiply(const big_number& other);  // `other` may be *this
    void multiply_power_of_5(unsigned exponent);
    void multiply_power_of_10(unsigned exponent);
    void shift_left(unsigned bits);
    void shift_right(unsigned bits);                    // drops the bits shifted out (floor)
    void subtract(const big_number& other);             // requires *this >= other
    std::uint32_t divide_small(std::uint32_t divisor);  // returns the remainder; divisor != 0
    // Divides by 10^exponent, dropping the remainder (floor).
    void divide_power_of_10(unsigned exponent);
    friend int compare(const big_number& a, const big_number& b);  // -1, 0, 1

  private:
    static constexpr unsigned limb_bits = 32;
    static constexpr unsigned capacity = capacity_bits / limb_bits;

    void trim();
    void push(std::uint32_t limb);
    // Long division from the top limb, returning the remainder; a divisor given as a
    // std::integral_constant divides by a constant (big_number.cpp only).
    template <typename Divisor>
    std::uint32_t divide_by(Divisor divisor);
    // Least significant first, no zero limb on top; limbs from size_ up are unused.
    std::array<std::uint32_t, capacity> limbs_;
    unsigned size_ = 0;
};
