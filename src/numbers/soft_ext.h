#pragma once
// The core's arithmetic idiom (`ext` operands, every double variable written through store())
// in software. A value that is exactly a double of the normal range, or zero, is held as that
// double and its operations run in plain double arithmetic: each of them rounds exactly as
// the model does whenever its result is again zero or within the normal range, which the
// result itself shows (see below). Every other value, and every operation whose result
// leaves that range, goes through the integer arithmetic of soft_float.h with the wide
// exponent. A raised exception ends the run at the operation with its report, as the x87
// unit's trap does; nothing is left pending, so fp_wait() has nothing to do.

#include <cfloat>
#include <cmath>

#include "numbers/soft_float.h"

namespace soft_core {

class ext {
  public:
    ext() = default;
    ext(double value) : fast_(value) {}  // NOLINT: doubles enter expressions as they are
    // Takes the double form when the value is exactly a double of the normal range or zero.
    explicit ext(const soft_value& value);

    soft_value value() const { return wide_ ? slow_ : from_double(fast_); }
    // Whether the value is held in the double form, and that double.
    bool in_double_form() const { return !wide_; }
    double double_form() const { return fast_; }

    friend ext operator-(const ext& a) { return a.wide_ ? ext(negate(a.slow_)) : ext(-a.fast_); }
    friend ext operator+(const ext& a, const ext& b) {
        if (!a.wide_ && !b.wide_) {
            // A sum or difference of doubles that is zero or subnormal is exact, and a
            // finite one of the normal range is rounded as the model does.
            const double r = a.fast_ + b.fast_;
            if (std::fabs(r) <= DBL_MAX) return r;
        }
        return slow(operation::add, a, b);
    }
    friend ext operator-(const ext& a, const ext& b) {
        if (!a.wide_ && !b.wide_) {
            const double r = a.fast_ - b.fast_;
            if (std::fabs(r) <= DBL_MAX) return r;
        }
        return slow(operation::subtract, a, b);
    }
    friend ext operator*(const ext& a, const ext& b) {
        if (!a.wide_ && !b.wide_) {
            // Strictly above the smallest normal: a product rounded up to it may come from
            // one the model keeps just below it. Zero only from a zero factor.
            const double r = a.fast_ * b.fast_;
            const double m = std::fabs(r);
            if ((m > DBL_MIN && m <= DBL_MAX) || (r == 0 && (a.fast_ == 0 || b.fast_ == 0)))
                return r;
        }
        return slow(operation::multiply, a, b);
    }
    friend ext operator/(const ext& a, const ext& b) {
        if (!a.wide_ && !b.wide_) {
            const double r = a.fast_ / b.fast_;
            const double m = std::fabs(r);
            if ((m > DBL_MIN && m <= DBL_MAX) || (r == 0 && a.fast_ == 0 && b.fast_ != 0)) return r;
        }
        return slow(operation::divide, a, b);
    }

  private:
    enum class operation { add, subtract, multiply, divide };
    // The operation in the integer arithmetic at 53 bits; a raised exception ends the run.
    static ext slow(operation op, const ext& a, const ext& b);

    double fast_ = 0.0;
    soft_value slow_{};
    bool wide_ = false;
};

// A value of the integer arithmetic rounded to double; beyond the double range it ends
// the run with the overflow report.
double store_wide(const soft_value& value);

// The value rounded to double and stored (a double form is stored as it is).
inline double store(const ext& value) {
    return value.in_double_form() ? value.double_form() : store_wide(value.value());
}

// Faults are reported at the operation that raises them: nothing is ever pending.
inline void fp_wait() {}

// The real power q ** 2.0 by the route of soft_power.h, judged as a double as the x87
// routine judges it: beyond the double range it ends the run with the power overflow
// report; below the normal range it is the subnormal or zero double it rounds to.
ext power_real_two(const ext& q);

}  // namespace soft_core
