#include "batch/case_run.h"

#include <vector>

namespace {

struct saida_target {
    std::FILE* file;
    bool written = true;
};

}  // namespace

case_report run_case(const run_values& values, std::FILE* saida) {
    const p03_values v{values.c1, values.c2, values.x1, values.x2, values.niter, values.delta};
    saida_target target{saida};
    p03_sink sink{};
    sink.context = &target;
    sink.bytes = [](void* context, const char* bytes, std::size_t size) {
        auto* t = static_cast<saida_target*>(context);
        if (t->written && std::fwrite(bytes, 1, size, t->file) != size) t->written = false;
    };
    case_report report;
    p03_run(&v, saida != nullptr ? &sink : nullptr, &report.result);
    report.saida_written = target.written;
    return report;
}

void run_cases_together(std::span<const run_values> cases, std::span<case_report> reports) {
    std::vector<p03_values> values;
    values.reserve(cases.size());
    for (const run_values& c : cases)
        values.push_back({c.c1, c.c2, c.x1, c.x2, c.niter, c.delta});
    std::vector<p03_result> results(cases.size());
    p03_run_many(values.data(), values.size(), results.data(), 1, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) reports[i].result = results[i];
}

std::string outcome_word(const case_report& report) {
    const p03_result& r = report.result;
    if (r.outcome.failed) return r.outcome.code;
    if (r.repeat_length == 0) return "running";
    return r.repeat_length == 1 ? "settled" : "cycle";
}

std::string report_line(std::int64_t line_number, const case_report& report) {
    const p03_result& r = report.result;
    std::string text = std::to_string(line_number);
    const auto field = [&](std::string_view value) {
        text += '\t';
        text += value;
    };
    field(outcome_word(report));
    field(std::to_string(r.lines));
    field(r.repeat_length == 0 ? "-" : std::to_string(r.repeat_from));
    field(r.repeat_length == 0 ? "-" : std::to_string(r.repeat_length));
    field(r.lines == 0 ? "-" : r.last_field1);
    field(r.lines == 0 ? "-" : r.last_field2);
    return text;
}

std::string bad_line(std::int64_t line_number) {
    return std::to_string(line_number) + "\tbad\t-\t-\t-\t-\t-";
}
