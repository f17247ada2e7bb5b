/*
 * Pins the failure catalogue and the reports made from it. The catalogue is first checked for its
 * own rules, in the test process. Then its entries are reported one at a time in child processes,
 * since a report normally ends the process, and the child's standard error and exit status are
 * compared with literal text. The catalogue supplies the operation kind that selects the reporting
 * call, but the expected reports are never built from it. The last tests cover a kind given by the
 * caller, the trapped floating-point causes, and a failure while the program is already closing
 * its files.
 */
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
    // Letter and number form the key together because a number may serve both letters: 6101 is an
    // invalid character in an integer as F6101 and an invalid floating-point operation as M6101.
    std::set<std::pair<char, int>> codes;
    for (const failure_entry& entry : failure_catalogue) {
        SCOPED_TRACE(entry.number);
        EXPECT_FALSE(entry.message.empty());
        // The message fills one line of the report, between "- " and the closing CR LF, so it must
        // not contain a line break of its own.
        EXPECT_EQ(entry.message.find_first_of("\r\n"), std::string_view::npos);
        // Only arithmetic entries take M. The kind without an operation, as for F6772, takes F
        // just like the file kinds.
        EXPECT_EQ(entry.letter, entry.kind == operation_kind::arithmetic ? 'M' : 'F');
        EXPECT_GE(entry.number, 1000);
        EXPECT_LE(entry.number, 9999);
        // insert returns false in second when the pair is already in the set, which is how a
        // duplicate code shows up.
        EXPECT_TRUE(codes.insert({entry.letter, entry.number}).second);
    }
}

// Every entry, reported, against the report written out here in full: the letter and
// number, the kind's text with the file name for the file kinds, the message; status 1. A
// math routine's underflow and partial loss write nothing and leave the run going. The
// texts are literal, so a changed number, letter, kind or message fails here.
TEST(FailureReport, EveryCatalogueEntryAsReported) {
    struct pinned {
        failure name;
        std::string_view report;  // empty: not reported
    } const table[] = {
        {failure::connect_rejected,
         "\r\nrun-time error F6412: OPEN(dados.txt)\r\n- file request rejected as invalid\r\n"},
        {failure::connect_denied,
         "\r\nrun-time error F6414: OPEN(dados.txt)\r\n- access to file denied\r\n"},
        {failure::connect_file_appeared,
         "\r\nrun-time error F6415: OPEN(dados.txt)\r\n- file already exists\r\n"},
        {failure::connect_not_found,
         "\r\nrun-time error F6416: OPEN(dados.txt)\r\n- file or path not found\r\n"},
        {failure::connect_too_many_files,
         "\r\nrun-time error F6417: OPEN(dados.txt)\r\n- too many open files\r\n"},
        {failure::write_refused,
         "\r\nrun-time error F6421: WRITE(dados.txt)\r\n- write to file refused\r\n"},
        {failure::disk_full, "\r\nrun-time error F6422: WRITE(dados.txt)\r\n- disk full\r\n"},
        {failure::write_error,
         "\r\nrun-time error F6423: WRITE(dados.txt)\r\n- system error while writing file\r\n"},
        {failure::read_error,
         "\r\nrun-time error F6500: READ(dados.txt)\r\n- system error while reading file\r\n"},
        {failure::end_of_file,
         "\r\nrun-time error F6501: READ(dados.txt)\r\n- end of file encountered\r\n"},
        {failure::integer_out_of_range,
         "\r\nrun-time error F6100: READ(dados.txt)\r\n- integer value out of range\r\n"},
        {failure::integer_bad_character,
         "\r\nrun-time error F6101: READ(dados.txt)\r\n- invalid character in integer value\r\n"},
        {failure::real_out_of_range,
         "\r\nrun-time error F6102: READ(dados.txt)\r\n- real value out of range\r\n"},
        {failure::real_not_a_number,
         "\r\nrun-time error F6103: READ(dados.txt)\r\n- invalid real value\r\n"},
        {failure::second_base_mark,
         "\r\nrun-time error F6302: READ(dados.txt)\r\n- second base mark in integer value\r\n"},
        {failure::base_out_of_range,
         "\r\nrun-time error F6303: READ(dados.txt)\r\n- base of integer value outside 2 to 36\r\n"},
        {failure::zero_repeat_count,
         "\r\nrun-time error F6502: READ(dados.txt)\r\n- zero or empty repeat count\r\n"},
        {failure::second_repeat_count,
         "\r\nrun-time error F6503: READ(dados.txt)\r\n- second repeat count in value\r\n"},
        {failure::enclosed_value,
         "\r\nrun-time error F6504: READ(dados.txt)\r\n- value in parentheses or quotes\r\n"},
        {failure::value_too_long,
         "\r\nrun-time error F6505: READ(dados.txt)\r\n- value longer than 259 characters\r\n"},
        {failure::not_enough_memory, "\r\nrun-time error F6772\r\n- not enough memory\r\n"},
        {failure::fp_invalid, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
        {failure::fp_denormal,
         "\r\nrun-time error M6102: MATH\r\n- floating-point error: denormal\r\n"},
        {failure::fp_divide_by_zero,
         "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
        {failure::fp_overflow,
         "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
        {failure::fp_underflow,
         "\r\nrun-time error M6105: MATH\r\n- floating-point error: underflow\r\n"},
        {failure::fp_inexact, "\r\nrun-time error M6106: MATH\r\n- floating-point error: inexact\r\n"},
        {failure::fp_stack_overflow,
         "\r\nrun-time error M6110: MATH\r\n- floating-point error: stack overflow\r\n"},
        {failure::math_domain, "\r\nrun-time error M6201: MATH\r\n- **: DOMAIN error\r\n"},
        {failure::math_singularity, "\r\nrun-time error M6202: MATH\r\n- **: SING error\r\n"},
        {failure::math_overflow, "\r\nrun-time error M6203: MATH\r\n- **: OVERFLOW error\r\n"},
        {failure::math_underflow, ""},
        {failure::math_total_loss, "\r\nrun-time error M6205: MATH\r\n- **: TLOSS error\r\n"},
        {failure::math_partial_loss, ""},
    };
    // Every entry has its row, and no row stands for a failure the catalogue lacks.
    ASSERT_EQ(std::size(table), std::size(failure_catalogue));
    std::set<failure> names;
    for (const pinned& row : table) {
        SCOPED_TRACE(row.report);
        // Distinct names together with the equal sizes asserted above leave no entry without a
        // row. Without this check, a row entered twice could hide a missing one.
        EXPECT_TRUE(names.insert(row.name).second);
        const operation_kind kind = entry_of(row.name).kind;
        child_outcome outcome;
        // This test relies on the order of the enumeration: the math routine failures must stand
        // from math_domain on, with no other kind after them. It has to come first, because these
        // entries also carry the letter M and so are arithmetic by kind; the next branch would
        // report them without the routine name "**" that their text begins with.
        if (row.name >= failure::math_domain) {
            outcome = run_in_child(exit_closing::skipped,
                                   [&] { report_arithmetic_fault(row.name, "**"); });
        } else if (kind == operation_kind::arithmetic || kind == operation_kind::none) {
            // These kinds have no file to name, so the failure alone is enough: fp_invalid gives
            // "M6101: MATH" and not_enough_memory gives "F6772" with no operation.
            outcome = run_in_child(exit_closing::skipped, [&] { report_failure(row.name); });
        } else {
            // The file name is only text for the report and no file is opened, so dados.txt serves
            // for the write failures too.
            outcome = run_in_child(exit_closing::skipped,
                                   [&] { report_failure(row.name, kind, "dados.txt"); });
        }
        // An empty report means that the call returned and the child's body ran to its end, hence
        // status 0 in place of 1.
        EXPECT_EQ(outcome.exit_status, row.report.empty() ? 0 : 1);
        EXPECT_EQ(outcome.standard_error, row.report);
    }
}

// The kind passed by the caller wins over the catalogue's: disk_full reads WRITE in the table
// above, but CLOSE here because disconnect is passed. The trapped causes must give the same text
// as their catalogue entries, so fp_fault::overflow matches the report of fp_overflow, M6104.
TEST(FailureReport, WriteFailureWhileClosingAndTheTrappedCauses) {
    struct {
        // Lambdas without captures convert to this plain pointer, so rows that call different
        // reporting functions can share one table.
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
        // Set inside the child, the flag cannot reach the test process or change how later reports
        // end.
        set_exit_in_progress();
        try {
            report_failure(failure::disk_full, operation_kind::disconnect, "saida.txt");
        } catch (const closing_abandoned&) {
            // A status that neither a normal report (1) nor a plain return (0) produces, so it
            // shows that control came back through the exception.
            _exit(7);
        }
    });
    EXPECT_EQ(outcome.exit_status, 7);
    // The full report must still be written before the exception leaves report_failure; handing
    // control back does not silence it.
    EXPECT_EQ(outcome.standard_error,
              "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n- disk full\r\n");
}

}  // namespace
