/*
 * Carries the operations that plain double arithmetic cannot settle. Operands widen to
 * integer-held values, the result is rounded to 53 bits under the wide exponent, and it returns to
 * double form where it fits exactly. Flags start at zero in each call and are reported before the
 * result is handed back, so no exception carries over to a later operation.
 */
#include "numbers/soft_ext.h"

#include "failures/failure_report.h"
#include "numbers/soft_power.h"

namespace soft_core {
namespace {

// The trapped exception an operation raised, as the unit's fault handler reports it.
void report_raised(unsigned flags) {
    if ((flags & invalid_flag) != 0) report_arithmetic_fault(fp_fault::invalid);
    if ((flags & divide_by_zero_flag) != 0) report_arithmetic_fault(fp_fault::divide_by_zero);
    if ((flags & overflow_flag) != 0) report_arithmetic_fault(fp_fault::overflow);
}

}  // namespace

ext::ext(const soft_value& value) {
    // A subnormal such as 2^-1074 stays wide although a double could hold it. What passes converts
    // exactly, so the flags need no look.
    if (is_double_of_normal_range(value)) {
        unsigned flags = 0;
        fast_ = to_double(value, flags);
    } else {
        slow_ = value;
        wide_ = true;
    }
}

ext ext::slow(operation op, const ext& a, const ext& b) {
    unsigned flags = 0;
    const soft_value x = a.value(), y = b.value();
    soft_value r;
    switch (op) {
        case operation::add:
            r = add(x, y, double_precision, flags);
            break;
        case operation::subtract:
            r = subtract(x, y, double_precision, flags);
            break;
        case operation::multiply:
            r = multiply(x, y, double_precision, flags);
            break;
        case operation::divide:
            r = divide(x, y, double_precision, flags);
            break;
    }
    report_raised(flags);
    return ext(r);
}

double store_wide(const soft_value& value) {
    unsigned flags = 0;
    // 2^600 * 2^600 is finite inside an expression and overflows only here; tiny values round to a
    // subnormal or zero, raising no flag.
    const double stored = to_double(value, flags);
    report_raised(flags);
    return stored;
}

ext power_real_two(const ext& q) {
    const soft_value base = q.value();
    if (base.kind == value_class::zero) return 0.0;
    // The x87 unit takes a NaN base through its steps as itself, raising nothing.
    if (base.kind == value_class::not_a_number) return q;
    rounding_doubt doubt;
    const soft_value term = power_route(base, doubt).term;
    unsigned flags = 0;
    const double as_double = to_double(term, flags);
    if ((flags & overflow_flag) != 0) report_arithmetic_fault(failure::math_overflow, "**");
    if (as_double < DBL_MIN) {
        report_arithmetic_fault(failure::math_underflow, "**");  // ignored: the result stands
        return as_double;
    }
    // Keeps all 64 bits of the term; as_double served only to judge the range.
    return ext(term);
}

}  // namespace soft_core
