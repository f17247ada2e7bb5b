/*
 * Turns one case's result into text appended to the caller's string. The tsv form goes straight to
 * the functions of case_run.h. The csv and jsonl forms share one path that first renders the
 * case's values as strings, an empty string standing for no value, and only then lays them out. On
 * that path a null result leaves just the line number and the outcome filled.
 */
#include "batch/output_format.h"

#include <charconv>
#include <cmath>

namespace {

// The columns, in order: the library's verdict beside the outcome, and the residual and
// the last step that show a diverging run as such.
constexpr std::string_view csv_header =
    "line,outcome,verdict,lines,repeat_from,repeat_length,x1,x2,residual,last_step\n";

// One digit before the point and 16 after it make 17 significant digits, enough for a parser to
// get back the same double.
std::string exact_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The longest text, such as -1.2345678901234567e-308, has 24 characters. to_chars writes no
    // terminating null, so result.ptr marks the end.
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value,
                                      std::chars_format::scientific, 16);
    return std::string(text, result.ptr);
}

}  // namespace

std::string number_text(std::string_view field) {
    std::string text(field);
    // A text such as -1.#INF gives -inf; one with # but no INF becomes nan, its sign dropped.
    if (text.find('#') != std::string::npos) {
        const bool negative = !text.empty() && text[0] == '-';
        if (text.find("INF") != std::string::npos) return negative ? "-inf" : "inf";
        return "nan";
    }
    if (text.find('E') != std::string::npos) return text;
    // d.ddd...+ddd: the sign of the exponent is the last + or - past the first byte.
    const std::size_t sign = text.find_last_of("+-");
    // A sign at index 0 belongs to the number itself, so -1.5 stays as it is, while 1.5-101
    // becomes 1.5E-101.
    if (sign != std::string::npos && sign > 0) text.insert(sign, 1, 'E');
    return text;
}

std::string header_text(const format_choice& choice) {
    return choice.format == output_format::csv ? std::string(csv_header) : std::string();
}

void append_outcome(std::string& out, const format_choice& choice, std::int64_t line_number,
                    const p03_result* r) {
    if (choice.format == output_format::tsv) {
        if (r != nullptr)
            append_report_line(out, line_number, *r);
        else
            append_bad_line(out, line_number);
        out += '\n';
        return;
    }
    const bool jsonl = choice.format == output_format::jsonl;
    const bool has_lines = r != nullptr && r->lines > 0;
    const bool repeats = r != nullptr && r->repeat_length > 0;
    std::string x1, x2, residual, last_step;
    if (has_lines) {
        if (choice.exact) {
            x1 = exact_text(r->last_x1);
            x2 = exact_text(r->last_x2);
        } else {
            x1 = number_text(r->last_field1);
            x2 = number_text(r->last_field2);
        }
        // choice.exact affects only x1 and x2; these two carry 17 digits either way.
        residual = exact_text(r->residual);
        if (r->lines >= 2) last_step = exact_text(r->last_step);
    }
    const std::string outcome(r != nullptr ? outcome_word(*r) : "bad");
    const std::string verdict = r != nullptr ? p03_verdict_word(r->verdict) : "";
    const std::string lines = r != nullptr ? std::to_string(r->lines) : "";
    const std::string from = repeats ? std::to_string(r->repeat_from) : "";
    const std::string length = repeats ? std::to_string(r->repeat_length) : "";
    if (!jsonl) {
        out += std::to_string(line_number);
        // This order has to match the columns that follow the line number in csv_header.
        const std::string* fields[] = {&outcome, &verdict, &lines, &from,     &length,
                                       &x1,      &x2,      &residual, &last_step};
        for (const std::string* field : fields) {
            out += ',';
            if (field != nullptr) out += *field;
        }
        out += '\n';
        return;
    }
    // JSON has no inf or nan: such a value is null, as a missing one is.
    const auto number = [](const std::string& text) {
        // A finite number's text holds only digits, signs, a point and an exponent letter, so an i
        // or n marks inf, -inf or nan.
        return text.empty() || text.find_first_of("in") != std::string::npos ? std::string("null")
                                                                               : text;
    };
    const std::string verdict_value = verdict.empty() ? "null" : "\"" + verdict + "\"";
    out += "{\"line\":" + std::to_string(line_number) + ",\"outcome\":\"" + outcome +
           "\",\"verdict\":" + verdict_value + ",\"lines\":" + number(lines) +
           ",\"repeat_from\":" + number(from) + ",\"repeat_length\":" + number(length) +
           ",\"x1\":" + number(x1) + ",\"x2\":" + number(x2) + ",\"residual\":" +
           number(residual) + ",\"last_step\":" + number(last_step) + "}\n";
}
