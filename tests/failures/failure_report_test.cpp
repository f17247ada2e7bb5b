#include "failures/failure_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "failures/program_end.h"
#include "support/child_process.h"

namespace {

// The catalogue itself: every failure has one line of text, the letter of its kind, a
// four-digit number, and no letter-and-number pair is used twice.
TEST(FailureCatalogue, EveryEntryIsWellFormedAndUnique) {
    std::set<std::pair<char, int>> codes;
    for (const failure_entry& entry : failure_catalogue) {
        SCOPED_TRACE(entry.number);
        EXPECT_FALSE(entry.message.empty());
        EXPECT_EQ(entry.message.find_first_of("\r\n"), std::string_view::npos);
        EXPECT_EQ(entry.letter, entry.kind == operation_kind::arithmetic ? 'M' : 'F');
        EXPECT_GE(entry.number, 1000);
        EXPECT_LE(entry.number, 9999);
        EXPECT_TRUE(codes.insert({entry.letter, entry.number}).second);
    }
}

// Every entry, reported: the pieces in order, the letter and number, the kind's text, the
// file name for the file kinds, the message; status 1. Underflow and partial loss of a
// math routine leave the run going.
TEST(FailureReport, EveryCatalogueEntryAsReported) {
    for (const failure_entry& entry : failure_catalogue) {
        SCOPED_TRACE(entry.number);
        // Built by appending: GCC 12 at -O3 sees a false overlap (-Wrestrict) in the
        // operator+ of two temporaries inlined here.
        std::string code(1, entry.letter);
        code += std::to_string(entry.number);
        std::string expected;
        child_outcome outcome;
        switch (entry.kind) {
            case operation_kind::arithmetic:
                if (entry.name >= failure::math_domain) {
                    outcome = run_in_child(exit_closing::skipped, [&] { report_arithmetic_fault(entry.name, "**"); });
                    if (!entry.reported) break;
                    expected = "\r\nrun-time error " + code + ": MATH\r\n- **: " +
                               std::string(entry.message) + " error\r\n";
                } else {
                    outcome = run_in_child(exit_closing::skipped, [&] { report_failure(entry.name); });
                    expected = "\r\nrun-time error " + code + ": MATH\r\n- " +
                               std::string(entry.message) + "\r\n";
                }
                break;
            case operation_kind::none:
                outcome = run_in_child(exit_closing::skipped, [&] { report_failure(entry.name); });
                expected = "\r\nrun-time error " + code + "\r\n- " + std::string(entry.message) +
                           "\r\n";
                break;
            default: {
                const std::string kind_text = entry.kind == operation_kind::read      ? "READ"
                                              : entry.kind == operation_kind::write   ? "WRITE"
                                              : entry.kind == operation_kind::connect ? "OPEN"
                                                                                      : "CLOSE";
                outcome = run_in_child(exit_closing::skipped, [&] { report_failure(entry.name, entry.kind, "dados.txt"); });
                expected = "\r\nrun-time error " + code + ": " + kind_text + "(dados.txt)\r\n- " +
                           std::string(entry.message) + "\r\n";
            }
        }
        EXPECT_EQ(outcome.exit_status, expected.empty() ? 0 : 1);
        EXPECT_EQ(outcome.standard_error, expected);
    }
}

TEST(FailureReport, WriteFailureWhileClosingAndTheTrappedCauses) {
    struct {
        void (*report)();
        const char* expected;
    } const cases[] = {
        {[] { report_failure(failure::disk_full, operation_kind::disconnect, "saida.txt"); },
         "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n- disk full\r\n"},
        {[] { report_arithmetic_fault(fp_fault::invalid); },
         "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
        {[] { report_arithmetic_fault(fp_fault::divide_by_zero); },
         "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
        {[] { report_arithmetic_fault(fp_fault::overflow); },
         "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
        {[] { report_arithmetic_fault(fp_fault::stack); },
         "\r\nrun-time error M6110: MATH\r\n- floating-point error: stack overflow\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const child_outcome outcome = run_in_child(exit_closing::skipped, c.report);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.standard_error, c.expected);
    }
}

TEST(FailureReport, DuringTheExitTimeClosingItReportsAndHandsControlBack) {
    const child_outcome outcome = run_in_child(exit_closing::skipped, [] {
        set_exit_in_progress();
        try {
            report_failure(failure::disk_full, operation_kind::disconnect, "saida.txt");
        } catch (const closing_abandoned&) {
            _exit(7);
        }
    });
    EXPECT_EQ(outcome.exit_status, 7);
    EXPECT_EQ(outcome.standard_error,
              "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n- disk full\r\n");
}

}  // namespace
