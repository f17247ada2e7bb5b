#include "library/case_line.h"

#include <array>
#include <optional>

#include "numbers/character_classes.h"
#include "numbers/number_conversion.h"
#include "numbers/value_scanner.h"

namespace {

bool is_separator(char c) { return is_blank(c) || c == ','; }

case_line malformed(std::size_t index, std::string message) {
    case_line line;
    line.kind = line_kind::malformed;
    line.column = static_cast<int>(index) + 1;
    line.message = std::move(message);
    return line;
}

// One value's text through the scanner, as a read of dados.txt takes it from a line that
// holds nothing else: its characters, then the line end. The value must take the whole
// field; a field the scanner ends early ("1/2", "'a'b") leaves text behind it. The text is
// the scanner's, which the caller keeps for as long as it reads it.
struct scanned_value {
    scan_status status;
    std::size_t fault_offset;  // within the field, where the scanner failed or stopped
};

scanned_value scan_field(value_scanner& scanner, std::string_view field) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        const scan_status status = scanner.scan_value(static_cast<unsigned char>(field[i]));
        if (status == scan_status::more) continue;
        // Ended by this character (or failed at it): a value stops here, with the rest of
        // the field after it.
        return {status, i};
    }
    bool text_collected = false;
    return {scanner.scan_line_end(text_collected), field.size()};
}

// A field's value: nothing when it was read, or where in the field and what is wrong.
struct field_fault {
    std::size_t offset = 0;
    std::string message;
};

field_fault fault_at(std::size_t offset, int value_index, std::string_view what) {
    std::string message(value_names[static_cast<std::size_t>(value_index)]);
    message += ": ";
    message += what;
    return {offset, std::move(message)};
}

// The value of a text the scanner gave, or what is wrong with it.
std::optional<field_fault> convert_field(int value_index, std::string_view text, double& real,
                                         std::int32_t& integer) {
    if (value_index != 4) {
        const real_conversion result = convert_real(text);
        if (result.error != failure::none)
            return fault_at(0, value_index, entry_of(result.error).message);
        real = result.value;
    } else {
        const integer_conversion result = convert_integer(text);
        if (result.error != failure::none)
            return fault_at(0, value_index, entry_of(result.error).message);
        integer = result.value;
    }
    return std::nullopt;
}

// `plain` tells whether value_scanner::plain_whole_value(field) holds.
std::optional<field_fault> read_field(int value_index, std::string_view field, bool plain,
                                      double& real, std::int32_t& integer) {
    // Most fields are a number alone, which the scanner would take whole.
    if (plain) return convert_field(value_index, field, real, integer);
    // In dados.txt a CR before the line end ends what the line gives; within a field of a
    // case line it would leave the rest of the line unread, so it is refused.
    if (const std::size_t cr = field.find('\r'); cr != std::string_view::npos)
        return fault_at(cr, value_index, "a carriage return within the value");
    value_scanner scanner;
    const scanned_value scanned = scan_field(scanner, field);
    // A parenthesis or a quote still open where the field ends: in dados.txt the value
    // would go on into the lines after it.
    if (scanned.status == scan_status::more)
        return fault_at(0, value_index, "a parenthesis or quote left open");
    // A failure the scanner meets only at the end of the value belongs to all of it.
    if (scanned.status == scan_status::failed)
        return fault_at(scanned.fault_offset < field.size() ? scanned.fault_offset : 0,
                        value_index, entry_of(scanner.error()).message);
    if (scanned.fault_offset < field.size())
        return fault_at(scanned.fault_offset, value_index, "text after the value");
    if (scanned.status == scan_status::null_value)
        return fault_at(0, value_index, "a null value; the case needs the value itself");
    return convert_field(value_index, scanner.text(), real, integer);
}

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '(' || c == ')';
}

}  // namespace

void set_value(run_values& values, int value_index, double real, std::int32_t integer) {
    switch (value_index) {
        case 0: values.c1 = real; break;
        case 1: values.c2 = real; break;
        case 2: values.x1 = real; break;
        case 3: values.x2 = real; break;
        case 4: values.niter = integer; break;
        default: values.delta = real; break;
    }
}

case_line read_case_line(std::string_view text, const column_order& order) {
    std::size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    if (first == text.size() || text[first] == '#') return {};

    case_line line;
    line.kind = line_kind::case_values;
    std::size_t at = first;
    for (std::size_t n = 0; n < order.size(); ++n) {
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
        // The field, telling on the way whether the scanner would take it whole.
        const std::size_t start = at;
        bool plain = true;
        for (; at < text.size() && !is_separator(text[at]); ++at)
            plain = plain & value_scanner::is_plain_byte(static_cast<unsigned char>(text[at]));
        plain = plain && at - start <= value_text_capacity;
        double real = 0;
        std::int32_t integer = 0;
        if (const auto fault =
                read_field(order[n], text.substr(start, at - start), plain, real, integer))
            return malformed(start + fault->offset, fault->message);
        set_value(line.values, order[n], real, integer);
    }
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at < text.size()) return malformed(at, "text after the six values");
    return line;
}

header_line read_header_line(std::string_view text) {
    header_line header;
    // The fields, split as a case's are; a header has only names, each starting with a
    // letter (no value does: a real value, an integer or a repeat starts otherwise, and
    // the letters a value may start with make no name of the six).
    std::array<std::string_view, 8> fields{};
    std::array<std::size_t, 8> starts{};
    std::size_t count = 0, at = 0;
    for (;;) {
        while (at < text.size() && is_separator(text[at])) ++at;
        if (at == text.size()) break;
        const std::size_t start = at;
        while (at < text.size() && !is_separator(text[at])) ++at;
        const std::string_view field = text.substr(start, at - start);
        for (char c : field)
            if (!is_name_byte(c)) return header;
        const char lead = field[0];
        if (!((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z'))) return header;
        if (count == fields.size()) return header;
        fields[count] = field;
        starts[count] = start;
        ++count;
    }
    if (count == 0) return header;
    // Only a line naming at least one of the six counts as a header.
    bool names_one = false;
    for (std::size_t i = 0; i < count; ++i)
        for (std::string_view name : value_names)
            if (fields[i] == name) names_one = true;
    if (!names_one) return header;
    header.is_header = true;
    std::array<bool, 6> seen{};
    for (std::size_t i = 0; i < count; ++i) {
        int index = -1;
        for (std::size_t v = 0; v < value_names.size(); ++v)
            if (fields[i] == value_names[v]) index = static_cast<int>(v);
        if (index < 0 || i >= 6) {
            header.fault = malformed(starts[i], "a header of names other than c1 c2 x1 x2 "
                                                "niter delta");
            return header;
        }
        if (seen[static_cast<std::size_t>(index)]) {
            header.fault = malformed(starts[i], "a header naming " +
                                                    std::string(fields[i]) + " twice");
            return header;
        }
        seen[static_cast<std::size_t>(index)] = true;
        header.order[i] = index;
    }
    if (count < 6)
        header.fault = malformed(text.size(), "a header naming only " + std::to_string(count) +
                                                  " of c1 c2 x1 x2 niter delta");
    return header;
}

single_value read_single_value(int value_index, std::string_view text) {
    single_value result;
    std::size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first])) ++first;
    while (last > first && is_blank(text[last - 1])) --last;
    const std::string_view field = text.substr(first, last - first);
    for (char c : field)
        if (is_separator(c)) {
            result.message = "one value only";
            return result;
        }
    if (field.empty()) {
        result.message = "no value";
        return result;
    }
    if (const auto fault = read_field(value_index, field, value_scanner::plain_whole_value(field),
                                      result.real, result.integer))
        result.message = fault->message;
    return result;
}
