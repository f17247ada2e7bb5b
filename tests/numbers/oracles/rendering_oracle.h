#pragma once
// An exact oracle for the result-file number fields, independent of the program's
// renderer: GMP integers give the full decimal expansion of a double.

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace oracles {

// The oracle: the exact decimal expansion of the double from GMP integers (the value is
// M or M / 10^z with M = m * 2^e or m * 5^z), its first 18 digits read off, and both
// roundings and the layout done on the digit text.
class rendering_oracle {
  public:
    rendering_oracle() {
        for (auto& p : pow5_) mpz_init(p);
        for (auto& p : pow10_) mpz_init(p);
        mpz_set_ui(pow5_[0], 1);
        mpz_set_ui(pow10_[0], 1);
        for (std::size_t i = 1; i < pow5_.size(); ++i) mpz_mul_ui(pow5_[i], pow5_[i - 1], 5);
        for (std::size_t i = 1; i < pow10_.size(); ++i) mpz_mul_ui(pow10_[i], pow10_[i - 1], 10);
    }
    rendering_oracle(const rendering_oracle&) = delete;
    ~rendering_oracle() {
        for (auto& p : pow5_) mpz_clear(p);
        for (auto& p : pow10_) mpz_clear(p);
    }

    // Thread-safe: the power tables are only read.
    std::string field(std::uint64_t bits, std::string& digits, int& exponent) const {
        const bool sign = (bits >> 63) != 0;
        const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FFu;
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (biased == 0x7FF) {
            std::string text = fraction == 0                 ? "1#INF"
                               : bits == 0xFFF8000000000000u ? "1#IND"
                               : (fraction >> 51) != 0       ? "1#QNAN"
                                                             : "1#SNAN";
            digits = text;
            return text + std::string(25 - text.size(), '.');
        }
        if (biased == 0 && fraction == 0) {
            digits = "0";
            exponent = 0;
            return "    0.000000000000000E+00";
        }
        const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
        const int e = (biased == 0 ? 1 : static_cast<int>(biased)) - 1075;

        mpz_t big, first;
        mpz_inits(big, first, nullptr);
        const int z = e < 0 ? -e : 0;  // value = big / 10^z
        mpz_set_ui(big, m);
        if (e < 0) {
            mpz_mul(big, big, pow5_[static_cast<std::size_t>(z)]);
        } else {
            mpz_mul_2exp(big, big, static_cast<mp_bitcnt_t>(e));
        }
        int length = static_cast<int>(mpz_sizeinbase(big, 10));
        if (mpz_cmp(big, pow10_[static_cast<std::size_t>(length - 1)]) < 0) --length;
        if (length >= 18) {
            mpz_tdiv_q(first, big, pow10_[static_cast<std::size_t>(length - 18)]);
        } else {
            mpz_mul(first, big, pow10_[static_cast<std::size_t>(18 - length)]);
        }
        std::string eighteen(20, '\0');
        mpz_get_str(eighteen.data(), 10, first);
        eighteen.resize(18);
        mpz_clears(big, first, nullptr);
        int p = length - z;

        std::string kept = eighteen.substr(0, 17);
        if (eighteen[17] >= '5' && round_up(kept)) ++p;
        while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
        digits = kept;
        exponent = p;

        std::string shown = kept.substr(0, 16);
        shown.resize(16, '0');
        if (kept.size() == 17 && kept[16] >= '5' && round_up(shown)) ++p;
        const int q = p - 1;
        const int magnitude = std::abs(q);
        std::string text = (sign ? "-" : "") + shown.substr(0, 1) + "." + shown.substr(1);
        std::string exponent_digits = std::to_string(magnitude);
        if (magnitude < 100) {
            text += std::string("E") + (q < 0 ? "-" : "+") +
                    std::string(2 - exponent_digits.size(), '0') + exponent_digits;
        } else {
            text += (q < 0 ? "-" : "+") + exponent_digits;
        }
        return std::string(25 - text.size(), ' ') + text;
    }

    // The double with the largest value at or below t = digits18 * 10^(p - 18), or 0 if
    // that is outside the finite range; used to place samples at decimal boundaries.
    std::uint64_t double_at_or_below(std::uint64_t digits18, int p) const {
        mpz_t num, den, q;
        mpz_inits(num, den, q, nullptr);
        mpz_set_ui(num, digits18);
        mpz_set_ui(den, 1);
        if (p >= 18) {
            mpz_mul(num, num, pow10_[static_cast<std::size_t>(p - 18)]);
        } else {
            mpz_set(den, pow10_[static_cast<std::size_t>(18 - p)]);
        }
        // floor(log2 t)
        long log2 =
            static_cast<long>(mpz_sizeinbase(num, 2)) - static_cast<long>(mpz_sizeinbase(den, 2));
        mpz_mul_2exp(q, den, static_cast<mp_bitcnt_t>(log2 >= 0 ? log2 : 0));
        if (log2 < 0) mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(-log2));
        const bool below = mpz_cmp(num, q) < 0;
        if (log2 < 0) mpz_fdiv_q_2exp(num, num, static_cast<mp_bitcnt_t>(-log2));
        if (below) --log2;
        std::uint64_t result = 0;
        const long e = std::max(log2 - 52, -1074L);
        if (e <= 971) {
            if (e < 0) {
                mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(-e));
            } else {
                mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(e));
            }
            mpz_fdiv_q(q, num, den);
            const std::uint64_t m = mpz_get_ui(q);
            if (m >= (std::uint64_t{1} << 52)) {
                result =
                    (static_cast<std::uint64_t>(e + 1075) << 52) | (m - (std::uint64_t{1} << 52));
            } else {
                result = m;  // subnormal, e = -1074
            }
        }
        mpz_clears(num, den, q, nullptr);
        return result;
    }

  private:
    // Adds one unit in the last digit; true if the carry left "1" followed by zeros.
    static bool round_up(std::string& digits) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i > 0) {
            ++digits[i - 1];
            return false;
        }
        digits[0] = '1';
        return true;
    }

    std::array<mpz_t, 1075> pow5_;
    std::array<mpz_t, 1120> pow10_;
};

}  // namespace oracles
