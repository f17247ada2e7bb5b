#include <gtest/gtest.h>

#include "support/failure_report.h"

TEST(FailureMessages, EveryReachableNumberHasAFixedLine) {
    for (int number : {6100, 6101, 6102, 6103, 6302, 6303, 6412, 6414, 6415, 6416, 6417, 6421,
                       6422, 6500, 6501, 6502, 6503, 6504, 6772}) {
        SCOPED_TRACE(number);
        const std::string_view text = failure_message(number);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos);
    }
}
