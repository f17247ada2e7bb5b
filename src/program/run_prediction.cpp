/*
 * Foresees what a run on six given values would do by simulating it in memory with p03_run and
 * putting the result into sentences. predict_run caps the number of passes, and a callback stores
 * the latest iterates in a ring while the simulation works. A failed outcome is turned into a
 * cause and ends the prediction early; otherwise the file size, the settling of the lines, the
 * last line and the verdict follow. After a capped simulation the last line is given only if the
 * ring shows an exact cycle. Nothing is printed here: the caller gets lines and warnings.
 */
#include "program/run_prediction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

#include <bit>

#include "core/result_lines.h"
#include "failures/failure_catalogue.h"
#include "library/principal03.h"

namespace {

// The iterates kept to foresee the lines past the simulated passes: the latest ones, enough
// to find an exact cycle of the longest length looked for.
constexpr std::size_t kept_iterates = 2 * P03_LONGEST_REPEAT;

// What the prediction keeps of the simulated run: its latest iterates and its last line.
struct predicting_sink {
    // Pass p lives in slot p mod kept_iterates, so each new pass overwrites the one kept_iterates
    // before it.
    std::vector<std::array<double, 2>> ring = std::vector<std::array<double, 2>>(kept_iterates);
    std::int32_t last_pass = 0;

    // Meaningful only for the latest kept_iterates passes; for an older one the slot already holds
    // a later pass.
    std::array<double, 2> iterate(std::int32_t pass) const {
        return ring[static_cast<std::size_t>(pass) % kept_iterates];
    }
    // The length of an exact cycle of the iterate at the end of the simulated passes: a
    // pass depends on the iterate alone, so once the iterate comes back to one it had L
    // passes before, every later pass repeats the L before it. 0 when there is none.
    std::int32_t exact_cycle() const {
        const std::array<double, 2> last = iterate(last_pass);
        // Lengths are tried upwards, so the shortest cycle is found. The bound length < last_pass
        // keeps the compared pass at 1 or above.
        for (std::int32_t length = 1; length <= P03_LONGEST_REPEAT && length < last_pass;
             ++length) {
            const std::array<double, 2> x = iterate(last_pass - length);
            // Bits are compared, not values: 0.0 == -0.0 holds although the two can lead to
            // different results, and only an identical state guarantees identical later passes.
            if (std::bit_cast<std::uint64_t>(x[0]) == std::bit_cast<std::uint64_t>(last[0]) &&
                std::bit_cast<std::uint64_t>(x[1]) == std::bit_cast<std::uint64_t>(last[1]))
                return length;
        }
        return 0;
    }
};

std::string stripped_field(double value) {
    char field[P03_FIELD_SIZE + 1];
    p03_render(value, field);
    const std::string_view text(field);
    // For a field of blanks find_first_not_of gives npos, on which substr would throw; the min
    // with the size yields an empty string instead.
    return std::string(text.substr(std::min(text.find_first_not_of(' '), text.size())));
}

std::string line_text(std::array<double, 2> x) {
    return "X(1) = " + stripped_field(x[0]) + ", X(2) = " + stripped_field(x[1]);
}

// The catalogue name a report's code stands for.
failure failure_of(std::string_view code) {
    // A code is a letter and four digits: "F6501" matches the entry with letter F and number 6501.
    for (const failure_entry& e : failure_catalogue)
        if (code.size() == 5 && code[0] == e.letter && std::to_string(e.number) == code.substr(1))
            return e.name;
    // With no match, cause_of ends in its default branch.
    return failure::none;
}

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

// The nearer of the two lines on which the equations divide by zero.
std::string_view singular_line(std::array<double, 2> x) {
    // A sum of 0.4 is 0.1 from 1/2 and 1.4 from -1, so the first line is named; a tie at -0.25
    // also goes to the first.
    const double sum = x[0] + x[1];
    return std::fabs(sum - 0.5) <= std::fabs(sum + 1.0) ? "x1 + x2 = 1/2" : "x1 + x2 = -1";
}

// A component whose Jacobian step is zero: the component is 0, or delta too small to move
// it. 0 when neither.
int unmoved_component(std::array<double, 2> x, double delta, bool& is_zero) {
    for (int i = 0; i < 2; ++i) {
        // The volatile variables force each result to be stored as a double, so that extra
        // register precision cannot make a lost step look like a real one. With x = 1 and delta =
        // 1e-17, low and high both round to 1 and the component counts as unmoved.
        volatile double step = x[i] * delta;
        volatile double low = x[i] - step, high = step + x[i];
        if (x[i] == 0 || low == high) {
            is_zero = x[i] == 0;
            // Counted from 1, to match the x(1) and x(2) of the messages and leave 0 for
            // "neither".
            return i + 1;
        }
    }
    return 0;
}

// x is the last iterate completed before the failure, or the start if there was none, so it is the
// point from which the failing pass set out.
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
            // Tested before the components: a delta of 0 leaves both unmoved, and the message
            // would otherwise blame x(1).
            if (delta == 0) return "delta is 0, so the Jacobian's step is zero";
            if (unmoved != 0 && is_zero)
                return "x(" + std::to_string(unmoved) + ") of " + iterate +
                       " is 0, so the Jacobian's step delta * x(" + std::to_string(unmoved) +
                       ") is zero";
            if (unmoved != 0)
                return "delta is too small to move x(" + std::to_string(unmoved) + ") of " +
                       iterate + ", so the Jacobian's step is zero";
            // Only a huge start is blamed on the input; a huge later iterate came out of the
            // iteration itself and is reported as divergence.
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

// Decimal gigabytes: 1,500,000,000 bytes give "1.5 GB".
std::string size_words(std::uint64_t bytes) {
    char text[40];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

}  // namespace

run_prediction predict_run(const run_values& values) {
    run_prediction out;
    // Lines get their indent here, while warnings stay bare because the caller adds its own
    // prefix.
    auto say = [&](std::string text) { out.lines.push_back("  " + std::move(text)); };
    auto warn = [&](std::string text) { out.warnings.push_back(std::move(text)); };

    // A copy, so that the cap changes only the simulation; values.niter keeps the requested count
    // for the sizes and texts below.
    p03_values simulated{values.c1, values.c2, values.x1, values.x2, values.niter, values.delta};
    const bool bounded = values.niter > simulated_passes;
    if (bounded) simulated.niter = simulated_passes;
    predicting_sink kept;
    p03_sink sink{};
    sink.context = &kept;
    // The lambda captures nothing, as a plain callback needs; it reaches the ring through the
    // context pointer, so kept must outlive p03_run.
    sink.iterate = [](void* context, std::int32_t pass, double x1, double x2) {
        auto* k = static_cast<predicting_sink*>(context);
        k->ring[static_cast<std::size_t>(pass) % kept_iterates] = {x1, x2};
        k->last_pass = pass;
    };
    p03_result result;
    p03_run(&simulated, &sink, &result);
    // When the first pass already fails there is no iterate yet, and the start values take its
    // place.
    const std::array<double, 2> last_iterate =
        result.lines > 0 ? std::array<double, 2>{result.last_x1, result.last_x2}
                         : std::array<double, 2>{values.x1, values.x2};

    const std::uint64_t result_lines = static_cast<std::uint64_t>(result.lines);
    if (result.outcome.failed) {
        const std::uint64_t bytes = header_line_size + result_lines * result_line_size;
        run_outcome outcome;
        outcome.report = failure_of(result.outcome.code);
        // The cast needs the library's stage numbers to agree with the order of run_stage.
        outcome.position = {result.outcome.pass, static_cast<run_stage>(result.outcome.stage)};
        say("The run would stop in iteration " + std::to_string(result.outcome.pass) + ", " +
            p03_stage_words(result.outcome.stage) + ", with the report");
        say("  " + std::string(result.outcome.report_line1) + " " +
            result.outcome.report_line2);
        say("Cause: " + cause_of(outcome, last_iterate, values.delta) + ".");
        say("saida.txt would get " + plural(result_lines + 1, "line", "lines") + ", " +
            std::to_string(bytes) + " bytes: the header" +
            (result_lines == 0 ? std::string(" only") : " and " +
                plural(result_lines, "result line", "result lines")) +
            "; exit status 1.");
        warn("a run would end with " + std::string(result.outcome.report_line1) +
             " in iteration " + std::to_string(result.outcome.pass));
        // The remarks below on the full size, the settling and the verdict hold only for a run
        // that does not fail.
        return out;
    }

    // The requested count is used, not the capped one. Clamping at 0 keeps a negative niter from
    // wrapping to a huge unsigned number, and 64 bits leave room for the product with the line
    // size.
    const std::uint64_t niter = values.niter > 0 ? static_cast<std::uint64_t>(values.niter) : 0;
    const std::uint64_t bytes = header_line_size + niter * result_line_size;
    say("saida.txt would get " + plural(niter + 1, "line", "lines") + ", " +
        std::to_string(bytes) + " bytes: the header" +
        (niter == 0 ? std::string(" only") : " and " +
            plural(niter, "result line", "result lines")) + "; exit status 0.");
    // An uncapped simulation has reached the real last line, so it needs no cycle.
    const std::int32_t cycle = bounded ? kept.exact_cycle() : 0;
    if (bounded) {
        if (cycle > 0) {
            say("The first " + std::to_string(simulated_passes) + " of " +
                std::to_string(values.niter) +
                " iterations were simulated; the iterate runs through an exact cycle of " +
                std::to_string(cycle) + ", so every later line is foreseen.");
        } else {
            say("The first " + std::to_string(simulated_passes) + " of " +
                std::to_string(values.niter) +
                " iterations were simulated: no failure there, and a later one is not "
                "foreseen.");
        }
    }
    // This concerns the digits of the lines, whereas cycle compares all bits of the iterate, so
    // lines may settle while no exact cycle is found.
    if (result.repeat_length == 1) {
        say("The lines settle from iteration " + std::to_string(result.repeat_from) +
            " on: the same digits to the end" + (bounded ? " of those simulated." : "."));
    } else if (result.repeat_length > 1) {
        say("The lines run through a cycle of " + std::to_string(result.repeat_length) +
            " from iteration " + std::to_string(result.repeat_from) + " on" +
            (bounded ? ", to the end of those simulated." : "."));
    } else if (niter >= 2) {
        // With fewer than two lines there is nothing to compare.
        say("The lines neither settle nor run through a cycle of at most " +
            std::to_string(P03_LONGEST_REPEAT) +
            std::string(bounded ? " in those simulated." : "."));
    }
    if (niter > 0 && !bounded) {
        say("The last line: " + line_text(last_iterate) + ".");
    } else if (niter > 0 && cycle > 0) {
        // Pass m > n repeats pass n - L + ((m - n) mod L).
        const std::int64_t n = kept.last_pass;
        const std::int64_t m = values.niter;
        // With n = 100, L = 3 and m = 207 this is pass 97 + 107 mod 3 = 99, and 207 - 99 = 108 is
        // a multiple of 3. The pass lies between n - L and n - 1, which the ring still holds.
        say("The last line: " + line_text(kept.iterate(static_cast<std::int32_t>(
                                    n - cycle + (m - n) % cycle))) + ".");
    }
    // After a capped simulation, the residual, the step and the verdict describe its last pass,
    // not the end of the full run.
    if (niter > 0 && result.verdict == P03_RUNNING)
        say("Verdict: running: the largest residual at the last iterate is " +
            number(result.residual) + ", the last step " + number(result.last_step) + ".");
    else if (niter > 0)
        say("Verdict: " + std::string(p03_verdict_word(result.verdict)) + ".");
    if (values.niter <= 0)
        warn("niter is " + std::to_string(values.niter) +
             ": a run performs no iteration and saida.txt gets its header only");
    if (bytes > 1'000'000'000)
        warn("saida.txt would take " + size_words(bytes) + " (" + std::to_string(bytes) +
             " bytes)");
    return out;
}
