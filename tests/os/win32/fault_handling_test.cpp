// Trapped floating-point faults on Windows arrive as structured exceptions and end the run
// with the same reports as on POSIX; other exceptions keep the system's default handling.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/file_channels.h"
#include "numbers/machine_arithmetic.h"
#include "runtime/fp_environment.h"
#include "windows_test_support.h"

namespace {

namespace fs = std::filesystem;

volatile double zero = 0;
volatile double huge = 1e300;
volatile double tiny = 1e-300;
volatile double subnormal = 4.9406564584124654e-324;

void load_control_word(unsigned short word) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

void divide_by_zero() { store(ext(1) / ext(zero)); }
void zero_by_zero() { store(ext(zero) / ext(zero)); }
void overflow_on_store() { store(ext(huge) * ext(huge)); }

// Nine loads into the eight registers of the unit: an invalid operation with the stack
// fault flag set.
void stack_overflow() {
    asm volatile("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfwait" ::
                     : "memory");
}

// The causes the core keeps masked, each unmasked on its own for the test.
void underflow_unmasked() {
    load_control_word(core_control_word & ~0x10);
    store(ext(tiny) * ext(tiny));
}
void inexact_unmasked() {
    load_control_word(core_control_word & ~0x20);
    store(ext(1) / ext(3));
}
void denormal_unmasked() {
    load_control_word(core_control_word & ~0x02);
    store(ext(subnormal) * ext(2));
}

struct fault_case {
    const char* name;
    void (*fault)();
    const char* report;  // the expected first report line after "run-time error "
    const char* message;
};

const fault_case fault_cases[] = {
    {"divide by zero", divide_by_zero, "M6103: MATH", "floating-point error: divide by zero"},
    {"zero by zero", zero_by_zero, "M6101: MATH", "floating-point error: invalid"},
    {"overflow", overflow_on_store, "M6104: MATH", "floating-point error: overflow"},
    {"stack fault", stack_overflow, "M6110: MATH", "floating-point error: stack overflow"},
    {"underflow", underflow_unmasked, "M6105: MATH", "floating-point error: underflow"},
    {"inexact", inexact_unmasked, "M6106: MATH", "floating-point error: inexact"},
};

// Wine learns of the fault from the Linux kernel, which reports a denormal operand as an
// underflow; Windows itself tells the two apart.
bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// The death test reads the report back in text mode, so its line ends are matched as blanks;
// the exact bytes are the end-to-end cases' business.
TEST(WindowsFaults, EachTrappedCauseEndsTheRunWithItsReport) {
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                set_up_floating_point();
                c.fault();
            },
            testing::ExitedWithCode(1),
            std::string("^\\s+run-time error ") + c.report + "\\s+- " + c.message + "\\s+$");
    }
}

TEST(WindowsFaults, DenormalOperandEndsTheRunWithItsReport) {
    const char* expected =
        under_wine() ? "^\\s+run-time error M6105: MATH\\s+- floating-point error: underflow\\s+$"
                     : "^\\s+run-time error M6102: MATH\\s+- floating-point error: denormal\\s+$";
    EXPECT_EXIT(
        {
            set_up_floating_point();
            denormal_unmasked();
        },
        testing::ExitedWithCode(1), expected);
}

// The report is made inside the exception's dispatch; the exit-time closing that follows
// still writes out the held-back output, and a failure there is a second report. Another
// handle that lets no one else write leaves the connection read-only, so that write fails.
TEST(WindowsFaults, ClosingAfterFaultReportsItsOwnFailure) {
    const fs::path dir = fs::temp_directory_path() /
                         ("principal03-fault-closing-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(dir);
    const fs::path saida = dir / "saida.txt";
    std::ofstream(saida, std::ios::binary).close();
    EXPECT_EXIT(
        {
            const HANDLE other =
                ::CreateFileA(saida.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (other == INVALID_HANDLE_VALUE) std::exit(9);
            set_up_file_channels();
            connect_file(6, saida.string());
            start_write(6);
            put_bytes(6, "held back\r\n");
            set_up_floating_point();
            divide_by_zero();
        },
        testing::ExitedWithCode(1),
        "^\\s+run-time error M6103: MATH\\s+- floating-point error: divide by zero\\s+"
        "run-time error F6421: CLOSE\\(\\S+saida.txt\\)\\s+- write to file refused\\s+$");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// An integer division by zero is no fault of the floating-point unit: the system's default
// handling ends the process with the exception's code, and the program reports nothing.
TEST(WindowsFaults, IntegerDivisionByZeroKeepsTheDefaultHandling) {
    EXPECT_EXIT(
        {
            set_up_floating_point();
            asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::
                             : "eax", "ecx", "edx");
        },
        testing::ExitedWithCode(static_cast<int>(EXCEPTION_INT_DIVIDE_BY_ZERO)), "^\\s*$");
}

}  // namespace
