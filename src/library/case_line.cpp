#include "library/case_line.h"

#include <array>

#include "numbers/character_classes.h"
#include "numbers/number_conversion.h"
#include "numbers/value_scanner.h"

namespace {

bool is_separator(char c) { return is_blank(c) || c == ','; }

constexpr std::array<std::string_view, 6> value_names = {"c1", "c2", "x1", "x2", "niter", "delta"};

case_line malformed(std::size_t index, std::string message) {
    case_line line;
    line.kind = line_kind::malformed;
    line.column = static_cast<int>(index) + 1;
    line.message = std::move(message);
    return line;
}

std::string message_of(failure name) { return std::string(entry_of(name).message); }

// One value's text through the scanner, as a read of dados.txt takes it from a line that
// holds nothing else: its characters, then the line end. The value must take the whole
// field; a field the scanner ends early ("1/2", "'a'b") leaves text behind it.
struct scanned_value {
    scan_status status;
    std::size_t fault_offset;  // within the field, where the scanner failed or stopped
    failure error;
    std::string text;
};

scanned_value scan_field(std::string_view field) {
    value_scanner scanner;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const scan_status status = scanner.scan_value(static_cast<unsigned char>(field[i]));
        if (status == scan_status::more) continue;
        if (status == scan_status::failed) return {status, i, scanner.error(), {}};
        // Ended by this character: a value stops here, with the rest of the field after it.
        return {status, i, failure::none, std::string(scanner.text())};
    }
    bool text_collected = false;
    const scan_status status = scanner.scan_line_end(text_collected);
    return {status, field.size(), status == scan_status::failed ? scanner.error() : failure::none,
            std::string(scanner.text())};
}

}  // namespace

case_line read_case_line(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    if (first == text.size() || text[first] == '#') return {};

    case_line line;
    line.kind = line_kind::case_values;
    double* reals[] = {&line.values.c1, &line.values.c2, &line.values.x1,
                       &line.values.x2, nullptr,         &line.values.delta};
    std::size_t at = first;
    for (std::size_t n = 0; n < value_names.size(); ++n) {
        // Between two values: blanks and tabs with at most one comma among them.
        if (n > 0) {
            int commas = 0;
            while (at < text.size() && is_separator(text[at])) {
                if (text[at] == ',' && ++commas == 2)
                    return malformed(at, "two commas with no value between them");
                ++at;
            }
        } else if (text[at] == ',') {
            return malformed(at, "a comma before the first value");
        }
        if (at == text.size())
            return malformed(at, "the line ends after " + std::to_string(n) + " value" +
                                     (n == 1 ? "" : "s") +
                                     "; six are needed (c1 c2 x1 x2 "
                                     "niter delta)");
        const std::size_t start = at;
        while (at < text.size() && !is_separator(text[at])) ++at;
        const std::string_view field = text.substr(start, at - start);
        const std::string name(value_names[n]);

        const scanned_value scanned = scan_field(field);
        // A failure the scanner meets only at the end of the value belongs to all of it.
        if (scanned.status == scan_status::failed)
            return malformed(
                start + (scanned.fault_offset < field.size() ? scanned.fault_offset : 0),
                name + ": " + message_of(scanned.error));
        if (scanned.fault_offset < field.size())
            return malformed(start + scanned.fault_offset, name + ": text after the value");
        if (scanned.status == scan_status::null_value)
            return malformed(start, name + ": a null value; the case needs the value itself");
        if (reals[n] != nullptr) {
            const real_conversion result = convert_real(scanned.text);
            if (result.error != failure::none)
                return malformed(start, name + ": " + message_of(result.error));
            *reals[n] = result.value;
        } else {
            const integer_conversion result = convert_integer(scanned.text);
            if (result.error != failure::none)
                return malformed(start, name + ": " + message_of(result.error));
            line.values.niter = result.value;
        }
    }
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at < text.size()) return malformed(at, "text after the six values");
    return line;
}
