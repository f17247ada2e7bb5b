#include "failures/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string whole_text(const failure_text& text) {
    std::string bytes(text.size(), '?');
    EXPECT_EQ(text.copy_to(bytes), bytes.size());
    return bytes;
}

// The report as text, one outcome of each shape: a file failure with its operation and file,
// a trapped fault, a math routine's error with the routine's name, a failure of no kind. The
// pieces the program writes one by one make up the same text.
TEST(FailureText, EachShapeOfReport) {
    const struct {
        failure_outcome outcome;
        const char* expected;
    } cases[] = {
        {{failure::disk_full, operation_kind::disconnect, "saida.txt", {}},
         "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n- disk full\r\n"},
        {{failure::disk_full, operation_kind::write, "saida.txt", {}},
         "\r\nrun-time error F6422: WRITE(saida.txt)\r\n- disk full\r\n"},
        {{failure::fp_invalid, operation_kind::arithmetic, {}, {}},
         "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
        {{failure::math_overflow, operation_kind::arithmetic, {}, "**"},
         "\r\nrun-time error M6203: MATH\r\n- **: OVERFLOW error\r\n"},
        {{failure::not_enough_memory, operation_kind::none, {}, {}},
         "\r\nrun-time error F6772\r\n- not enough memory\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const failure_text text(c.outcome);
        EXPECT_EQ(whole_text(text), c.expected);
        std::string joined;
        for (const std::string_view piece : text.pieces()) joined += piece;
        EXPECT_EQ(joined, c.expected);
    }
}

// A buffer too short for the report takes its start and learns the whole length; a file name
// longer than any of the report's own pieces is kept whole.
TEST(FailureText, ShortBuffersAndLongFileNames) {
    const std::string long_name(300, 'n');
    const failure_text text({failure::disk_full, operation_kind::connect, long_name, {}});
    const std::string expected =
        "\r\nrun-time error F6422: OPEN(" + long_name + ")\r\n- disk full\r\n";
    EXPECT_EQ(whole_text(text), expected);

    std::vector<char> start(25, '#');
    EXPECT_EQ(text.copy_to({start.data(), 20}), expected.size());
    EXPECT_EQ(std::string(start.begin(), start.begin() + 20), expected.substr(0, 20));
    EXPECT_EQ(std::string(start.begin() + 20, start.end()), "#####");  // nothing beyond
    EXPECT_EQ(text.copy_to({}), expected.size());
}

}  // namespace
