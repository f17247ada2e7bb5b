#include "program/run_prediction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

#include "core/result_lines.h"

namespace {

// A result line's two number fields, as printed: the 16 digits and the exponent of each.
struct line_key {
    std::array<std::uint64_t, 2> digits{};
    std::array<std::int32_t, 2> exponents{};
    bool operator==(const line_key&) const = default;
};

line_key key_of(std::string_view line) {
    line_key key;
    for (int f = 0; f < 2; ++f) {
        // Blanks, an optional minus, d.ddddddddddddddd, then E+dd, E-dd, +ddd or -ddd.
        std::string_view field = line.substr(f == 0 ? 9 : 39, 25);
        field.remove_prefix(std::min(field.size(), field.find_first_not_of(' ')));
        const bool negative = !field.empty() && field.front() == '-';
        if (negative) field.remove_prefix(1);
        std::uint64_t digits = 0;
        for (; !field.empty() && (field.front() == '.' || (field.front() >= '0' &&
                                                           field.front() <= '9'));
             field.remove_prefix(1))
            if (field.front() != '.') digits = digits * 10 + (field.front() - '0');
        if (!field.empty() && field.front() == 'E') field.remove_prefix(1);
        const bool exponent_negative = !field.empty() && field.front() == '-';
        std::int32_t exponent = 0;
        for (const char c : field)
            if (c >= '0' && c <= '9') exponent = exponent * 10 + (c - '0');
        key.digits[f] = digits * 2 + (negative ? 1 : 0);
        key.exponents[f] = exponent_negative ? -exponent : exponent;
    }
    return key;
}

// The run's lines as saida.txt would get them, reduced to what the prediction needs.
class predicting_sink final : public result_bytes {
  public:
    void line(std::int32_t it, double x1, double x2) override {
        last_ = {x1, x2};
        result_bytes::line(it, x1, x2);
    }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        if (first <= last) {
            exact_cycle_ = true;
            cycle_.assign(cycle.begin(), cycle.end());
            replay_from_ = first;
            last_ = iterate_of(last);
        }
        result_bytes::cycle_lines(first, last, cycle);
    }

    const std::vector<line_key>& keys() const { return keys_; }
    // The fields of the last result line as saida.txt would hold them.
    std::string last_line() {
        if (last_line_.size() < 64) return {};
        auto field = [&](std::size_t at) {
            const std::string_view f = std::string_view(last_line_).substr(at, 25);
            return std::string(f.substr(f.find_first_not_of(' ')));
        };
        return "X(1) = " + field(9) + ", X(2) = " + field(39);
    }
    std::array<double, 2> last_iterate() const { return last_; }
    bool exact_cycle() const { return exact_cycle_; }
    std::size_t cycle_length() const { return cycle_.size(); }
    // The iterate of a pass at or after the replay began.
    std::array<double, 2> iterate_of(std::int64_t pass) const {
        return cycle_[static_cast<std::size_t>(pass - replay_from_) % cycle_.size()];
    }
    std::int32_t replay_from() const { return replay_from_; }
    void start_at(double x1, double x2) { last_ = {x1, x2}; }

  private:
    void put(std::string_view bytes) override {
        if (!header_seen_) {
            header_seen_ = true;
            bytes.remove_prefix(std::min(bytes.size(), header_line_size));
        }
        std::string_view last;
        for (; bytes.size() >= result_line_size; bytes.remove_prefix(result_line_size)) {
            last = bytes.substr(0, result_line_size);
            keys_.push_back(key_of(last));
        }
        if (!last.empty()) last_line_.assign(last);
    }

    std::vector<line_key> keys_;
    std::string last_line_;
    std::array<double, 2> last_{};
    bool header_seen_ = false;
    bool exact_cycle_ = false;
    std::vector<std::array<double, 2>> cycle_;
    std::int32_t replay_from_ = 0;
};

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string point(std::array<double, 2> x) {
    std::string out(1, '(');
    return out.append(number(x[0])).append(", ").append(number(x[1])).append(")");
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string_view stage_words(run_stage stage) {
    switch (stage) {
        case run_stage::data: return "before the first iteration";
        case run_stage::header: return "writing the header";
        case run_stage::residuals: return "computing the residuals";
        case run_stage::jacobian: return "computing the Jacobian";
        case run_stage::correction: return "solving for the correction";
        case run_stage::update: return "updating the iterate";
        case run_stage::line: return "forming its result line";
        case run_stage::closing: return "closing saida.txt";
    }
    return "";
}

// The nearer of the two lines on which the equations divide by zero.
std::string_view singular_line(std::array<double, 2> x) {
    const double sum = x[0] + x[1];
    return std::fabs(sum - 0.5) <= std::fabs(sum + 1.0) ? "x1 + x2 = 1/2" : "x1 + x2 = -1";
}

// A component whose Jacobian step is zero: the component is 0, or delta too small to move
// it. 0 when neither.
int unmoved_component(std::array<double, 2> x, double delta, bool& is_zero) {
    for (int i = 0; i < 2; ++i) {
        volatile double step = x[i] * delta;
        volatile double low = x[i] - step, high = step + x[i];
        if (x[i] == 0 || low == high) {
            is_zero = x[i] == 0;
            return i + 1;
        }
    }
    return 0;
}

std::string cause_of(const run_outcome& outcome, std::array<double, 2> x, double delta) {
    const bool at_start = outcome.position.pass <= 1;
    const std::string iterate = (at_start ? "the start " : "the iterate ") + point(x);
    const std::string_view line = singular_line(x);
    bool is_zero = false;
    const int unmoved = unmoved_component(x, delta, is_zero);
    switch (outcome.report) {
        case failure::fp_divide_by_zero:
            if (outcome.position.stage == run_stage::correction)
                return "a zero on the diagonal of the Jacobian at " + iterate;
            if (outcome.position.stage == run_stage::jacobian)
                return "a Jacobian point next to " + iterate + " lies on " +
                       std::string(line) + ", where the equations divide by zero";
            return iterate + " lies on " + std::string(line) +
                   ", where the equations divide by zero";
        case failure::fp_invalid:
            if (delta == 0) return "delta is 0, so the Jacobian's step is zero";
            if (unmoved != 0 && is_zero)
                return "x(" + std::to_string(unmoved) + ") of " + iterate +
                       " is 0, so the Jacobian's step delta * x(" + std::to_string(unmoved) +
                       ") is zero";
            if (unmoved != 0)
                return "delta is too small to move x(" + std::to_string(unmoved) + ") of " +
                       iterate + ", so the Jacobian's step is zero";
            if (at_start && std::max(std::fabs(x[0]), std::fabs(x[1])) > 1e150)
                return "the start " + point(x) + " is huge: an invalid operation (such as "
                       "infinity minus infinity) follows";
            return "the run diverged: an invalid operation (such as infinity minus "
                   "infinity) from " +
                   iterate;
        case failure::fp_overflow:
            if (at_start && std::max(std::fabs(x[0]), std::fabs(x[1])) > 1e150)
                return "a value beyond the double range: the start " + point(x) + " is huge";
            return "the run diverged: a value beyond the double range from " + iterate;
        case failure::math_overflow:
            return "a squared quotient beyond the double range: " + iterate +
                   " is extremely close to x1 + x2 = 1/2";
        default: return std::string(entry_of(outcome.report).message);
    }
}

std::string report_of(failure name) {
    const failure_entry& e = entry_of(name);
    const char* what = e.kind == operation_kind::arithmetic ? "MATH" : "";
    return "run-time error " + std::string(1, e.letter) + std::to_string(e.number) + ": " +
           what;
}

std::string size_words(std::uint64_t bytes) {
    char text[40];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

}  // namespace

run_prediction predict_run(const run_values& values) {
    run_prediction out;
    auto say = [&](std::string text) { out.lines.push_back("  " + std::move(text)); };
    auto warn = [&](std::string text) { out.warnings.push_back(std::move(text)); };

    run_values simulated = values;
    const bool bounded = values.niter > simulated_passes;
    if (bounded) simulated.niter = simulated_passes;
    predicting_sink sink;
    sink.start_at(values.x1, values.x2);
    const run_outcome outcome = run_newton(simulated, sink);

    const std::uint64_t result_lines = sink.keys().size();
    if (!outcome.complete()) {
        const std::uint64_t bytes = header_line_size + result_lines * result_line_size;
        say("The run would stop in iteration " + std::to_string(outcome.position.pass) +
            ", " + std::string(stage_words(outcome.position.stage)) + ", with the report");
        say("  " + report_of(outcome.report) + " - " +
            std::string(entry_of(outcome.report).message));
        say("Cause: " + cause_of(outcome, sink.last_iterate(), values.delta) + ".");
        say("saida.txt would get " + plural(result_lines + 1, "line", "lines") + ", " +
            std::to_string(bytes) + " bytes: the header" +
            (result_lines == 0 ? std::string(" only") : " and " +
                plural(result_lines, "result line", "result lines")) +
            "; exit status 1.");
        warn("a run would end with " + report_of(outcome.report) + " in iteration " +
             std::to_string(outcome.position.pass));
        return out;
    }

    const std::uint64_t niter = values.niter > 0 ? static_cast<std::uint64_t>(values.niter) : 0;
    const std::uint64_t bytes = header_line_size + niter * result_line_size;
    say("saida.txt would get " + plural(niter + 1, "line", "lines") + ", " +
        std::to_string(bytes) + " bytes: the header" +
        (niter == 0 ? std::string(" only") : " and " +
            plural(niter, "result line", "result lines")) + "; exit status 0.");
    if (bounded) {
        if (sink.exact_cycle()) {
            say("The first " + std::to_string(simulated_passes) + " of " +
                std::to_string(values.niter) +
                " iterations were simulated; the iterate runs through an exact cycle of " +
                std::to_string(sink.cycle_length()) + " before iteration " +
                std::to_string(sink.replay_from()) + ", so every later line is foreseen.");
        } else {
            say("The first " + std::to_string(simulated_passes) + " of " +
                std::to_string(values.niter) +
                " iterations were simulated: no failure there, and a later one is not "
                "foreseen.");
        }
    }
    const line_repetition r = repetition_of(sink.keys(), longest_line_cycle);
    if (r.period == 1) {
        say("The lines settle from iteration " + std::to_string(r.first + 1) +
            " on: the same digits to the end" + (bounded ? " of those simulated." : "."));
    } else if (r.period > 1) {
        say("The lines run through a cycle of " + std::to_string(r.period) +
            " from iteration " + std::to_string(r.first + 1) + " on" +
            (bounded ? ", to the end of those simulated." : "."));
    } else if (niter >= 2) {
        say("The lines neither settle nor run through a cycle of at most " +
            std::to_string(longest_line_cycle) + std::string(bounded ? " in those simulated." : "."));
    }
    if (niter > 0 && !bounded) {
        say("The last line: " + sink.last_line() + ".");
    } else if (niter > 0 && sink.exact_cycle()) {
        const std::array<double, 2> x = sink.iterate_of(values.niter);
        char text[80];
        std::snprintf(text, sizeof text, "X(1) = %.15E, X(2) = %.15E", x[0], x[1]);
        say("The last line: " + std::string(text) + ".");
    }
    if (values.niter <= 0)
        warn("niter is " + std::to_string(values.niter) +
             ": a run performs no iteration and saida.txt gets its header only");
    if (bytes > 1'000'000'000)
        warn("saida.txt would take " + size_words(bytes) + " (" + std::to_string(bytes) +
             " bytes)");
    return out;
}
