#include "batch/case_run.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "core/result_file.h"
#include "numbers/number_rendering.h"

namespace {

using fields = std::array<char, 25>;

// One line as the watch keeps it: the iterate, and its two fields once rendered.
struct kept_line {
    double x1 = 0, x2 = 0;
    bool rendered = false;
    fields f1{}, f2{};

    void set(double a, double b) {
        x1 = a;
        x2 = b;
        rendered = false;
    }
    void render() {
        if (rendered) return;
        f1 = render_scientific_field(x1);
        f2 = render_scientific_field(x2);
        rendered = true;
    }
};

// Whether two values can be told apart without rendering them. Two doubles whose fields
// agree round to the same 16-digit decimal, so they lie less than one unit of its 16th
// digit apart: less than 2^53 * 10^-15 (about 9) units in the last place of the smaller
// one, or twice that across a power of two. Bit patterns of the same sign more than 1024
// apart (as integers, which order finite doubles of one sign) are therefore different
// fields. Everything else is decided by the fields themselves.
bool surely_different(double a, double b) {
    const auto ua = std::bit_cast<std::uint64_t>(a);
    const auto ub = std::bit_cast<std::uint64_t>(b);
    constexpr std::uint64_t sign = 1ULL << 63, exponent = 0x7FFULL << 52;
    if (((ua ^ ub) & sign) != 0) return false;
    if ((ua & exponent) == exponent || (ub & exponent) == exponent) return false;
    return (ua > ub ? ua - ub : ub - ua) > 1024;
}

bool same_fields(kept_line& a, kept_line& b) {
    if (std::bit_cast<std::uint64_t>(a.x1) == std::bit_cast<std::uint64_t>(b.x1) &&
        std::bit_cast<std::uint64_t>(a.x2) == std::bit_cast<std::uint64_t>(b.x2))
        return true;
    if (surely_different(a.x1, b.x1) || surely_different(a.x2, b.x2)) return false;
    a.render();
    b.render();
    return a.f1 == b.f1 && a.f2 == b.f2;
}

// The latest lines of a run, by line number; a line of a replayed cycle is kept like any
// other, and a replay longer than the ring fills it with its last lines only.
class line_ring {
  public:
    explicit line_ring(std::size_t size) : lines_(size) {}

    void add(std::int32_t it, double x1, double x2) {
        lines_[slot(it)].set(x1, x2);
        last_ = it;
    }
    void add_cycle(std::int32_t first, std::int32_t last,
                   std::span<const std::array<double, 2>> cycle) {
        const std::int64_t count = std::int64_t{last} - first + 1;
        const std::int64_t from = std::max<std::int64_t>(first, last - std::ssize(lines_) + 1);
        for (std::int64_t it = from; it <= last; ++it) {
            const auto& x = cycle[static_cast<std::size_t>(it - first) % cycle.size()];
            lines_[slot(static_cast<std::int32_t>(it))].set(x[0], x[1]);
        }
        if (count > 0) last_ = last;
    }

    // Forgets every line: the slots are written again before they are read.
    void clear() { last_ = 0; }

    std::int32_t last() const { return last_; }
    // The oldest line still held.
    std::int32_t oldest() const {
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(1, std::int64_t{last_} - std::ssize(lines_) + 1));
    }
    kept_line& at(std::int32_t it) { return lines_[slot(it)]; }

  private:
    std::size_t slot(std::int32_t it) const { return static_cast<std::size_t>(it) % lines_.size(); }
    std::vector<kept_line> lines_;
    std::int32_t last_ = 0;
};

// Lines kept for the first watch: every L up to the longest, with room behind it for the
// usual length of the repeating part to be seen whole.
constexpr std::size_t ring_lines = 4 * longest_line_repeat;

// The first run's sink: the bytes of saida.txt when asked for, and the ring.
class first_watch final : public result_bytes {
  public:
    first_watch(line_ring& ring, std::FILE* saida) : ring_(ring), saida_(saida) {}

    void header() override {
        if (saida_ != nullptr) result_bytes::header();
    }
    void line(std::int32_t it, double x1, double x2) override {
        ring_.add(it, x1, x2);
        if (saida_ != nullptr) result_bytes::line(it, x1, x2);
    }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        ring_.add_cycle(first, last, cycle);
        if (saida_ != nullptr) result_bytes::cycle_lines(first, last, cycle);
    }
    bool written() const { return written_; }

  private:
    void put(std::string_view bytes) override {
        if (written_ && std::fwrite(bytes.data(), 1, bytes.size(), saida_) != bytes.size())
            written_ = false;
    }
    line_ring& ring_;
    std::FILE* saida_;
    bool written_ = true;
};

// The second run's sink: each line against the one `length` before it, remembering the
// last pair that differs.
class mismatch_watch final : public result_sink {
  public:
    explicit mismatch_watch(std::int32_t length)
        : length_(length), ring_(static_cast<std::size_t>(length)) {}

    void header() override {}
    void close() override {}
    void line(std::int32_t it, double x1, double x2) override {
        kept_line now;
        now.set(x1, x2);
        take(it, now);
    }
    // Within a replay the lines run round the cycle exactly, so whether line j and line
    // j + L agree depends only on where j stands in the cycle once both lie in the replay:
    // one round of such pairs decides them all, and the rest of the replay only moves the
    // lines L apart along.
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        const auto at = [&](std::int64_t it) {
            return cycle[static_cast<std::size_t>(it - first) % cycle.size()];
        };
        const std::int64_t checked_to =
            std::min<std::int64_t>(last, std::int64_t{first} + std::ssize(cycle) + length_ - 1);
        for (std::int64_t it = first; it <= checked_to; ++it) {
            kept_line now;
            now.set(at(it)[0], at(it)[1]);
            take(static_cast<std::int32_t>(it), now);
        }
        for (std::int64_t it = std::max(checked_to + 1, std::int64_t{last} - length_ + 1);
             it <= last; ++it)
            ring_.add(static_cast<std::int32_t>(it), at(it)[0], at(it)[1]);
    }
    // Every j up to the last one that differs from line j + L.
    std::int32_t last_mismatch() const { return last_mismatch_; }

  private:
    void take(std::int32_t it, kept_line& now) {
        if (it > length_ && !same_fields(now, ring_.at(it - length_)))
            last_mismatch_ = it - length_;
        ring_.at(it) = now;
    }
    std::int32_t length_;
    line_ring ring_;
    std::int32_t last_mismatch_ = 0;
};

std::string_view stripped(const fields& field) {
    std::string_view text(field.data(), field.size());
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

}  // namespace

case_report run_case(const run_values& values, std::FILE* saida) {
    // One ring per thread, off the stack and reused from case to case.
    thread_local line_ring ring(ring_lines);
    ring.clear();

    first_watch watch(ring, saida);
    case_report report;
    report.outcome = run_newton(values, watch);
    report.saida_written = watch.written();
    const std::int32_t n = ring.last();
    report.lines = n;
    if (n == 0) return report;
    kept_line& last = ring.at(n);
    last.render();
    report.last_x1 = last.f1;
    report.last_x2 = last.f2;
    report.last_x1_value = last.x1;
    report.last_x2_value = last.x2;

    // Each length L that the last line repeats at, with the first line from which lines L
    // apart agree (k_L), as far back as the ring shows it. A length whose agreement reaches
    // the oldest line held agrees over the whole ring, so every other such length is a
    // multiple of the first one (two periods of a text at least as long as their sum have
    // their greatest common divisor as a period), and the first one reaches back at least
    // as far as its multiples: the line just before its own k_L already differs from the
    // line its multiples compare it with. So the first length to reach the oldest line
    // wins, and only its k_L can need the whole run.
    const std::int32_t oldest = ring.oldest();
    std::int32_t best_k = 0, best_length = 0;
    for (std::int32_t length = 1; length <= std::min(longest_line_repeat, n / 2); ++length) {
        if (best_k == oldest) break;
        if (!same_fields(ring.at(n), ring.at(n - length))) continue;
        // To count, the agreement must run from at most n - 2L + 1 (the repeating lines
        // seen twice) and, to be better, from before the best one so far.
        std::int32_t needed = n - 2 * length + 1;
        if (best_k != 0) needed = std::min(needed, best_k - 1);
        needed = std::max(needed, oldest);
        if (needed > n - length) continue;
        if (!same_fields(ring.at(needed), ring.at(needed + length))) continue;
        std::int32_t k = n - length;
        while (k > needed && same_fields(ring.at(k - 1), ring.at(k - 1 + length))) --k;
        if (k > needed) continue;
        while (k > oldest && same_fields(ring.at(k - 1), ring.at(k - 1 + length))) --k;
        best_k = k;
        best_length = length;
    }
    if (best_length == 0) return report;
    report.repeat_length = best_length;
    std::int32_t k = best_k;
    if (k > 1 && k == oldest) {
        // The agreement reaches the oldest line held: only the whole run can tell where it
        // begins. The second run makes the same passes and the same lines.
        mismatch_watch second(best_length);
        run_newton(values, second);
        k = second.last_mismatch() + 1;
        report.second_run = true;
    }
    report.repeat_from = k;
    return report;
}

std::string outcome_word(const case_report& report) {
    if (!report.outcome.complete()) {
        const failure_entry& entry = entry_of(report.outcome.report);
        return entry.letter + std::to_string(entry.number);
    }
    if (report.repeat_length == 0) return "running";
    return report.repeat_length == 1 ? "settled" : "cycle";
}

std::string report_line(std::int64_t line_number, const case_report& report) {
    std::string text = std::to_string(line_number);
    const auto field = [&](std::string_view value) {
        text += '\t';
        text += value;
    };
    field(outcome_word(report));
    field(std::to_string(report.lines));
    field(report.repeat_length == 0 ? "-" : std::to_string(report.repeat_from));
    field(report.repeat_length == 0 ? "-" : std::to_string(report.repeat_length));
    field(report.lines == 0 ? "-" : stripped(report.last_x1));
    field(report.lines == 0 ? "-" : stripped(report.last_x2));
    return text;
}

std::string bad_line(std::int64_t line_number) {
    return std::to_string(line_number) + "\tbad\t-\t-\t-\t-\t-";
}
