#include "runtime/value_reads.h"

#include <string_view>

#include "failures/failure_report.h"
#include "runtime/file_channels.h"
#include "numbers/number_conversion.h"
#include "numbers/value_scanner.h"

namespace {

constexpr unsigned char line_feed = 10;
constexpr unsigned char carriage_return = 13;

read_observer* observer = nullptr;

unsigned char take_char(std::int32_t channel) {
    const unsigned char c = next_char(channel);
    if (observer != nullptr) observer->scanned(c);
    return c;
}

void pass_over_line(std::int32_t channel, passed_over_reason reason) {
    if (observer == nullptr) return skip_line(channel);
    unsigned char c = 0;
    while (c != line_feed) {
        c = next_char(channel);
        observer->passed_over(c, reason);
    }
}

[[noreturn]] void fail_read(std::int32_t channel, failure name) {
    if (observer != nullptr) observer->read_failed(name);
    report_failure(name, operation_kind::read, connected_file_name(channel));
}

// Steps through one read: `store` converts and stores a value (and reports its failure).
template <typename Store>
void read_one_value(std::int32_t channel, Store store) {
    value_scanner scanner;
    bool ended_by_line_end = false;
    scan_status status = scan_status::more;
    while (status == scan_status::more) {
        const unsigned char c = take_char(channel);
        if (c == line_feed || c == carriage_return) {
            // A CR hides everything up to and including the next LF; the whole line end
            // reaches the scanner as one blank.
            if (c == carriage_return)
                pass_over_line(channel, passed_over_reason::after_carriage_return);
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
    if (observer != nullptr) observer->value_ended(status == scan_status::null_value);
    if (status == scan_status::value) store(scanner.text());
    if (!ended_by_line_end) pass_over_line(channel, passed_over_reason::rest_of_line);
}

}  // namespace

void observe_reads(read_observer* new_observer) { observer = new_observer; }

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
