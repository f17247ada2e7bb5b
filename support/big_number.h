#pragma once
// An exact unsigned integer of any size, for the decimal/binary conversions: the
// reader and the renderer both reduce a conversion to integer products, shifts,
// quotients and comparisons that must not lose a single bit.

#include <cstdint>
#include <vector>

class big_number {
  public:
    big_number() = default;  // zero
    explicit big_number(std::uint64_t v);
    static big_number from_u128(unsigned __int128 v);

    bool is_zero() const { return limbs_.empty(); }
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
    void trim();
    std::vector<std::uint32_t> limbs_;  // least significant first, no zero limb on top
};
