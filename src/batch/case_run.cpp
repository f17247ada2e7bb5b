#include "batch/case_run.h"

#include <charconv>
#include <cstring>

namespace {

struct saida_target {
    std::FILE* file;
    bool written = true;
};

// Writes `number` at `at`, returning the end of its digits.
char* put_number(char* at, std::int64_t number) {
    return std::to_chars(at, at + 20, number).ptr;
}

char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A field of the result, up to its terminating NUL.
template <std::size_t N>
std::string_view text_of(const char (&field)[N]) {
    const void* end = std::memchr(field, '\0', N);
    return {field, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field)
                                  : N};
}

}  // namespace

bool run_case(const p03_values& values, std::FILE* saida, p03_result& result) {
    saida_target target{saida};
    p03_sink sink{};
    sink.context = &target;
    sink.bytes = [](void* context, const char* bytes, std::size_t size) {
        auto* t = static_cast<saida_target*>(context);
        if (t->written && std::fwrite(bytes, 1, size, t->file) != size) t->written = false;
    };
    p03_run(&values, saida != nullptr ? &sink : nullptr, &result);
    return target.written;
}

void run_cases_together(std::span<const p03_values> cases, std::span<p03_result> results) {
    // With no stop asked for, the call makes every case, unless it had no memory for its
    // bookkeeping: then the cases it left are run one by one, each the same alone.
    const std::size_t made = p03_run_many(cases.data(), cases.size(), results.data(), 1, nullptr);
    for (std::size_t i = made; i < cases.size(); ++i) p03_run(&cases[i], nullptr, &results[i]);
}

std::string_view outcome_word(const p03_result& r) {
    if (r.outcome.failed) return r.outcome.code;
    if (r.repeat_length == 0) return "running";
    return r.repeat_length == 1 ? "settled" : "cycle";
}

void append_report_line(std::string& out, std::int64_t line_number, const p03_result& r) {
    // The line is formed in place: at most 20 digits of the line number, a word of at most
    // 7 bytes (a code of its 8-byte array), three numbers of at most 11 bytes, two fields
    // of at most 31 bytes and six tabs.
    char line[20 + 8 + 3 * 11 + 2 * 32 + 6];
    char* at = put_number(line, line_number);
    *at++ = '\t';
    at = put_text(at, outcome_word(r));
    *at++ = '\t';
    at = put_number(at, r.lines);
    if (r.repeat_length == 0) {
        at = put_text(at, "\t-\t-");
    } else {
        *at++ = '\t';
        at = put_number(at, r.repeat_from);
        *at++ = '\t';
        at = put_number(at, r.repeat_length);
    }
    if (r.lines == 0) {
        at = put_text(at, "\t-\t-");
    } else {
        *at++ = '\t';
        at = put_text(at, text_of(r.last_field1));
        *at++ = '\t';
        at = put_text(at, text_of(r.last_field2));
    }
    out.append(line, at);
}

void append_bad_line(std::string& out, std::int64_t line_number) {
    char line[20];
    out.append(line, put_number(line, line_number));
    out += "\tbad\t-\t-\t-\t-\t-";
}
