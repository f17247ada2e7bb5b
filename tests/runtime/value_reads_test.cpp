/*
 * Runs numeric reads on a small data file inside a forked child, because a failing read ends the
 * process that makes it. A case supplies the file's bytes and a string of steps; the child replays
 * the steps on channel 5 and sends each result through standard error, where a failure report
 * lands too. The parent compares that stream, byte for byte, with text built by helpers that use
 * the child's own formats. One comparison thus covers the values, their order, the channel's
 * position after a read and the report, with the exit status checked beside it.
 */
#include "runtime/value_reads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "runtime/file_channels.h"

namespace {

constexpr double real_start = 7.0;  // what a real target holds before its read
// Like real_start, a number that no case's data holds, so a target left alone by a null value
// cannot be mistaken for one that was read.
constexpr std::int32_t integer_start = 77;

// Writes straight to descriptor 2, with no buffer between, so a result is already in the pipe when
// a later step ends the process. The loop carries on after a partial write.
void write_to_stderr(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(2, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Runs the reads of `plan` on dados.txt in `directory`, in a child process: 'r' a real
// read, 'i' an integer read, 'n' one more character from the channel. The child writes
// each result on standard error ("r=" with the double's bits in hex, "i=" with the
// integer, "n=" with the byte), followed by whatever the failure report writes there.
child_outcome run_reads(const std::filesystem::path& directory, const std::string& plan) {
    // A plan that completes returns from the body and leaves through std::exit(0), so status 0 in
    // a case means that every step came back.
    return run_in_child(exit_closing::runs, [&] {
        // Must come before the connect, which names its file relative to the current directory. No
        // case expects 99, so a failure here cannot pass for a result.
        if (::chdir(directory.c_str()) != 0) ::_exit(99);
        set_up_file_channels();
        connect_file(5, "dados.txt");
        for (char step : plan) {
            std::ostringstream line;
            if (step == 'r') {
                // A new target for each step: after a null value it shows real_start, not what the
                // previous read stored.
                double target = real_start;
                read_real_value(5, target);
                line << "r=" << std::hex << std::bit_cast<std::uint64_t>(target) << '\n';
            } else if (step == 'i') {
                std::int32_t target = integer_start;
                read_integer_value(5, target);
                line << "i=" << target << '\n';
            } else {
                // The cast makes the stream print a number, not a character: 'A' comes out as
                // n=65.
                line << "n=" << static_cast<int>(next_char(5)) << '\n';
            }
            write_to_stderr(line.str());
        }
        disconnect_file(5);
    });
}

// Must keep the format of the 'r' step in run_reads. Comparing bit patterns leaves no rounding
// slack: 1.0 is r=3ff0000000000000, and a result one unit off in the last place would fail.
std::string real(double v) {
    std::ostringstream s;
    s << "r=" << std::hex << std::bit_cast<std::uint64_t>(v) << '\n';
    return s.str();
}
std::string integer(std::int32_t v) { return "i=" + std::to_string(v) + '\n'; }
std::string next(int byte) { return "n=" + std::to_string(byte) + '\n'; }
std::string failure(const char* code, const char* message) {
    return std::string("\r\nrun-time error ") + code + ": READ(dados.txt)\r\n- " + message + "\r\n";
}
const std::string unchanged = real(real_start);
// Four reals, an integer and a real, in the order of the plan "rrrrir"; the layouts that use it
// differ in line ends, blanks and remarks, not in values.
const std::string six_values =
    real(1.0) + real(2.0) + real(0.1) + real(0.1) + integer(10) + real(1e-6);

class ValueReads : public testing::Test {
  protected:
    // An empty path would make the data file's name relative and put it in the runner's own
    // directory, so the test stops here.
    void SetUp() override { ASSERT_FALSE(directory_.empty()); }
    void write_data(const std::string& bytes) {
        // Opening truncates what an earlier case left, and the temporary stream closes at the end
        // of the statement, so the bytes are in the file before the child is forked.
        std::ofstream(directory_ / "dados.txt", std::ios::binary) << bytes;
    }

    const scratch_directory scratch_{"value_reads"};
    // Refers into scratch_, so it has to stay declared after it.
    const std::filesystem::path& directory_ = scratch_.path();
};

struct read_case {
    const char* name;
    std::string data;
    // Steps after a failing read never run, so `expected` ends with that read's report.
    const char* plan;
    std::string expected;  // standard error of the child
    int exit_code;
};

TEST_F(ValueReads, Table) {
    // A read takes one value and drops the rest of its line: "1.0 2.0 ..." on a single line gives
    // 1.0, and the second read meets the end of the file. A lone CR ends a value but not the line,
    // so "1.0\r2.0\n3.0\n" gives 1.0 and then 3.0. The length limit is tried from both sides:
    // "0.", 256 zeros and "1" make 259 characters and read as 1e-257, while 260 digits fail.
    const read_case cases[] = {
        {"LF lines", "1.0\n2.0\n0.1\n0.1\n10\n1e-6\n", "rrrrir", six_values, 0},
        {"CR LF lines", "1.0\r\n2.0\r\n0.1\r\n0.1\r\n10\r\n1e-6\r\n", "rrrrir", six_values, 0},
        {"empty and blank lines between", "\n1.0\n\n \t\n2.0\r\n\r\n0.1\n\t\n0.1\n\n10\n  \n1e-6\n",
         "rrrrir", six_values, 0},
        {"last line without its line end", "1.0\n2.0\n0.1\n0.1\n10\n1e-6", "rrrrir", six_values, 0},
        {"leading blanks and remarks", "  1.0 c1\n\t2.0,c2\n0.1/x\n0.1 \n10 niter\n1e-6\n",
         "rrrrir", six_values, 0},
        {"all on one line", "1.0 2.0 0.1 0.1 10 1e-6\n", "rr",
         real(1.0) + failure("F6501", "end of file encountered"), 1},
        {"comma is never a decimal mark", "1.5,2.5\n1,5\n1 000\n1.5 E3\n", "rrrr",
         real(1.5) + real(1.0) + real(1.0) + real(1.5), 0},
        {"remark line", "! data\n1.0\n", "r", failure("F6103", "invalid real value"), 1},
        {"label", "c1 = 1.5\n", "r", failure("F6103", "invalid real value"), 1},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "1.0\n",
         "r", failure("F6103", "invalid real value"), 1},
        {"empty file", "", "r", failure("F6501", "end of file encountered"), 1},
        {"CR only line ends", "1.0\r2.0\r0.1\r", "rr",
         real(1.0) + failure("F6501", "end of file encountered"), 1},
        {"CR hides up to the next LF", "1.0\r2.0\n3.0\n", "rr", real(1.0) + real(3.0), 0},
        {"integer forms", "+10\n-3\n16#FF\n10\x1a\n", "iiii",
         integer(10) + integer(-3) + integer(255) + integer(10), 0},
        {"real text for an integer", "10.0\n", "i",
         failure("F6101", "invalid character in integer value"), 1},
        {"exponent for an integer", "1e1\n", "i",
         failure("F6101", "invalid character in integer value"), 1},
        {"integer out of range", "2147483648\n", "i",
         failure("F6100", "integer value out of range"), 1},
        {"null values keep the target", ",\n/\n,5\n()\n''\n3*\n", "rrrrr",
         unchanged + unchanged + unchanged + unchanged + unchanged, 0},
        {"null integer keeps the target", ",\n", "i", integer(integer_start), 0},
        {"null value on the third line", "1\n2\n,\n0.5\n", "rrrr",
         real(1.0) + real(2.0) + unchanged + real(0.5), 0},
        {"repeat count", "3*2.5\n1* 4\n", "rr", real(2.5) + real(4.0), 0},
        {"zero repeat count", "0*2.5\n", "r", failure("F6502", "zero or empty repeat count"), 1},
        {"second repeat count", "2*3*4\n", "r", failure("F6503", "second repeat count in value"),
         1},
        {"parenthesised", "(1.0)\n", "r", failure("F6504", "value in parentheses or quotes"), 1},
        {"byte 26 glued to a real", "1.0\x1a\n", "r", failure("F6103", "invalid real value"), 1},
        {"byte 26 after the last value is never read", "1\n2\n3\n4\n5\n6\n\x1a\n", "rrrrir",
         real(1) + real(2) + real(3) + real(4) + integer(5) + real(6), 0},
        {"out of range real", "1e309\n", "r", failure("F6102", "real value out of range"), 1},
        {"value longer than the scanner holds", std::string(260, '1') + "\n", "r",
         failure("F6505", "value longer than 259 characters"), 1},
        {"longest value", "0." + std::string(256, '0') + "1\n", "r", real(1e-257), 0},
        // A read leaves the channel at the start of the following line.
        {"rest of the line passed over", "1.5 " + std::string(5000, 'x') + "\nA\n", "rn",
         real(1.5) + next('A'), 0},
        {"value ended by its line end", "1.5\nA\n", "rn", real(1.5) + next('A'), 0},
        {"value ended by CR LF", "1.5\r\nA\n", "rn", real(1.5) + next('A'), 0},
        {"quoted null value", "'' x\nA\n", "rn", unchanged + next('A'), 0},
        // A null value ended by its line end takes that line only; "1*" is no value at all,
        // so its read goes on to the next line.
        {"null repeat count at a line end", "3*\nB\nA\n", "rn", unchanged + next('B'), 0},
        {"quoted null at a line end", "''\nB\n", "rn", unchanged + next('B'), 0},
        {"null at the end of the file", "3*", "r", unchanged, 0},
        {"count of one at a line end", "1*\n2.5\nA\n", "rn", real(2.5) + next('A'), 0},
        {"null data line keeps the lines after it", "3*\n2\n0.125\n", "rr", unchanged + real(2.0),
         0},
        {"null repeat count at a CR LF", "3*\r\nB\n", "rn", unchanged + next('B'), 0},
    };
    for (const read_case& c : cases) {
        // The checks below don't stop the loop, so the case's name is needed to tell which one
        // failed.
        SCOPED_TRACE(c.name);
        write_data(c.data);
        const child_outcome got = run_reads(directory_, c.plan);
        EXPECT_EQ(got.exit_status, c.exit_code);
        EXPECT_EQ(got.standard_error, c.expected);
    }
}

// Nothing calls write_data here, so the child starts in an empty directory and the file found
// afterwards is one that the run made.
TEST_F(ValueReads, MissingFileIsCreatedEmptyAndFailsAtTheFirstRead) {
    const child_outcome got = run_reads(directory_, "r");
    EXPECT_EQ(got.exit_status, 1);
    EXPECT_EQ(got.standard_error, failure("F6501", "end of file encountered"));
    struct stat info {};
    ASSERT_EQ(::stat((directory_ / "dados.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
}

}  // namespace
