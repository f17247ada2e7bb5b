/*
 * Checks the text and the exit status of run-time failure reports. A report normally ends the
 * process, so the reporting calls run in a child process, whose whole standard error and exit
 * status are compared with literal expectations. Looking up a message by number only returns text,
 * so that check stays in the test process. Two endings differ from status 1: an ignored math error
 * lets the child run to its end, and a failure during exit-time closing comes back to the caller
 * as an exception.
 */
#include "support/failure_report.h"

#include <gtest/gtest.h>

TEST(FailureMessages, EveryReachableNumberHasAFixedLine) {
    for (int number : {6100, 6101, 6102, 6103, 6302, 6303, 6412, 6414, 6415, 6416, 6417, 6421, 6422,
                       6500, 6501, 6502, 6503, 6504, 6772}) {
        SCOPED_TRACE(number);
        const std::string_view text = failure_message(number);
        EXPECT_FALSE(text.empty());
        // The report gives the message a single line, so a line break inside it would split the
        // report.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos);
    }
}

#include "child_process.h"

namespace {

TEST(FailureReport, PiecesAndStatus) {
    struct {
        int number;
        // The kind decides the letter and the operation word: 6103 as arithmetic prints "M6103:
        // MATH", 6501 as read prints "F6501: READ(dados.txt)", and none prints the code alone with
        // F.
        operation_kind kind;
        const char* file;
        // An empty message drops the leading "- " as well, so the 6422 row ends in a blank line.
        const char* message;
        const char* expected;
    } const cases[] = {
        {6501, operation_kind::read, "dados.txt", "end of file encountered",
         "\r\nrun-time error F6501: READ(dados.txt)\r\n- end of file encountered\r\n"},
        {6414, operation_kind::connect, "saida.txt", "x",
         "\r\nrun-time error F6414: OPEN(saida.txt)\r\n- x\r\n"},
        {6422, operation_kind::disconnect, "saida.txt", "",
         "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n\r\n"},
        {6421, operation_kind::write, "saida.txt", "m",
         "\r\nrun-time error F6421: WRITE(saida.txt)\r\n- m\r\n"},
        {6772, operation_kind::none, "", "not enough memory",
         "\r\nrun-time error F6772\r\n- not enough memory\r\n"},
        {6103, operation_kind::arithmetic, "", "floating-point error: divide by zero",
         "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const child_outcome outcome = run_in_child(
            exit_closing::skipped, [&] { report_failure(c.number, c.kind, c.file, c.message); });
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.standard_error, c.expected);
    }
}

TEST(FailureReport, ArithmeticNumbersAndWords) {
    struct {
        void (*report)();
        const char* expected;
    } const cases[] = {
        {[] { report_arithmetic_fault(fp_fault::invalid); },
         "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
        {[] { report_arithmetic_fault(fp_fault::overflow); },
         "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
        {[] { report_arithmetic_fault(fp_fault::stack); },
         "\r\nrun-time error M6110: MATH\r\n- floating-point error: stack overflow\r\n"},
        {[] { report_arithmetic_fault(math_error::overflow, "**"); },
         "\r\nrun-time error M6203: MATH\r\n- **: OVERFLOW error\r\n"},
        {[] { report_arithmetic_fault(math_error::domain, "**"); },
         "\r\nrun-time error M6201: MATH\r\n- **: DOMAIN error\r\n"},
        // Underflow and partial loss are ignored: the routine's result stands.
        {[] {
             report_arithmetic_fault(math_error::underflow, "**");
             report_arithmetic_fault(math_error::partial_loss, "**");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const child_outcome outcome = run_in_child(exit_closing::skipped, c.report);
        // With nothing expected, the reporting calls must return, and the child's body then
        // finishes with status 0.
        EXPECT_EQ(outcome.exit_status, c.expected[0] == '\0' ? 0 : 1);
        EXPECT_EQ(outcome.standard_error, c.expected);
    }
}

TEST(FailureReport, DuringTheExitTimeClosingItReportsAndHandsControlBack) {
    const child_outcome outcome = run_in_child(exit_closing::skipped, [] {
        set_exit_in_progress();
        try {
            // No message is passed here, so "disk full" in the expected text has to come from the
            // number 6422.
            report_failure(6422, operation_kind::disconnect, "saida.txt");
        } catch (const closing_abandoned&) {
            // Status 7 proves that the exception arrived: ending inside the report would give 1,
            // and a plain return would give 0.
            _exit(7);
        }
    });
    EXPECT_EQ(outcome.exit_status, 7);
    EXPECT_EQ(outcome.standard_error,
              "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n- disk full\r\n");
}

}  // namespace
