/*
 * Runs big_number and GMP side by side and requires them to agree. In the randomized test each
 * operation changes its operand in place, so one result feeds the next operation, and a full
 * comparison follows each change so that the first differing step is the one reported. The second
 * test needs no GMP: it checks zero, full-width and self-operand cases against constants worked
 * out by hand.
 */
#include "numbers/big_number.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "support/random_bits.h"

namespace {

// Holds one value in both representations; every operation is applied to both and the
// results compared through the public interface only (bit by bit).
class pair_value {
  public:
    pair_value() { mpz_init(oracle_); }
    // A copied mpz_t would share its limb storage with the source, and both destructors would then
    // clear it.
    pair_value(const pair_value&) = delete;
    ~pair_value() { mpz_clear(oracle_); }

    // A random value of 1 to `max_chunks` 32-bit chunks, sometimes with zero chunks,
    // built by shift-and-add.
    void randomize(std::uint64_t& state, unsigned max_chunks) {
        value_ = big_number();
        mpz_set_ui(oracle_, 0);
        const unsigned chunks = 1 + static_cast<unsigned>(splitmix64(state) % max_chunks);
        for (unsigned i = 0; i < chunks; ++i) {
            const std::uint64_t r = splitmix64(state);
            // One chunk in eight is forced to zero by the low three bits; the chunk itself comes
            // from the high half, so that choice does not skew it. Leading zero chunks make the
            // value shorter, and it can be zero altogether.
            const std::uint32_t chunk = (r & 7) == 0 ? 0u : static_cast<std::uint32_t>(r >> 32);
            value_.shift_left(32);
            value_.add_small(chunk);
            mpz_mul_2exp(oracle_, oracle_, 32);
            mpz_add_ui(oracle_, oracle_, chunk);
        }
    }

    // The two members must stay equal in value, so whoever changes one has to make the same change
    // to the other.
    big_number value_;
    mpz_t oracle_;
};

// Compares through the public interface only: the length, then every bit.
void expect_same(const pair_value& p, const char* after) {
    SCOPED_TRACE(after);
    // mpz_sizeinbase gives 1 for zero, while bit_length must give 0, hence the sign test first.
    const unsigned length = mpz_sgn(p.oracle_) == 0 ? 0u : mpz_sizeinbase(p.oracle_, 2);
    ASSERT_EQ(p.value_.bit_length(), length);
    ASSERT_EQ(p.value_.is_zero(), length == 0);
    for (unsigned i = 0; i < length; ++i) {
        ASSERT_EQ(p.value_.bit(i), mpz_tstbit(p.oracle_, i) != 0) << "bit " << i;
    }
}

TEST(big_number, arithmetic_agrees_with_gmp) {
    // The fixed seed makes a failing round repeatable.
    std::uint64_t state = 12345;
    pair_value a, b;
    mpz_t t;
    mpz_init(t);
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        a.randomize(state, 40);
        b.randomize(state, 20);
        // The low bit is forced on because this number is also the divisor in divide_small, which
        // must not be zero.
        const std::uint32_t small = static_cast<std::uint32_t>(splitmix64(state) >> 32) | 1u;
        const unsigned shift = static_cast<unsigned>(splitmix64(state) % 200);
        const unsigned power = static_cast<unsigned>(splitmix64(state) % 400);

        a.value_.multiply_small(small);
        mpz_mul_ui(a.oracle_, a.oracle_, small);
        expect_same(a, "multiply_small");

        a.value_.add_small(small);
        mpz_add_ui(a.oracle_, a.oracle_, small);
        expect_same(a, "add_small");

        a.value_.shift_left(shift);
        mpz_mul_2exp(a.oracle_, a.oracle_, shift);
        expect_same(a, "shift_left");

        a.value_.multiply(b.value_);
        mpz_mul(a.oracle_, a.oracle_, b.oracle_);
        expect_same(a, "multiply");

        const int expected_order = mpz_cmp(a.oracle_, b.oracle_);
        // mpz_cmp promises only the sign of its result, so it is reduced to -1, 0 or 1, the exact
        // values compare must return.
        ASSERT_EQ(compare(a.value_, b.value_), (expected_order > 0) - (expected_order < 0));
        if (expected_order >= 0) {
            a.value_.subtract(b.value_);
            mpz_sub(a.oracle_, a.oracle_, b.oracle_);
            expect_same(a, "subtract");
        }

        a.value_.multiply_power_of_5(power);
        mpz_ui_pow_ui(t, 5, power);
        mpz_mul(a.oracle_, a.oracle_, t);
        expect_same(a, "multiply_power_of_5");

        a.value_.multiply_power_of_10(power / 2);
        mpz_ui_pow_ui(t, 10, power / 2);
        mpz_mul(a.oracle_, a.oracle_, t);
        expect_same(a, "multiply_power_of_10");

        // Both calls divide in place and return the remainder, so this checks the remainder and
        // the next line the quotient.
        ASSERT_EQ(a.value_.divide_small(small), mpz_fdiv_q_ui(a.oracle_, a.oracle_, small));
        expect_same(a, "divide_small");

        a.value_.divide_power_of_10(power / 3);
        mpz_ui_pow_ui(t, 10, power / 3);
        mpz_fdiv_q(a.oracle_, a.oracle_, t);
        expect_same(a, "divide_power_of_10");

        a.value_.shift_right(shift / 2);
        mpz_fdiv_q_2exp(a.oracle_, a.oracle_, shift / 2);
        expect_same(a, "shift_right");

        // Bit queries, at positions around the limb boundaries and the top.
        const unsigned length = a.value_.bit_length();
        // Positions at or past the length must read as zero bits. The modulus is length + 1 so
        // that a zero value does not divide by zero.
        for (unsigned index :
             {0u, 1u, 31u, 32u, 33u, 63u, 64u, length / 2, length - 1, length, length + 40,
              static_cast<unsigned>(splitmix64(state) % (length + 1))}) {
            SCOPED_TRACE(index);
            ASSERT_EQ(a.value_.bit(index), mpz_tstbit(a.oracle_, index) != 0);
            // Some bit below index is set exactly when the lowest set bit is below it: for the
            // value 8 that bit is 3, so index 3 gives false and index 4 true.
            const bool below = index > 0 && mpz_scan1(a.oracle_, 0) < index;
            ASSERT_EQ(a.value_.any_bit_below(index), mpz_sgn(a.oracle_) != 0 && below);
        }
        for (unsigned count : {1u, 17u, 32u, 53u, 54u, 63u, 64u}) {
            SCOPED_TRACE(count);
            // floor(value * 2^(count - length))
            if (count >= length) {
                // Values shorter than count are padded with zeros on the right: 5 has three bits,
                // so its top 17 bits are 5 * 2^14 = 81920.
                mpz_mul_2exp(t, a.oracle_, count - length);
            } else {
                mpz_fdiv_q_2exp(t, a.oracle_, length - count);
            }
            // mpz_export writes nothing for zero, so the word must start at 0. Otherwise t has at
            // most 64 bits and fills just this one word.
            std::uint64_t expected = 0;
            mpz_export(&expected, nullptr, -1, sizeof expected, 0, 0, t);
            ASSERT_EQ(a.value_.top_bits(count), expected);
        }
    }
    mpz_clear(t);
}

TEST(big_number, construction_and_zero_edges) {
    EXPECT_TRUE(big_number().is_zero());
    EXPECT_EQ(big_number().bit_length(), 0u);
    EXPECT_EQ(big_number().top_bits(64), 0u);
    EXPECT_FALSE(big_number().any_bit_below(100));
    EXPECT_TRUE(big_number(0).is_zero());

    const big_number max64(~std::uint64_t{0});
    EXPECT_EQ(max64.bit_length(), 64u);
    EXPECT_EQ(max64.top_bits(64), ~std::uint64_t{0});

    // Sets bits 127, 64, 2 and 0, so both halves are nonzero and the low bits have a gap at 1.
    const unsigned __int128 wide = (static_cast<unsigned __int128>(0x8000000000000001u) << 64) | 5u;
    const big_number w = big_number::from_u128(wide);
    EXPECT_EQ(w.bit_length(), 128u);
    EXPECT_EQ(w.top_bits(64), 0x8000000000000001u);
    EXPECT_TRUE(w.any_bit_below(1));
    EXPECT_FALSE(w.bit(1));
    EXPECT_TRUE(w.bit(2));
    // The upper 64 zero bits passed to from_u128 must not affect the comparison.
    EXPECT_EQ(compare(big_number::from_u128(5), big_number(5)), 0);

    // Subtracting down to zero leaves a proper zero.
    big_number x = w;
    x.subtract(w);
    EXPECT_TRUE(x.is_zero());
    EXPECT_EQ(compare(x, big_number()), 0);

    // multiply(self) squares.
    big_number s(0xFFFFFFFFu);
    s.multiply(s);
    // (2^32 - 1)^2 = 2^64 - 2^33 + 1, which is exactly 64 bits long, so top_bits(64) returns the
    // whole square.
    EXPECT_EQ(s.top_bits(64), 0xFFFFFFFE00000001u);
}

}  // namespace
