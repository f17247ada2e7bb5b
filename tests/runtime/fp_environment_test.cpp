#include "runtime/fp_environment.h"

#include <gtest/gtest.h>

namespace {

#if !PRINCIPAL03_SOFT_CORE
unsigned short control_word() {
    unsigned short word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
unsigned short status_word() {
    unsigned short status;
    asm volatile("fnstsw %0" : "=am"(status));
    return status;
}
void load_word_over_flags(unsigned short word) {
    asm volatile("fldcw %0" : : "m"(word) : "memory");
}
void clear_and_load(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

constexpr unsigned short all_masked = 0x037F;
constexpr unsigned short invalid = 0x01, zero_divide = 0x04, overflow = 0x08, precision = 0x20;
constexpr unsigned short trapped = invalid | zero_divide | overflow;

// Sets the flag on the x87 unit with every exception masked.
void raise_flag(unsigned short flag) {
    volatile long double zero = 0, one = 1, three = 3, big = 1e308L;
    volatile long double quotient = 0;
    volatile double stored = 0;
    switch (flag) {
        case invalid: quotient = zero / zero; break;
        case zero_divide: quotient = one / zero; break;
        case overflow: stored = static_cast<double>(big * big); break;
        case precision: quotient = one / three; break;
        default: break;
    }
    (void)quotient;
    (void)stored;
}
#endif

// Whatever word and flags a run, a fault's reset or a caller left, the core's word comes
// back with no trapped exception pending, so that the next operation faults only on its
// own account.
TEST(FpEnvironment, CoreWordComesBackWithNothingPending) {
#if PRINCIPAL03_SOFT_CORE
    GTEST_SKIP() << "the software core has no control word";
#else
    const struct {
        unsigned short word;  // in place when the core's is loaded
        unsigned short flag;  // raised before, 0 for none
    } cases[] = {
        {all_masked, 0},
        {all_masked, zero_divide},
        {all_masked, precision},
        {core_control_word, 0},
        {core_control_word, precision},
        // The core's word over a trapped flag: pending, the next operation would fault.
        {core_control_word, overflow},
        {core_control_word, invalid},
        {core_control_word, zero_divide},
        // A word that traps the precision flag, with that flag pending.
        {static_cast<unsigned short>(core_control_word & ~precision), precision},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "word " << c.word << " flag " << c.flag);
        clear_and_load(all_masked);
        raise_flag(c.flag);
        if (c.flag != 0) {
            ASSERT_NE(status_word() & c.flag, 0);
        }
        load_word_over_flags(c.word);
        load_core_control_word();
        EXPECT_EQ(control_word(), core_control_word);
        const unsigned short status = status_word();
        EXPECT_EQ(status & trapped, 0);
        // Nothing pending: an operation goes through (were one pending, it would fault here).
        if ((status & trapped) == 0) {
            volatile long double x = 1.5L;
            x = x * 2;
            EXPECT_EQ(x, 3.0L);
        }
    }
    clear_and_load(all_masked);
#endif
}

}  // namespace
