#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/child_process.h"
#include "core/processamento.h"
#include "numbers/machine_arithmetic.h"
#include "runtime/fp_environment.h"
#include "support/test_numbers.h"

namespace {

// The x87 state that Linux starts a process with: 64-bit precision, all masked.
constexpr unsigned short process_default_control_word = 0x037F;

#if PRINCIPAL03_SOFT_CORE
void load_control_word(unsigned short) {}
#else
void load_control_word(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}
#endif

// A power term's 64-bit significand and exponent, read without rounding it.
struct term_bits {
    std::uint64_t significand;
    int exponent;
    bool operator==(const term_bits&) const = default;
};
term_bits bits_of_term(const ext& p) {
#if PRINCIPAL03_SOFT_CORE
    const soft_core::soft_value v = p.value();
    return {v.significand, v.exponent};
#else
    std::uint64_t s;
    std::uint16_t biased;
    std::memcpy(&s, &p, sizeof s);
    std::memcpy(&biased, reinterpret_cast<const char*>(&p) + 8, sizeof biased);
    return {s, (biased & 0x7FFF) - 16383};
#endif
}

// Runs the core in the program's environment; restores the process default after.
class NumericalCore : public ::testing::Test {
  protected:
    void SetUp() override {
        static double storage[10];
        variaveis.dx.e = storage;
        variaveis.fx.e = storage + 2;
        variaveis.jac.e = storage + 4;
        variaveis.x.e = storage + 8;
        for (double& v : storage) v = 0.0;
        load_core_control_word();
    }
    void TearDown() override { load_control_word(process_default_control_word); }
};

// The starting point and constants of the eight-iteration example.
void at_example_point() {
    variaveis.x(1) = 0.125;
    variaveis.x(2) = 0.25;
    variaveis.c1 = 1;
    variaveis.c2 = 2;
    variaveis.delta = 0.001;
}

void set_jac(double j11, double j12, double j21, double j22) {
    variaveis.jac(1, 1) = j11;
    variaveis.jac(1, 2) = j12;
    variaveis.jac(2, 1) = j21;
    variaveis.jac(2, 2) = j22;
}

TEST_F(NumericalCore, ResidualsToTheBit) {
    struct {
        double p1, p2, c1, c2, f1, f2;
    } const cases[] = {
        {0.0, 0.0, 1.5, -2.5, 1.5, -2.5},
        {0.125, 0.25, 1, 2, 0x1.45d1745d1745dp-1, 0x1.1745d1745d174p-1},
        {0.1, 0.2, 1, 2, 0x1.d89d89d89d89ep-1, 0x1.b13b13b13b13bp+0},
        // Squaring the bases in double would give ...f19p-2 and ...3c2p-8.
        {0.28, 0.02, 0, 0, -0x1.cfb6e6f38df18p-2, -0x1.246431c83b3c1p-8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p1 << ", " << c.p2);
        double point_storage[2] = {c.p1, c.p2}, result_storage[2] = {7, 7};
        vector2 point{point_storage}, result{result_storage};
        variaveis.c1 = c.c1;
        variaveis.c2 = c.c2;
        funcoes<machine_arithmetic>(point, result);
        EXPECT_EQ(bits(result(1)), bits(c.f1)) << std::hexfloat << result(1);
        EXPECT_EQ(bits(result(2)), bits(c.f2)) << std::hexfloat << result(2);
    }
}

TEST_F(NumericalCore, PowerTermFollowsTheLogarithmRouteWithinAFewUnits) {
    // For 1/4 <= |q| <= 4 the route through 2 * log2 |q| stays within a few units in the
    // last place of the 64-bit significand of the exact square (the 106-bit product of
    // the significands): the rounding of t to 64 bits alone moves it by up to |t|/2 units,
    // the logarithm and exponential instructions add their own last-bit errors, which
    // differ between processors (about 3 units at worst seen here).
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    double worst = 0;
    for (int k = 0; k < 200000; ++k) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int scale = static_cast<int>(state >> 62);  // q in [1/4, 4)
        const std::uint64_t m = (1ull << 52) | ((state >> 8) & ((1ull << 52) - 1));
        const double q = std::ldexp(static_cast<double>(m), scale - 54) * ((state & 1) ? -1 : 1);
        const term_bits p = bits_of_term(power_real_two(q));

        // The exact square is m^2 * 2^(2 * (scale - 54)); p is s * 2^(e - 63) with the
        // 64-bit significand s and the exponent e, read from its bits (no arithmetic, which
        // would round at 53 bits here).
        const unsigned __int128 square = static_cast<unsigned __int128>(m) * m;
        const std::uint64_t s = p.significand;
        const int e = p.exponent;
        // Bring both to the unit of the last bit of s: 2^(e - 63).
        const int shift = (e - 63) - 2 * (scale - 54);
        ASSERT_GT(shift, 0);
        const unsigned __int128 p_scaled = static_cast<unsigned __int128>(s) << shift;
        const unsigned __int128 unit = static_cast<unsigned __int128>(1) << shift;
        const unsigned __int128 difference =
            p_scaled > square ? p_scaled - square : square - p_scaled;
        ASSERT_LE(difference, 6 * unit) << std::hexfloat << q;
        worst = std::max(worst, static_cast<double>(difference) / static_cast<double>(unit));
    }
    // Beyond half a unit somewhere: this is the route, not the square rounded once.
    EXPECT_GT(worst, 0.5);
    RecordProperty("worst_units", std::to_string(worst));
    EXPECT_EQ(bits(::store(power_real_two(-0.0))), bits(0.0));
    EXPECT_EQ(bits_of_term(power_real_two(3.0)), bits_of_term(9.0));
    EXPECT_EQ(bits_of_term(power_real_two(-0.5)), bits_of_term(0.25));
}

TEST_F(NumericalCore, PowerTermBelowTheNormalRangeIsTheDoubleItUnderflowsTo) {
    const double square = ::store(power_real_two(0x1p-530));
    EXPECT_EQ(square, 0x1p-1060);
    EXPECT_EQ(::store(power_real_two(0x1p-600)), 0.0);
}

TEST_F(NumericalCore, JacobianByCentralDifferences) {
    at_example_point();
    jacobiana<machine_arithmetic>();
    const double expected[4] = {-11.3719358, -28.0331179, -7.00832585, -36.7607166};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(variaveis.jac.e[k], expected[k], std::fabs(expected[k]) * 1e-8);
    }
}

TEST_F(NumericalCore, GaussSeidelSweeps) {
    struct {
        double j11, j12, j21, j22, f1, f2, dx1, dx2;
    } const cases[] = {
        // Converging: the two components of -1/3 differ in the last bit.
        {2, 1, 1, 2, 1, 1, -0x1.5555555555556p-2, -0x1.5555555555555p-2},
        // Diverging by a factor 4 a sweep, within range: no fault.
        {1, 2, 2, 1, 1, 1, -0x1.5555555555556p+97, 0x1.5555555555556p+98},
    };
    for (const auto& c : cases) {
        set_jac(c.j11, c.j12, c.j21, c.j22);
        variaveis.fx(1) = c.f1;
        variaveis.fx(2) = c.f2;
        variaveis.dx(1) = variaveis.dx(2) = 99;
        gauss_seidel<machine_arithmetic>();
        EXPECT_EQ(bits(variaveis.dx(1)), bits(c.dx1)) << std::hexfloat << variaveis.dx(1);
        EXPECT_EQ(bits(variaveis.dx(2)), bits(c.dx2)) << std::hexfloat << variaveis.dx(2);
    }
}

TEST_F(NumericalCore, OneNewtonCorrectionAtTheExamplePoint) {
    at_example_point();
    funcoes<machine_arithmetic>(variaveis.x, variaveis.fx);
    jacobiana<machine_arithmetic>();
    gauss_seidel<machine_arithmetic>();
    EXPECT_NEAR(variaveis.dx(1), 0.0883242012, 1e-10);
    EXPECT_NEAR(variaveis.dx(2), -0.0525166094, 1e-10);
}

TEST_F(NumericalCore, IntermediatesKeepTheWideExponent) {
    // jac(1,2) * dx(2) = 10^400 inside the formula; divided by 10^300 it stores
    // about -10^100 with no fault.
    set_jac(1e300, 1e200, 0, 1);
    variaveis.fx(1) = 0;
    variaveis.fx(2) = -1e200;
    gauss_seidel<machine_arithmetic>();
    EXPECT_NEAR(variaveis.dx(1), -1e100, 1e85);
    EXPECT_EQ(variaveis.dx(2), 1e200);
}

TEST_F(NumericalCore, SubnormalResultsAreRoundedTwice) {
    // The quotient rounds first to 53 bits, landing on a tie of the subnormal grid,
    // then to even on the store; a single rounding would give ...48dp-1022.
    set_jac(0x1.ee52bda82b5e6p+104, 0, 0, 1);
    variaveis.fx(1) = -0x1.cc0e95fb3da30p-918;
    variaveis.fx(2) = 0;
    gauss_seidel<machine_arithmetic>();
    EXPECT_EQ(bits(variaveis.dx(1)), bits(0x0.ee4114044948cp-1022))
        << std::hexfloat << variaveis.dx(1);
}

// Conditions that end the run, each in a real process with the program's
// floating-point environment and fault handler.
struct fault_case {
    const char* name;
    void (*body)();
    const char* report;
};

const char invalid_report[] =
    "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
const char divide_report[] =
    "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
const char overflow_report[] =
    "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";
const char power_report[] = "\r\nrun-time error M6203: MATH\r\n- **: OVERFLOW error\r\n";

void residuals_at(double p1, double p2) {
    static double point_storage[2], result_storage[2];
    point_storage[0] = p1;
    point_storage[1] = p2;
    vector2 point{point_storage}, result{result_storage};
    funcoes<machine_arithmetic>(point, result);
}

void jacobian_at(double x1, double x2, double delta) {
    variaveis.x(1) = x1;
    variaveis.x(2) = x2;
    variaveis.c1 = 1;
    variaveis.c2 = 2;
    variaveis.delta = delta;
    jacobiana<machine_arithmetic>();
}

void solve_with(double j11, double j12, double j21, double j22, double f1, double f2) {
    set_jac(j11, j12, j21, j22);
    variaveis.fx(1) = f1;
    variaveis.fx(2) = f2;
    gauss_seidel<machine_arithmetic>();
}

const fault_case fault_cases[] = {
    {"first_denominator_zero", [] { residuals_at(0.25, 0.25); }, divide_report},
    {"first_denominator_and_base_zero", [] { residuals_at(-0.5, 1); }, invalid_report},
    {"second_denominator_zero", [] { residuals_at(1, -2); }, divide_report},
    {"second_denominator_and_p1_zero", [] { residuals_at(0, -1); }, invalid_report},
    {"square_beyond_double", [] { residuals_at(0.5, 0x1p-600); }, power_report},
    {"base_itself_beyond_double", [] { residuals_at(0.5, 0x1p-1074); }, power_report},
    {"stored_intermediate_overflows", [] { residuals_at(1e308, 1e308); }, overflow_report},
    {"zero_step_component", [] { jacobian_at(0, 0.25, 0.001); }, invalid_report},
    {"zero_step_delta", [] { jacobian_at(0.125, 0.25, 0); }, invalid_report},
    {"zero_step_too_small", [] { jacobian_at(0.125, 0.25, 1e-30); }, invalid_report},
    {"first_diagonal_zero", [] { solve_with(0, 1, 1, 2, 1, 1); }, divide_report},
    {"first_diagonal_zero_numerator_zero", [] { solve_with(0, 1, 1, 2, 0, 1); }, invalid_report},
    {"second_diagonal_zero", [] { solve_with(2, 1, 1, 0, 1, 1); }, divide_report},
    {"second_diagonal_zero_numerator_zero", [] { solve_with(2, 1, 0, 0, 1, 0); }, invalid_report},
    {"stored_correction_overflows", [] { solve_with(1e-300, 0, 0, 1, -1e300, 0); },
     overflow_report},
};

class CoreFault : public NumericalCore, public ::testing::WithParamInterface<fault_case> {};

TEST_P(CoreFault, EndsTheRunWithItsReport) {
    const fault_case& c = GetParam();
    const child_outcome outcome = run_in_child(exit_closing::skipped, [&] {
        set_up_floating_point();
        c.body();
        fp_wait();
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.standard_error, c.report);
}

INSTANTIATE_TEST_SUITE_P(Conditions, CoreFault, ::testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NumericalCore, AFaultingResidualWritesNoElement) {
    const child_outcome outcome = run_in_child(exit_closing::skipped, [] {
        set_up_floating_point();
        // u = 0 faults at r = p1 / u in residual 1, before element 1 is written; the
        // exit path checks that neither element was touched.
        static double result_storage[2] = {7, 8};
        static double point_storage[2] = {1, -2};
        std::atexit([] {
            if (result_storage[0] != 7 || result_storage[1] != 8) _exit(3);
        });
        vector2 point{point_storage}, result{result_storage};
        funcoes<machine_arithmetic>(point, result);
    });
    EXPECT_EQ(outcome.exit_status, 1);
}

}  // namespace
