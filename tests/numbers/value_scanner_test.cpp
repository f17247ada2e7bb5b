#include "numbers/value_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// What one read's scan makes of a line: '\n' in the input stands for a line end.
struct scanned {
    scan_status status;
    std::string text;  // the value, or the failure number for a failure
    std::size_t used;  // characters consumed, the one that ended the value included
    bool line_end_with_text = false;
};

scanned scan(const std::string& input) {
    value_scanner scanner;
    scanned result{scan_status::more, "", 0};
    for (char c : input) {
        ++result.used;
        if (c == '\n') {
            bool text_collected = false;
            result.status = scanner.scan_line_end(text_collected);
            if (text_collected) result.line_end_with_text = true;
        } else {
            result.status = scanner.scan_value(static_cast<unsigned char>(c));
        }
        if (result.status != scan_status::more) break;
    }
    if (result.status == scan_status::value) result.text = std::string(scanner.text());
    if (result.status == scan_status::failed)
        result.text = std::to_string(number_of(scanner.error()));
    return result;
}

struct scan_case {
    const char* input;
    scan_status status;
    const char* text;
    std::size_t used;
};

constexpr auto value = scan_status::value;
constexpr auto null_value = scan_status::null_value;
constexpr auto failed = scan_status::failed;
constexpr auto more = scan_status::more;

TEST(ValueScanner, Table) {
    const scan_case cases[] = {
        {"1.5 first constant", value, "1.5", 4},
        {" \t 1.5\n", value, "1.5", 7},
        {"1.5,2.5", value, "1.5", 4},
        {"1,5", value, "1", 2},
        {"1/2", value, "1", 2},
        {"1 000", value, "1", 2},
        {"1.5 E3", value, "1.5", 4},
        {"\n\n \t\n10\n", value, "10", 8},
        {"c1 = 1.5", value, "c1", 3},
        {"1.0\x1a", more, "", 4},
        {"!(x)'y\"z\x01 ", value, "!(x)'y\"z\x01", 10},
        // Null values.
        {",", null_value, "", 1},
        {"/", null_value, "", 1},
        {",5", null_value, "", 1},
        {"  ,", null_value, "", 3},
        {"()", null_value, "", 2},
        {"( \t)", null_value, "", 4},
        {"'' ", null_value, "", 3},
        {"\"\" ", null_value, "", 3},
        // Repeat counts select what follows them.
        {"3*2.5 ", value, "2.5", 6},
        {"3* ", null_value, "", 3},
        {"3*,", null_value, "", 3},
        {"3*\n", null_value, "", 3},
        {"1* 2.5 ", value, "2.5", 7},
        {"1*2*5 ", value, "5", 6},
        {"-1*2.5 ", value, "2.5", 7},
        {"16#3*x ", value, "x", 7},
        {"-2147483648*7 ", value, "7", 14},
        {"0*2.5", failed, "6502", 2},
        {"*2.5", failed, "6502", 1},
        {"+*2.5", failed, "6502", 2},
        {"2*3*4", failed, "6503", 4},
        {"x*2", failed, "6101", 2},
        {"2147483648*2", failed, "6100", 11},
        {"37#1*2", failed, "6303", 5},
        // Parentheses and quotes never hold a value.
        {"(1.0)", failed, "6504", 5},
        {"(1.0/", failed, "6504", 5},
        {"(1,0)", failed, "6504", 5},
        {"'1.0' ", failed, "6504", 6},
        {"\"1.0\"/", failed, "6504", 6},
        {"'it''s' ", failed, "6504", 8},
        {"''''", more, "", 4},
        {"3*(1)", failed, "6504", 5},
        // Opening marks are value characters once the text has begun.
        {"1(2) ", value, "1(2)", 5},
        {"a'b\" ", value, "a'b\"", 5},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
        const scanned got = scan(c.input);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.text, c.text);
        if (c.used != 0) {
            EXPECT_EQ(got.used, c.used);
        }
    }
}

TEST(ValueScanner, QuotedTextKeepsLineEndsAndDoubledQuotes) {
    // A quoted value runs on over a line end and past a doubled quote; it still fails.
    EXPECT_EQ(scan("'a\nb'' c' ").status, failed);
    EXPECT_EQ(scan("'a\nb'' c' ").used, 10u);
    EXPECT_EQ(scan("'a,b/c").status, more);
}

TEST(ValueScanner, LineEndReportsCollectedText) {
    EXPECT_TRUE(scan("1.5\n").line_end_with_text);
    EXPECT_FALSE(scan("\n1.5 ").line_end_with_text);
    // Nothing collected: the count alone leaves the text empty at the line end.
    EXPECT_FALSE(scan("3*\n").line_end_with_text);
    EXPECT_FALSE(scan("''\n").line_end_with_text);
    EXPECT_TRUE(scan("(1\n)").line_end_with_text);
}

TEST(ValueScanner, ValueTextCapacity) {
    const std::string longest(value_text_capacity, '0');
    const scanned at_capacity = scan(longest + " ");
    EXPECT_EQ(at_capacity.status, value);
    EXPECT_EQ(at_capacity.text, longest);

    const scanned too_long = scan(longest + "1 ");
    EXPECT_EQ(too_long.status, failed);
    EXPECT_EQ(too_long.text, "6505");
    EXPECT_EQ(too_long.used, value_text_capacity + 1);

    // A count empties the text, so the value after it has the whole room again.
    const scanned after_count = scan("2*" + longest + " ");
    EXPECT_EQ(after_count.status, value);
    EXPECT_EQ(after_count.text.size(), value_text_capacity);

    // Inside parentheses or quotes a long text fails as enclosed, without overrunning.
    EXPECT_EQ(scan("(" + std::string(1000, '7') + ")").text, "6504");
    EXPECT_EQ(scan("'" + std::string(1000, '7') + "' ").text, "6504");
}

// The shortcut that takes a field without the scanner: wherever it says so, the scanner
// takes the text followed by a line end as exactly that value; and it says so for the
// plain numbers a field usually holds.
TEST(ValueScanner, PlainWholeValueIsWhatTheScannerTakes) {
    const struct {
        std::string text;
        bool plain;
    } cases[] = {
        {"1.5", true},          {"-0.37218045112781956", true}, {"1.0D+3", true},
        {"c1=2", true},         {"1.0\x1a", true},              {"(1)", false},
        {"1)", true},           {"'1'", false},                 {"\"1\"", false},
        {"1/2", false},         {"2*3", false},                 {"1,2", false},
        {"1 2", false},         {"1\t", false},                 {"1\r", false},
        {"", false},            {std::string(value_text_capacity, '9'), true},
        {std::string(value_text_capacity + 1, '9'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        EXPECT_EQ(value_scanner::plain_whole_value(c.text), c.plain);
    }
    // Random texts over the bytes that matter to the scanner: none it calls plain is taken
    // otherwise than whole.
    const char alphabet[] = "019.eE+-d'\"(),/*\t\r \x1a";
    std::mt19937_64 random(11);
    int plain = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text(1 + random() % 6, ' ');
        for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
        if (!value_scanner::plain_whole_value(text)) continue;
        ++plain;
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        const scanned got = scan(text + "\n");
        ASSERT_EQ(got.status, value);
        ASSERT_EQ(got.text, text);
        ASSERT_EQ(got.used, text.size() + 1);
    }
    EXPECT_GT(plain, 10000);
}

}  // namespace
