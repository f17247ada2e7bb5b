#include "library/run_watch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/lanes.h"
#include "core/result_lines.h"
#include "numbers/number_rendering.h"

namespace {

using fields = std::array<char, 25>;

// One line as the watch keeps it: the iterate. Its fields are rendered only where the bits
// cannot tell (same_fields).
struct kept_line {
    double x1 = 0, x2 = 0;

    void set(double a, double b) {
        x1 = a;
        x2 = b;
    }
};

// The field of a value, rendered once for each of the values met lately: a field is a
// function of the value alone, and the comparisons of a run's lines meet the same few
// values again and again. The field is rendered straight into its entry, whose bytes the
// next call may replace: a caller copies what it keeps before it asks again. (A field
// passed through a temporary is read back in other widths than the renderer's stores
// wrote it, which the processor cannot forward: a stall for every copy.)
const fields& field_of(double x) {
    struct entry {
        std::uint64_t bits = 0;
        bool made = false;
        fields field{};
    };
    thread_local std::array<entry, 64> made;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    entry& e = made[(bits ^ (bits >> 17) ^ (bits >> 41)) & 63];
    if (!e.made || e.bits != bits) {
        ::new (static_cast<void*>(&e.field)) fields(render_scientific_field(x));
        e.bits = bits;
        e.made = true;
    }
    return e.field;
}

// Whether two values can be told apart without rendering them. Two doubles whose fields
// agree round to the same 16-digit decimal, so they lie less than one unit of its 16th
// digit apart: less than 2^53 * 10^-15 (about 9) units in the last place of the smaller
// one, or twice that across a power of two. Bit patterns of the same sign more than 1024
// apart (as integers, which order finite doubles of one sign) are therefore different
// fields. Values of opposite signs print different fields too, unless both are zeros
// (zero shows no sign): a value below zero shows its minus where any other shows a blank,
// and a zero's field, all zeros, is no other value's. Everything else (the values that
// are not finite among them) is decided by the fields themselves.
bool surely_different(double a, double b) {
    const auto ua = std::bit_cast<std::uint64_t>(a);
    const auto ub = std::bit_cast<std::uint64_t>(b);
    constexpr std::uint64_t sign = 1ULL << 63, exponent = 0x7FFULL << 52;
    if ((ua & exponent) == exponent || (ub & exponent) == exponent) return false;
    if (((ua ^ ub) & sign) != 0) return ((ua | ub) & ~sign) != 0;
    return (ua > ub ? ua - ub : ub - ua) > 1024;
}

// Whether two values print the same field: the same bits do, values surely different do
// not, and the fields decide the rest.
bool same_field(double a, double b) {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return true;
    if (surely_different(a, b)) return false;
    const fields& first = field_of(a);
    const fields& second = field_of(b);
    // Entries of their own: the first is still there. One entry for both: it holds the
    // second now, and the first is rendered again beside it.
    if (&first != &second) return first == second;
    return render_scientific_field(a) == second;
}

bool same_fields(const kept_line& a, const kept_line& b) {
    return same_field(a.x1, b.x1) && same_field(a.x2, b.x2);
}

// The latest lines of a run, by line number; a line of a replayed cycle is kept like any
// other, and a replay longer than the ring fills it with its last lines only.
class line_ring {
  public:
    // The slots are made only as runs reach them: a thread's rings would be megabytes
    // to clear, map and unmap, of which short runs use a few kilobytes.
    explicit line_ring(std::size_t size) : size_(size), mask_(std::bit_ceil(size) - 1) {}

    void add(std::int32_t it, double x1, double x2) {
        written(it).set(x1, x2);
        last_ = it;
    }
    void add_cycle(std::int32_t first, std::int32_t last,
                   std::span<const std::array<double, 2>> cycle) {
        const std::int64_t count = std::int64_t{last} - first + 1;
        const std::int64_t from = std::max<std::int64_t>(first, last - std::int64_t(size_) + 1);
        for (std::int64_t it = from; it <= last; ++it) {
            const auto& x = cycle[static_cast<std::size_t>(it - first) % cycle.size()];
            written(static_cast<std::int32_t>(it)).set(x[0], x[1]);
        }
        if (count > 0) last_ = last;
    }

    // Forgets every line: the slots are written again before they are read.
    void clear() { last_ = 0; }

    std::int32_t last() const { return last_; }
    // The oldest line still held.
    std::int32_t oldest() const {
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(1, std::int64_t{last_} - std::int64_t(size_) + 1));
    }
    // A line held (written since the last clear).
    kept_line& at(std::int32_t it) { return lines_[slot(it)]; }
    void put(std::int32_t it, const kept_line& line) { written(it) = line; }

  private:
    // At least size_ slots, a power of two of them: the latest size_ lines have slots of
    // their own.
    std::size_t slot(std::int32_t it) const { return static_cast<std::size_t>(it) & mask_; }
    // The slot of a line about to be written, made when the ring has not reached it yet;
    // only writes make slots, so that a reference to a line held stays good.
    kept_line& written(std::int32_t it) {
        const std::size_t s = slot(it);
        if (s >= lines_.size()) lines_.resize(s + 1);
        return lines_[s];
    }
    std::size_t size_;
    std::size_t mask_;
    std::vector<kept_line> lines_;  // the slots made so far, at most mask_ + 1
    std::int32_t last_ = 0;
};

// Lines kept for the first watch: every L up to the longest, with room behind it for the
// usual length of the repeating part to be seen whole.
constexpr std::size_t ring_lines = 4 * longest_line_repeat;

// The first run's sink: the ring, and the bytes and iterates for the caller when asked for.
class first_watch final : public result_bytes {
  public:
    first_watch(line_ring& ring, const watch_forward& forward,
                const volatile int* stop = nullptr)
        : ring_(ring), forward_(forward), stop_(stop) {}

    void header() override {
        if (forward_.bytes != nullptr) result_bytes::header();
    }
    void line(std::int32_t it, double x1, double x2) override {
        // A stop asked for leaves the run here: a run of many passes can take seconds.
        if (stop_ != nullptr && *stop_ != 0) throw watch_stopped{};
        ring_.add(it, x1, x2);
        if (forward_.iterate != nullptr) forward_.iterate(forward_.context, it, x1, x2);
        if (forward_.bytes != nullptr) result_bytes::line(it, x1, x2);
    }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        ring_.add_cycle(first, last, cycle);
        if (forward_.iterate != nullptr)
            for (std::int64_t it = first; it <= last; ++it) {
                const auto& x = cycle[static_cast<std::size_t>(it - first) % cycle.size()];
                forward_.iterate(forward_.context, static_cast<std::int32_t>(it), x[0], x[1]);
            }
        if (forward_.bytes != nullptr) result_bytes::cycle_lines(first, last, cycle);
    }

  private:
    void put(std::string_view bytes) override {
        forward_.bytes(forward_.context, bytes.data(), bytes.size());
    }
    line_ring& ring_;
    const watch_forward& forward_;
    const volatile int* stop_;
};

// The sink of one case of a group: the ring alone, with nothing to hand on. It is called
// once a line for every case of the batch, so it does no more than keep the line.
class ring_watch final : public result_sink {
  public:
    ring_watch(line_ring& ring, const volatile int* stop) : ring_(ring), stop_(stop) {}

    void header() override {}
    void close() override {}
    void line(std::int32_t it, double x1, double x2) override {
        // A stop asked for leaves the run here: a run of many passes can take seconds.
        if (stop_ != nullptr && *stop_ != 0) throw watch_stopped{};
        ring_.add(it, x1, x2);
    }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        ring_.add_cycle(first, last, cycle);
    }

  private:
    line_ring& ring_;
    const volatile int* stop_;
};

// The second run's sink: each line against the one `length` before it, remembering the
// last pair that differs.
class mismatch_watch final : public result_sink {
  public:
    mismatch_watch(std::int32_t length, const volatile int* stop)
        : length_(length), ring_(static_cast<std::size_t>(length)), stop_(stop) {}

    void header() override {}
    void close() override {}
    void line(std::int32_t it, double x1, double x2) override {
        // The second run of a long case is as long as its first: a stop leaves it too.
        if (stop_ != nullptr && *stop_ != 0) throw watch_stopped{};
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
        ring_.put(it, now);
    }
    std::int32_t length_;
    line_ring ring_;
    std::int32_t last_mismatch_ = 0;
    const volatile int* stop_;
};

// Whether the last of lines 1..n might print the fields of one of the lines a repeat
// compares it with first, those 1 to 1024 (and at most n / 2) before it. Most runs that do
// not repeat leave every such line surely different by its bits in one coordinate at
// least, and then find_repeat, which starts each length with that very comparison, would
// find nothing: one tight pass over the bits tells so.
bool may_repeat(line_ring& ring, std::int32_t n) {
    const kept_line last = ring.at(n);
    const std::int32_t longest = std::min(longest_line_repeat, n / 2);
    for (std::int32_t length = 1; length <= longest; ++length) {
        const kept_line& other = ring.at(n - length);
        if (!surely_different(last.x1, other.x1) && !surely_different(last.x2, other.x2))
            return true;
    }
    return false;
}

// What a run's lines show, from the ring its first watch filled and how it ended; the
// second run, where the repeat reaches back beyond the ring, is made here.
watched_run analyse(line_ring& ring, const run_values& values, const run_outcome& outcome,
                    const volatile int* stop = nullptr) {
    watched_run report;
    report.outcome = outcome;
    const std::int32_t n = ring.last();
    report.lines = n;
    if (n == 0) return report;
    kept_line& last = ring.at(n);
    report.last_x1 = field_of(last.x1);
    report.last_x2 = field_of(last.x2);
    report.x1 = last.x1;
    report.x2 = last.x2;
    if (n > 1) {
        report.previous_x1 = ring.at(n - 1).x1;
        report.previous_x2 = ring.at(n - 1).x2;
    }

    const repeat_found found =
        may_repeat(ring, n) ? find_repeat(n, ring.oldest(),
                                          [&](std::int32_t i, std::int32_t j) {
                                              return same_fields(ring.at(i), ring.at(j));
                                          })
                            : repeat_found{};
    const std::int32_t best_k = found.from, best_length = found.length, oldest = ring.oldest();
    if (best_length == 0) return report;
    report.repeat_length = best_length;
    // The repeating lines of one period are the last L, all in the ring.
    // Counted wide: n may be the largest line number there is.
    for (std::int64_t it = std::int64_t{n} - best_length + 1; it <= n; ++it) {
        const kept_line& line = ring.at(static_cast<std::int32_t>(it));
        report.spread_x1 = std::max(report.spread_x1, std::fabs(line.x1 - last.x1));
        report.spread_x2 = std::max(report.spread_x2, std::fabs(line.x2 - last.x2));
    }
    std::int32_t k = best_k;
    if (k > 1 && k == oldest) {
        // The agreement reaches the oldest line held: only the whole run can tell where it
        // begins. The second run makes the same passes and the same lines.
        mismatch_watch second(best_length, stop);
        run_newton(values, second);
        k = second.last_mismatch() + 1;
        report.second_run = true;
    }
    report.repeat_from = k;
    return report;
}

// The cases of one group, each watched by its own ring, for run_cases.
class watched_group final : public case_sinks {
  public:
    watched_group(std::span<line_ring> rings, std::span<run_outcome> outcomes,
                  const volatile int* stop)
        : outcomes_(outcomes) {
        for (std::size_t i = 0; i < rings.size(); ++i) {
            rings[i].clear();
            watches_[i].emplace(rings[i], stop);
        }
    }
    result_sink& sink(std::size_t index) override { return *watches_[index]; }
    void done(std::size_t index, const run_outcome& outcome) override {
        outcomes_[index] = outcome;
    }

  private:
    std::array<std::optional<ring_watch>, watched_group_size> watches_;
    std::span<run_outcome> outcomes_;
};

}  // namespace

watched_run run_watched(const run_values& values, const watch_forward& forward) {
    // One ring per thread, off the stack and reused from case to case.
    thread_local line_ring ring(ring_lines);
    ring.clear();
    first_watch watch(ring, forward);
    const run_outcome outcome = run_newton(values, watch);
    return analyse(ring, values, outcome);
}

void run_watched_many(std::span<const run_values> cases, std::span<watched_run> out,
                      const volatile int* stop) {
    // The rings of one group, per thread, reused from group to group.
    thread_local std::vector<line_ring> rings;
    while (rings.size() < watched_group_size) rings.emplace_back(ring_lines);
    for (std::size_t first = 0; first < cases.size(); first += watched_group_size) {
        const std::size_t count = std::min(watched_group_size, cases.size() - first);
        std::array<run_outcome, watched_group_size> outcomes{};
        {
            watched_group group{std::span<line_ring>(rings).first(count),
                                std::span<run_outcome>(outcomes).first(count), stop};
            run_cases(cases.subspan(first, count), group);
        }
        // Second runs, where they are needed, only once the group is done: no run is
        // made while run_cases has cases in hand.
        for (std::size_t i = 0; i < count; ++i)
            out[first + i] = analyse(rings[i], cases[first + i], outcomes[i], stop);
    }
}

