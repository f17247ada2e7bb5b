// run_cases, whose cases run in lanes where the processor has them, against run_newton with
// every shortcut switched off (the full computation, pass after pass on the unit): every
// case's result bytes, its sink calls and how it ended must agree. The cases mix, in every
// block, lanes that settle, cycle, fail and never settle, with niter up to 10^4.
//
// The same comparison for single runs through run_newton, whose passes go through lanes too.
//
// The suite runs PRINCIPAL03_LANES_CASES cases (20000 unless set) on every core; the
// long run is
//     PRINCIPAL03_LANES_CASES=1000000 build/tests/core_tests --gtest_filter='Lane*'

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/funcoes.h"
#include "core/lanes.h"
#include "core/result_lines.h"
#include "core/shortcuts.h"
#include "failures/failure_catalogue.h"
#include "support/random_bits.h"

namespace {

// What a case's sink saw, folded into a hash as it comes: the bytes of its lines in order,
// whether the header came first and the close last, and how the run ended.
class watched_case final : public result_bytes {
  public:
    void header() override {
        mix(headers_ == 0 && lines_ == 0 ? 'H' : '!');
        ++headers_;
        result_bytes::header();
    }
    void line(std::int32_t it, double x1, double x2) override {
        ++lines_;
        result_bytes::line(it, x1, x2);
    }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        if (cycle_length_ == 0) cycle_length_ = cycle.size();
        lines_ += last - first + 1;
        result_bytes::cycle_lines(first, last, cycle);
    }
    void close() override {
        mix('C');
        ++closes_;
    }
    void end(const run_outcome& outcome) {
        mix(static_cast<unsigned char>(outcome.report));
        mix(static_cast<unsigned char>(outcome.position.stage));
        for (int shift = 0; shift < 32; shift += 8)
            mix(static_cast<unsigned char>(static_cast<std::uint32_t>(outcome.position.pass) >> shift));
        outcome_ = outcome;
        ended_ = true;
    }
    std::uint64_t hash() const { return hash_; }
    std::size_t cycle_length() const { return cycle_length_; }
    const run_outcome& outcome() const { return outcome_; }
    bool ended() const { return ended_; }

  private:
    void put(std::string_view bytes) override {
        for (const char c : bytes) mix(static_cast<unsigned char>(c));
    }
    void mix(unsigned char byte) {
        hash_ = (hash_ ^ byte) * 0x100000001B3u;  // FNV-1a
    }
    std::uint64_t hash_ = 0xCBF29CE484222325u;
    std::int64_t lines_ = 0;
    int headers_ = 0, closes_ = 0;
    std::size_t cycle_length_ = 0;
    run_outcome outcome_;
    bool ended_ = false;
};

class watched_cases final : public case_sinks {
  public:
    explicit watched_cases(std::size_t count) : cases_(count) {}
    result_sink& sink(std::size_t index) override { return cases_[index]; }
    void done(std::size_t index, const run_outcome& outcome) override { cases_[index].end(outcome); }
    const watched_case& operator[](std::size_t index) const { return cases_[index]; }

  private:
    std::vector<watched_case> cases_;
};

// The same as one full-computation run_newton.
watched_case full_computation(const run_values& v) {
    watched_case sink;
    sink.end(run_newton(v, sink));
    return sink;
}

double uniform(std::uint64_t& state, double low, double high) {
    return low + (high - low) * (static_cast<double>(splitmix64(state) >> 11) * 0x1p-53);
}

// Cases of every outcome, shuffled together: starts over the map's square around the
// example's and beyond, a few exact values (zero components, halves, subnormal, huge), on
// and near the singular line; mostly the example's constants and delta; niter mostly to
// 120, some to 1000, a few to 10^4, now and then none or negative.
run_values random_case(std::uint64_t& state) {
    static constexpr double special[] = {0.0, -0.0, 0.5, -0.5, 0.25, 0.125, 1e-310, -4e-320,
                                         1e-300, 1e300, -1e300, 1e154, 3.0, 1e-8};
    auto choose = [&](unsigned percent) { return splitmix64(state) % 100 < percent; };
    auto start = [&](double low, double high) {
        const std::uint64_t kind = splitmix64(state) % 100;
        if (kind < 65) return uniform(state, low, high);
        if (kind < 85) return uniform(state, -3, 3);
        return special[splitmix64(state) % std::size(special)];
    };
    run_values v;
    v.c1 = choose(75) ? 1.0 : uniform(state, -3, 3);
    v.c2 = choose(75) ? 2.0 : uniform(state, -3, 3);
    v.x1 = start(-0.375, 0.625);
    v.x2 = start(-0.25, 0.75);
    if (v.c1 == 1 && v.c2 == 2 && choose(15)) {  // near the example's root, to settle
        v.x1 = 0.1747845412 + uniform(state, -0.05, 0.05);
        v.x2 = 0.2238599166 + uniform(state, -0.05, 0.05);
    }
    if (choose(5)) v.x2 = 0.5 - v.x1 + (choose(50) ? 0.0 : uniform(state, -1e-12, 1e-12));
    const std::uint64_t length = splitmix64(state) % 1000;
    v.niter = length < 880   ? 1 + static_cast<std::int32_t>(splitmix64(state) % 120)
              : length < 985 ? 121 + static_cast<std::int32_t>(splitmix64(state) % 880)
              : length < 995 ? 1001 + static_cast<std::int32_t>(splitmix64(state) % 9000)
              : length < 998 ? 0
                             : -static_cast<std::int32_t>(splitmix64(state) % 5);
    const std::uint64_t step = splitmix64(state) % 100;
    v.delta = step < 75 ? 0.001 : step < 85 ? 1e-8 : step < 92 ? 0.5 : step < 95 ? 0.0
                                                                       : uniform(state, 0, 1e-3);
    return v;
}

// Values no data file gives but a caller may: the lanes hand them to run_newton.
const run_values unusual[] = {
    {1, 2, std::numeric_limits<double>::infinity(), 0.25, 8, 0.001},
    {std::numeric_limits<double>::infinity(), 2, 0.125, 0.25, 8, 0.001},
    {1, 2, 0.125, -std::numeric_limits<double>::infinity(), 8, 0.001},
};

std::size_t case_count() {
    const char* text = std::getenv("PRINCIPAL03_LANES_CASES");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 20000;
}

std::string outcome_name(const watched_case& c) {
    if (!c.outcome().complete()) {
        const failure_entry& entry = entry_of(c.outcome().report);
        std::string code(1, entry.letter);
        code += std::to_string(entry.number);
        return code;
    }
    if (c.cycle_length() == 1) return "settled";
    if (c.cycle_length() > 1) return "cycle";
    return "running";
}

// The cases of the comparisons below: PRINCIPAL03_LANES_CASES of random_case, the unusual
// values among them.
std::vector<run_values> comparison_cases() {
    const std::size_t count = case_count();
    std::vector<run_values> cases;
    cases.reserve(count + std::size(unusual));
    std::uint64_t state = 0x6C616E6573u;
    for (std::size_t i = 0; i < count; ++i) cases.push_back(random_case(state));
    cases.insert(cases.begin() + static_cast<std::ptrdiff_t>(count / 2), std::begin(unusual),
                 std::end(unusual));
    return cases;
}

// Runs `cases` with the shortcuts on through run(thread, cases, watched) on every thread,
// each a stretch of them, then (once every thread has done, since the shortcuts are
// switched for the whole process) each case in the full computation. Fails the test for
// every case that differs; returns how many cases ended in each way.
template <class Run>
std::map<std::string, std::int64_t> compare_with_full_computation(
    const std::vector<run_values>& cases, unsigned threads, Run run) {
    constexpr std::size_t chunk = 4096;
    std::vector<std::uint64_t> shortcut_hash(cases.size()), full_hash(cases.size());
    std::vector<std::string> outcome(cases.size());
    auto stretch = [&](auto&& body) {
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back([&, i] {
                for (std::size_t first = i * chunk; first < cases.size(); first += threads * chunk)
                    body(i, first, std::min(cases.size(), first + chunk));
            });
        for (std::thread& th : pool) th.join();
    };

    EXPECT_TRUE(core_shortcuts);
    stretch([&](unsigned i, std::size_t first, std::size_t last) {
        watched_cases sinks(last - first);
        run(i, std::span(cases).subspan(first, last - first), sinks);
        for (std::size_t k = first; k < last; ++k) {
            const watched_case& c = sinks[k - first];
            shortcut_hash[k] = c.ended() ? c.hash() : 0;
            outcome[k] = outcome_name(c);
        }
    });
    core_shortcuts = false;
    stretch([&](unsigned, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) full_hash[k] = full_computation(cases[k]).hash();
    });
    core_shortcuts = true;

    std::map<std::string, std::int64_t> outcomes;
    std::size_t differing = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        ++outcomes[outcome[k]];
        if (shortcut_hash[k] == full_hash[k]) continue;
        if (++differing > 10) continue;
        const run_values& v = cases[k];
        ADD_FAILURE() << "case " << k << " differs: c1 " << v.c1 << " c2 " << v.c2 << " x1 "
                      << v.x1 << " x2 " << v.x2 << " niter " << v.niter << " delta " << v.delta;
    }
    EXPECT_EQ(differing, 0u);

    std::string shown;
    for (const auto& [name, n] : outcomes) {
        shown += ' ';
        shown += name;
        shown += ' ';
        shown += std::to_string(n);
    }
    std::printf("%zu cases:%s\n", cases.size(), shown.c_str());
    // The mix is what makes the comparison worth having: every kind of ending in numbers.
    for (const char* name : {"settled", "cycle", "running", "M6101", "M6103", "M6104"})
        EXPECT_GT(outcomes[name], static_cast<std::int64_t>(cases.size() / 2000)) << name;
    return outcomes;
}

unsigned test_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

TEST(Lanes, every_case_as_the_full_computation) {
    const std::vector<run_values> cases = comparison_cases();
    const unsigned threads = test_threads();
    std::vector<lanes_tally> tallies(threads);
    compare_with_full_computation(
        cases, threads, [&](unsigned i, std::span<const run_values> stretch, watched_cases& sinks) {
            run_cases(stretch, sinks);
            tallies[i] = cases_lanes_tally;
        });

    lanes_tally total;
    for (const lanes_tally& t : tallies) {
        total.blocks += t.blocks;
        total.blocks_retried += t.blocks_retried;
        total.blocks_redone += t.blocks_redone;
        total.powers_filtered += t.powers_filtered;
        total.powers_routed += t.powers_routed;
        total.cases_one_by_one += t.cases_one_by_one;
    }
    std::printf("blocks %lld, made again without lanes %lld, redone %lld; powers filtered "
                "%lld, routed %lld; cases one by one %lld\n",
                static_cast<long long>(total.blocks), static_cast<long long>(total.blocks_retried),
                static_cast<long long>(total.blocks_redone),
                static_cast<long long>(total.powers_filtered),
                static_cast<long long>(total.powers_routed),
                static_cast<long long>(total.cases_one_by_one));
    if (cases_in_lanes_available()) {
        // Lanes taken, some blocks made again without lanes and some redone, some powers
        // routed, the unusual values alone.
        EXPECT_GT(total.blocks, static_cast<std::int64_t>(cases.size()));
        EXPECT_GT(total.blocks_retried, 0);
        EXPECT_GT(total.blocks_redone, 0);
        EXPECT_GT(total.powers_routed, 0);
        EXPECT_EQ(total.cases_one_by_one, static_cast<std::int64_t>(std::size(unusual)));
    }
}

// The same cases as single runs, each through run_newton with the shortcuts on: where the
// processor has the lanes, a run's passes are made in them and redone on the exact path
// where they cannot give its bits.
TEST(LanePasses, every_single_run_as_the_full_computation) {
    const std::vector<run_values> cases = comparison_cases();
    const unsigned threads = test_threads();
    std::vector<shortcut_tally> tallies(threads);
    compare_with_full_computation(
        cases, threads, [&](unsigned i, std::span<const run_values> stretch, watched_cases& sinks) {
            const shortcut_tally before = core_shortcut_tally;
            for (std::size_t k = 0; k < stretch.size(); ++k)
                sinks.done(k, run_newton(stretch[k], sinks.sink(k)));
            tallies[i].passes_in_lanes += core_shortcut_tally.passes_in_lanes - before.passes_in_lanes;
            tallies[i].passes_redone += core_shortcut_tally.passes_redone - before.passes_redone;
            tallies[i].powers_routed += core_shortcut_tally.powers_routed - before.powers_routed;
        });

    shortcut_tally total;
    for (const shortcut_tally& t : tallies) {
        total.passes_in_lanes += t.passes_in_lanes;
        total.passes_redone += t.passes_redone;
        total.powers_routed += t.powers_routed;
    }
    std::printf("passes in lanes %lld, redone on the exact path %lld; powers routed %lld\n",
                static_cast<long long>(total.passes_in_lanes),
                static_cast<long long>(total.passes_redone),
                static_cast<long long>(total.powers_routed));
    if (cases_in_lanes_available()) {
        // Passes in lanes, some redone, some with a routed power.
        EXPECT_GT(total.passes_in_lanes, static_cast<std::int64_t>(cases.size()));
        EXPECT_GT(total.passes_redone, 0);
        EXPECT_GT(total.powers_routed, 0);
    } else {
        EXPECT_EQ(total.passes_in_lanes, 0);
    }
}

// A start where the first residual is exactly zero: the first sweep's quotient is zero,
// which the reciprocals' check declines, so the pass's sweeps go to plain division.
TEST(LanePasses, sweeps_by_division_where_a_reciprocal_check_fails) {
    run_values v{0, 2, 0.125, 0.25, 40, 0.001};
    set_up_run_thread();
    store_run_values(v);
    const bool shortcuts = core_shortcuts;
    core_shortcuts = false;  // the residual as the full computation forms it
    double storage[2];
    vector2 f{storage};
    funcoes<machine_arithmetic>(variaveis.x, f);
    core_shortcuts = shortcuts;
    v.c1 = -f(1);  // f1 = c1 - m1 with c1 = 0, so m1 = -f(1), and now f1 = m1 - m1 = 0

    const std::int64_t before = core_shortcut_tally.pass_sweeps_by_division;
    watched_case lanes;
    lanes.end(run_newton(v, lanes));
    const std::int64_t by_division = core_shortcut_tally.pass_sweeps_by_division - before;
    core_shortcuts = false;
    const watched_case full = full_computation(v);
    core_shortcuts = true;
    EXPECT_EQ(lanes.hash(), full.hash());
    if (cases_in_lanes_available()) {
        EXPECT_GT(by_division, 0);
    }
}

}  // namespace
