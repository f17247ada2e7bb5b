#pragma once
// An exact oracle for the reader's real conversion, independent of the program's: the
// written number is cut to its kept digits by the digit and scale rules, then rounded to a
// double with GMP integers, exact ties going to the smaller magnitude.

#include <gmp.h>

#include <cstdint>
#include <deque>
#include <string>

namespace oracles {

// A decimal number as written: sign, the digits before and after the point, the exponent.
struct written_number {
    bool negative = false;
    std::string integer_digits;
    std::string fraction_digits;
    bool point = false;
    bool negative_exponent = false;
    std::string exponent_digits;  // empty: no exponent
};

struct oracle_result {
    std::uint64_t bits;
    bool out_of_range;
};

class conversion_oracle {
  public:
    conversion_oracle() { mpz_inits(num_, den_, q_, r_, nullptr); }
    ~conversion_oracle() {
        mpz_clears(num_, den_, q_, r_, nullptr);
        for (auto& p : powers_) mpz_clear(&p);
    }

    oracle_result evaluate(const written_number& w) {
        std::string all = w.integer_digits + w.fraction_digits;
        const std::size_t first = all.find_first_not_of('0');
        const std::uint64_t sign = w.negative ? 0x8000000000000000ull : 0;
        if (first == std::string::npos) return {sign, false};
        const std::string significant = all.substr(first);

        long long exponent = 0;
        for (char c : w.exponent_digits) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 5200) exponent = 5201;
        }
        if (w.negative_exponent) exponent = -exponent;

        std::string kept = significant;
        long long dropped = 0;
        bool raise = false;
        if (significant.size() >= 25) {
            kept = significant.substr(0, 24);
            raise = significant[24] >= '5';
            dropped = static_cast<long long>(significant.size()) - 24;
        }
        mpz_set_str(num_, kept.c_str(), 10);
        if (raise) mpz_add_ui(num_, num_, 1);
        const long long scale =
            exponent - static_cast<long long>(w.fraction_digits.size()) + dropped;
        if (scale > 5200) return {0, true};
        if (scale < -5200) return {sign, false};

        // value = num / den
        mpz_set_ui(den_, 1);
        if (scale >= 0) {
            mpz_mul(num_, num_, power_of_10(static_cast<unsigned>(scale)));
        } else {
            mpz_set(den_, power_of_10(static_cast<unsigned>(-scale)));
        }
        // floor(log2(value))
        long e =
            static_cast<long>(mpz_sizeinbase(num_, 2)) - static_cast<long>(mpz_sizeinbase(den_, 2));
        if (!at_least_power_of_two(e)) --e;
        long grid = e - 52 < -1074 ? -1074 : e - 52;
        // m = floor(value / 2^grid), rest compared with half a grid step
        if (grid <= 0) {
            mpz_mul_2exp(q_, num_, static_cast<unsigned long>(-grid));
            mpz_set(r_, den_);
        } else {
            mpz_set(q_, num_);
            mpz_mul_2exp(r_, den_, static_cast<unsigned long>(grid));
        }
        mpz_t divisor;
        mpz_init_set(divisor, r_);
        mpz_tdiv_qr(q_, r_, q_, divisor);
        mpz_mul_2exp(r_, r_, 1);
        const bool up = mpz_cmp(r_, divisor) > 0;
        mpz_clear(divisor);
        std::uint64_t m = mpz_get_ui(q_) + (up ? 1 : 0);
        if (m == (std::uint64_t{1} << 53)) {
            m >>= 1;
            ++grid;
        }
        if (m < (std::uint64_t{1} << 52)) return {sign | m, false};  // subnormal
        const long biased = grid + 1075;
        if (biased >= 2047) return {0, true};
        return {sign | (static_cast<std::uint64_t>(biased) << 52) | (m - (std::uint64_t{1} << 52)),
                false};
    }

  private:
    // value >= 2^e ?
    bool at_least_power_of_two(long e) {
        mpz_t a, b;
        mpz_init_set(a, num_);
        mpz_init_set(b, den_);
        if (e >= 0) {
            mpz_mul_2exp(b, b, static_cast<unsigned long>(e));
        } else {
            mpz_mul_2exp(a, a, static_cast<unsigned long>(-e));
        }
        const bool result = mpz_cmp(a, b) >= 0;
        mpz_clears(a, b, nullptr);
        return result;
    }

    mpz_srcptr power_of_10(unsigned k) {
        while (powers_.size() <= k) {
            powers_.emplace_back();
            mpz_init(&powers_.back());
            mpz_ui_pow_ui(&powers_.back(), 10, powers_.size() - 1);
        }
        return &powers_[k];
    }

    mpz_t num_, den_, q_, r_;
    std::deque<__mpz_struct> powers_;  // a deque keeps its elements in place
};

}  // namespace oracles
