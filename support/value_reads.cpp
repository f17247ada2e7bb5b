#include "support/value_reads.h"

#include <string_view>

#include "support/failure_report.h"
#include "support/file_channels.h"
#include "support/number_conversion.h"
#include "support/value_scanner.h"

namespace {

constexpr unsigned char line_feed = 10;
constexpr unsigned char carriage_return = 13;

[[noreturn]] void fail_read(std::int32_t channel, failure name) {
    report_failure(name, operation_kind::read, connected_file_name(channel));
}

// Steps through one read: `store` converts and stores a value (and reports its failure).
template <typename Store>
void read_one_value(std::int32_t channel, Store store) {
    value_scanner scanner;
    bool ended_by_line_end = false;
    scan_status status = scan_status::more;
    while (status == scan_status::more) {
        const unsigned char c = next_char(channel);
        if (c == line_feed || c == carriage_return) {
            // A CR hides everything up to and including the next LF; the whole line end
            // reaches the scanner as one blank.
            if (c == carriage_return) skip_line(channel);
            bool text_collected = false;
            status = scanner.scan_line_end(text_collected);
            // The line is over for this read when characters of a value had been taken
            // from it, and also when the line end itself ended a null value ("3*" or ''
            // at the end of the line): the next read starts on the following line.
            if (text_collected || status != scan_status::more) ended_by_line_end = true;
        } else {
            status = scanner.scan_value(c);
        }
    }
    if (status == scan_status::failed) fail_read(channel, scanner.error());
    if (status == scan_status::value) store(scanner.text());
    if (!ended_by_line_end) skip_line(channel);
}

}  // namespace

void read_real_value(std::int32_t channel, double& target) {
    read_one_value(channel, [&](std::string_view text) {
        const real_conversion result = convert_real(text);
        if (result.error != failure::none) fail_read(channel, result.error);
        target = result.value;
    });
}

void read_integer_value(std::int32_t channel, std::int32_t& target) {
    read_one_value(channel, [&](std::string_view text) {
        const integer_conversion result = convert_integer(text);
        if (result.error != failure::none) fail_read(channel, result.error);
        target = result.value;
    });
}
