#include "core/lanes.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/lane_filter.h"
#include "core/lane_powers.h"
#include "core/newton_stage.h"
#include "core/pass_in_lanes.h"
#include "core/thread_storage.h"
#include "numbers/fused_multiply_add.h"
#include "failures/failure_report.h"
#include "os/recovery.h"
#include "os/signals.h"
#include "runtime/fp_environment.h"

thread_local constinit lanes_tally cases_lanes_tally;

namespace {

void one_by_one(std::span<const run_values> cases, case_sinks& sinks) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const run_outcome outcome = run_newton(cases[i], sinks.sink(i));
        ++cases_lanes_tally.cases_one_by_one;
        sinks.done(i, outcome);
    }
}

}  // namespace

#if defined(__x86_64__) && !PRINCIPAL03_SOFT_CORE && !defined(_WIN32)

#include <immintrin.h>

// Cases in lanes.
//
// A pass reads nothing but the iterate (newton_stage.h): c1, c2 and delta never change and
// fx, jac and dx are written afresh before they are read. So a case's passes may be made
// one at a time by any means that gives, from the same iterate, the same next iterate, or
// the same failure at the same pass and step; its lines then follow as newton_stage writes
// them. The lanes make pass after pass of up to `width` cases at once, each case in one lane
// of AVX2 vectors of four doubles, and start the next case in a lane whose case has ended.
//
// A block is one pass of every lane. Its operations are those of newton_pass in plain
// double arithmetic, in the same order and grouping for each lane: the five points (x,
// and x with each component moved down and up by delta), the two residuals at each with
// the quotients q and r, the products from the power filter, the Jacobian, 50 sweeps by
// plain division started from zero, and the update. Double arithmetic rounds each of them
// to 53 bits, to nearest, as the core's extended-exponent arithmetic does whenever the
// result is zero or within the normal double range, and a store to a double is then exact
// (gauss_seidel.cpp, funcoes.h); a result outside it raises one of the SSE unit's flags of
// invalid operation, zero divide, overflow or underflow (underflow only where a tiny result
// is inexact, the one case that differs), its exceptions masked so that nothing traps. The
// flags are cleared before the block and read once after it: set, every lane of the block
// is redone on the exact path (newton_pass in the machine arithmetic, guarded as run_newton
// guards it), which gives the iterate or the failure and its position; or, first, the
// block is made again with the lanes whose iterate came out not finite repeating another
// lane, and where that block's flags are clear its other lanes keep its results by the
// same argument and only those lanes go to the exact path. Clear, every result of every
// lane is the core's own:
//   - the sweeps: the exact path stops once a sweep changes nothing, and every later sweep
//     would repeat it on the same operands (gauss_seidel.h), so all 50 give the same dx;
//     whichever way the exact path takes (x87, double, reciprocals), it gives these bits;
//   - the residuals' products: where the lanes' filter decides, m is the product the route
//     would give, by the filter's argument (power_filter.h), computed here with the same
//     operations on the same operands as product_without_power_route (its early refusals as
//     masks; a lane the filter refuses early computes on 1.0 instead, so that it raises no
//     flag of its own, which the scalar filter, never reaching those operations, would not);
//   - where it declines, the residual is formed as residuals_in_double forms it, by the
//     route on the unit from the same q and r: store(c - P r), the powers of the whole
//     block under one load of the route's control word (lane_powers.h). They run after the
//     lanes' residuals; one that would fail (its power overflows, or its store would)
//     sends the whole block to the exact path, which meets that failure (or an earlier
//     one) where newton_pass meets it. They use only the x87 unit and leave the SSE flags
//     as they were, or set one, never clear one.
// The lanes a block has no case for repeat the operands of a lane that has one, so they
// raise no flag that lane would not.
//
// Where a lane's case shows a repeated iterate, its lines are replayed as newton_stage
// replays them (the same cycle finding on the same iterates, the same lines through the
// same calls of the sink); that stage's argument holds unchanged.
//
// The flags are only meaningful from operands that are finite: a case with a value that
// is not runs on its own through run_newton, and so do all cases where the SSE unit is set
// to anything but round to nearest without flush-to-zero or denormals-are-zero, every
// exception masked.

namespace {

constexpr int groups = 4;            // vectors of four doubles a block: the sweeps of four
                                     // chains interleaved keep the divider busy
constexpr int width = 4 * groups;    // lanes a block
constexpr int points = 5;            // x, then x1 down, x1 up, x2 down, x2 up by delta

using lane_filter::v4d;
using lane_filter::v4i;
using lane_filter::product_in_lanes;
using lane_filter::reach_factors;

// The residuals of `P` points in `G` vectors of four lanes: what goes in besides the points,
// and what the residuals leave for the routed powers and the Jacobian.
template <int G, int P>
struct alignas(32) residual_lanes {
    static constexpr int vectors = G, point_count = P;
    v4d c1[G], c2[G];
    v4d f[P][2][G];                       // the residuals at each point
    v4d q[P][2][G], r[P][2][G];
    std::uint32_t declined[P][2];         // a bit a lane where it did not
};

// One pass of every lane: the residuals' part, what goes in, and the next iterates.
struct alignas(32) lane_block : residual_lanes<groups, points> {
    v4d x1[groups], x2[groups], delta[groups];
    v4d moved[4][groups];                 // the four moved components, in point order
    v4d next1[groups], next2[groups];
};

// An element of a vector as a double of its own (the vector types alias their elements).
double& at(v4d* v, int lane) { return reinterpret_cast<double*>(&v[lane / 4])[lane % 4]; }

// The two residuals at (p1, p2), as residuals_in_double forms them.
template <class B>
[[gnu::target("avx2,fma")]] inline void residuals_in_lanes(B& b, int point, int g, v4d p1,
                                                           v4d p2, const double* factors) {
    const v4d s = 2.0 * p1 + p2;
    const v4d den = (1.0 - 2.0 * p1) - 2.0 * p2;
    const v4d u = (p1 + p2) + 1.0;
    const v4d q1 = s / den;
    const v4d r1 = p1 / u;
    const v4d w = 2.0 * p2;
    const v4d q2 = w / den;
    const v4d r2 = s / u;
    v4i decided[2];  // all ones where the filter decided the product
    const v4d m1 = product_in_lanes(q1, r1, factors, decided[0]);
    const v4d m2 = product_in_lanes(q2, r2, factors, decided[1]);
    for (int k = 0; k < 2; ++k) {
        const unsigned lanes =
            static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<v4d>(decided[k])));
        b.declined[point][k] |= (~lanes & 0xFu) << (4 * g);
    }
    b.f[point][0][g] = b.c1[g] - m1;
    b.f[point][1][g] = b.c2[g] - m2;
    b.q[point][0][g] = q1;
    b.r[point][0][g] = r1;
    b.q[point][1][g] = q2;
    b.r[point][1][g] = r2;
}

// The first half of a block: the moved points and the residuals at all five.
[[gnu::target("avx2,fma"), gnu::noinline]] void points_in_lanes(lane_block& b) {
    const double* factors = reach_factors().data();
    for (auto& declined : b.declined) declined[0] = declined[1] = 0;
    for (int g = 0; g < groups; ++g) {
        const v4d x1 = b.x1[g], x2 = b.x2[g], delta = b.delta[g];
        // a(i) = x(i) - x(i) delta, d(i) = x(i) delta + x(i) (jacobiana.h)
        const v4d step1 = x1 * delta, step2 = x2 * delta;
        const v4d down1 = x1 - step1, up1 = step1 + x1;
        const v4d down2 = x2 - step2, up2 = step2 + x2;
        b.moved[0][g] = down1;
        b.moved[1][g] = up1;
        b.moved[2][g] = down2;
        b.moved[3][g] = up2;
        residuals_in_lanes(b, 0, g, x1, x2, factors);
        residuals_in_lanes(b, 1, g, down1, x2, factors);
        residuals_in_lanes(b, 2, g, up1, x2, factors);
        residuals_in_lanes(b, 3, g, x1, down2, factors);
        residuals_in_lanes(b, 4, g, x1, up2, factors);
    }
}

// The second half: the Jacobian, the sweeps (the groups' divisions interleaved, since each
// group's sweeps are one chain of dependent operations) and the update.
[[gnu::target("avx2,fma"), gnu::noinline]] void passes_in_lanes(lane_block& b) {
    v4d j11[groups], j21[groups], j12[groups], j22[groups], f1[groups], f2[groups];
    for (int g = 0; g < groups; ++g) {
        // jac(j, i) = (b(j) - c(j)) / (d(i) - a(i)): b at the point moved up, c down.
        const v4d step1 = b.moved[1][g] - b.moved[0][g];
        const v4d step2 = b.moved[3][g] - b.moved[2][g];
        j11[g] = (b.f[2][0][g] - b.f[1][0][g]) / step1;
        j21[g] = (b.f[2][1][g] - b.f[1][1][g]) / step1;
        j12[g] = (b.f[4][0][g] - b.f[3][0][g]) / step2;
        j22[g] = (b.f[4][1][g] - b.f[3][1][g]) / step2;
        f1[g] = b.f[0][0][g];
        f2[g] = b.f[0][1][g];
    }
    // The groups' loops unrolled, so that d1 and d2 stay in registers from sweep to sweep.
    v4d d1[groups] = {}, d2[groups] = {};
    for (int sweep = 0; sweep < gauss_seidel_sweeps; ++sweep) {
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g) d1[g] = (-f1[g] - j12[g] * d2[g]) / j11[g];
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g) d2[g] = (-f2[g] - j21[g] * d1[g]) / j22[g];
    }
    for (int g = 0; g < groups; ++g) {
        b.next1[g] = b.x1[g] + d1[g];
        b.next2[g] = b.x2[g] + d2[g];
    }
}

// The residuals the filter declined in a block, formed as residuals_in_double forms them:
// store(c - P r) with P by the route from the same q. False where one of them would fail
// (its power overflows, or its store would: nothing else in it can, from finite q and r),
// with nothing reported; the block then goes to the exact path, which meets that failure
// or an earlier one.
//
// Blocks of many cases keep the route's control word loaded (lanes_run) and form the rest
// of each residual without the unit: m = P r rounded once to 53 bits by integer arithmetic
// (product_as_the_core_rounds), exactly as the core's wide-exponent product rounds it
// wherever m is a normal double, and c - m in double arithmetic, which rounds as the core
// does and stores exactly while no flag of the block is raised (the subtraction is one of
// the block's operations, between its flags' clearing and their reading). Where P or m
// leaves the normal double range, the block goes to the exact path. A single run's pass
// (in_power_word false) runs under the core's word and loads the route's for its powers.
template <bool in_power_word, class B>
bool route_declined(B& b, std::int64_t& routed) {
    constexpr std::size_t most = B::point_count * 2 * B::vectors * 4;
    routed = 0;
    std::array<double, most> q;
    std::array<long double, most> power;
    std::array<double*, most> residual;
    std::array<double, most> r, c;
    std::size_t n = 0;
    for (int point = 0; point < B::point_count; ++point)
        for (int k = 0; k < 2; ++k)
            for (std::uint32_t left = b.declined[point][k]; left != 0; left &= left - 1) {
                const int lane = std::countr_zero(left);
                q[n] = at(b.q[point][k], lane);
                r[n] = at(b.r[point][k], lane);
                // Not finite only in a block whose flags are set (an operation of the
                // unit on it could trap): that block goes to the exact path in any case.
                if (!std::isfinite(q[n]) || !std::isfinite(r[n])) return false;
                c[n] = at(k == 0 ? b.c1 : b.c2, lane);
                residual[n] = &at(b.f[point][k], lane);
                ++n;
            }
    routed = static_cast<std::int64_t>(n);
    if (n == 0) return true;
    if constexpr (in_power_word) {
        // q is a finite double and not zero (the filter decides every zero q).
        if (!x87_powers_in_power_word(q.data(), power.data(), n)) return false;
        for (std::size_t i = 0; i < n; ++i) {
            double m;
            if (!product_as_the_core_rounds(power[i], r[i], m)) return false;
            *residual[i] = c[i] - m;
        }
        return true;
    } else {
        // q is a finite double and not zero (the filter decides every zero q), so every
        // power is finite, and so is every product with a finite r: nothing below can trap
        // before the store.
        if (x87_powers_real_two(q.data(), power.data(), n) != n) return false;
        using A = x87_arithmetic;
        for (std::size_t i = 0; i < n; ++i) {
            // One rounding to 53 bits each, in the unit's wide exponent: neither can fault.
            const A::ext value = A::ext(c[i]) - power[i] * A::ext(r[i]);
            // The store faults beyond the double range only (underflow is masked). A quiet
            // comparison: value is finite here, but nothing may trap on the way to knowing.
            if (!__builtin_islessequal(__builtin_fabsl(value), static_cast<A::ext>(DBL_MAX)))
                return false;
            *residual[i] = A::store(value);
        }
        return true;
    }
}

using iterates = std::array<std::array<double, 2>, longest_replayed_cycle>;

// newton_detail::cycle_finder for one lane, its iterates in storage of the lanes'.
class lane_cycle_finder {
  public:
    void start(double x1, double x2, iterates& recent) {
        anchor_ = bits(x1, x2);
        recent_ = &recent;
        anchor_pass_ = 0;
        power_ = 1;
    }
    std::size_t add(std::int32_t it, double x1, double x2) {
        const std::array<std::uint64_t, 2> now = bits(x1, x2);
        (*recent_)[static_cast<std::size_t>(it) % kept] = {x1, x2};
        const std::int64_t distance = static_cast<std::int64_t>(it) - anchor_pass_;
        if (now == anchor_) return static_cast<std::size_t>(distance);
        if (distance == power_) {
            anchor_ = now;
            anchor_pass_ = it;
            power_ *= 2;
        }
        return 0;
    }
    std::span<const std::array<double, 2>> last(std::int32_t it, std::size_t length,
                                                iterates& cycle) const {
        for (std::size_t i = 0; i < length; ++i)
            cycle[i] = (*recent_)[(static_cast<std::size_t>(it) + kept - length + 1 + i) % kept];
        return {cycle.data(), length};
    }
    static constexpr std::size_t kept = longest_replayed_cycle;

  private:
    static std::array<std::uint64_t, 2> bits(double x1, double x2) {
        return {std::bit_cast<std::uint64_t>(x1), std::bit_cast<std::uint64_t>(x2)};
    }
    std::array<std::uint64_t, 2> anchor_{};
    iterates* recent_ = nullptr;
    std::int64_t anchor_pass_ = 0;
    std::int64_t power_ = 1;
};

struct lanes_storage {
    std::array<iterates, width> recent;
    iterates cycle;
};

// A lane's case: which it is, where its lines go and how far it has come. Its values (c1,
// c2, delta and the iterate) live in the block's vectors, at the lane's place.
struct lane {
    bool active = false;
    std::size_t index = 0;
    result_sink* sink = nullptr;
    std::int32_t it = 0;    // the passes made or replayed
    std::int32_t left = 0;  // newton_stage's `remaining` at the pass to come
    double kept1 = 0, kept2 = 0;  // the iterate, while the lane's place repeats another's
    lane_cycle_finder finder;
};

bool all_finite(const run_values& v) {
    return std::isfinite(v.c1) && std::isfinite(v.c2) && std::isfinite(v.x1) &&
           std::isfinite(v.x2) && std::isfinite(v.delta);
}

// The SSE unit rounds to nearest, without flush-to-zero or denormals-are-zero, and every
// one of its exceptions is masked (a flag is raised, nothing traps).
bool sse_unit_as_the_lanes_need() { return (sse_status() & 0xFFC0u) == 0x1F80u; }

class lanes_run {
  public:
    lanes_run(std::span<const run_values> cases, case_sinks& sinks)
        : cases_(cases), sinks_(sinks), storage_(this_thread_storage<lanes_storage>()) {}

    void run() {
        for (;;) {
            fill();
            std::uint32_t active = 0;
            for (int i = 0; i < width; ++i) active |= std::uint32_t{lanes_[i].active} << i;
            if (active == 0) return;
            block(active);
        }
    }

  private:
    static constexpr std::uint32_t every_lane = (std::uint32_t{1} << width) - 1;

    // Starts the next cases in the lanes that have none.
    void fill() {
        for (lane& l : lanes_) {
            while (!l.active && next_ < cases_.size()) start(l, next_++);
        }
    }

    void start(lane& l, std::size_t index) {
        const run_values& v = cases_[index];
        result_sink& sink = sinks_.sink(index);
        if (!all_finite(v)) {
            const run_outcome outcome = run_newton(v, sink);  // in the core's word
            load_power_control_word();
            ++cases_lanes_tally.cases_one_by_one;
            sinks_.done(index, outcome);
            return;
        }
        current_run_position = {0, run_stage::header};
        sink.header();
        const int number = static_cast<int>(&l - lanes_.data());
        l = lane{};
        l.index = index;
        l.sink = &sink;
        at(b_.c1, number) = v.c1;
        at(b_.c2, number) = v.c2;
        at(b_.delta, number) = v.delta;
        at(b_.x1, number) = v.x1;
        at(b_.x2, number) = v.x2;
        l.left = v.niter;
        l.finder.start(v.x1, v.x2, storage_.recent[static_cast<std::size_t>(number)]);
        l.active = true;
        if (l.left <= 0) finish(l);
    }

    void finish(lane& l) {
        current_run_position = {l.it, run_stage::closing};
        l.sink->close();
        l.active = false;
        sinks_.done(l.index, {failure::none, {}, {l.it, run_stage::closing}});
    }

    void block(std::uint32_t active) {
        if (pass_in_lanes(active)) {
            accept(active);
            return;
        }
        // Where a block's flags are set, mostly one lane ran out of the double range, and its
        // iterate shows it. Made again in a block of their own, without those lanes (they
        // repeat another lane's operands there), the others raise no flag of theirs: that
        // block's flags say so, and the lanes that showed it go to the exact path alone.
        std::uint32_t suspects = 0;
        for (int i = 0; i < width; ++i)
            if (!std::isfinite(at(b_.next1, i)) || !std::isfinite(at(b_.next2, i)))
                suspects |= 1u << i;
        suspects &= active;
        const std::uint32_t kept = active & ~suspects;
        if (suspects != 0 && kept != 0) {
            ++cases_lanes_tally.blocks_retried;
            for (int i = 0; i < width; ++i) {
                if (((suspects >> i) & 1u) == 0) continue;
                lanes_[i].kept1 = at(b_.x1, i);
                lanes_[i].kept2 = at(b_.x2, i);
            }
            const bool passed_without = pass_in_lanes(kept);
            for (int i = 0; i < width; ++i) {
                if (((suspects >> i) & 1u) == 0) continue;
                const lane& l = lanes_[i];
                const run_values& v = cases_[l.index];
                at(b_.c1, i) = v.c1;
                at(b_.c2, i) = v.c2;
                at(b_.delta, i) = v.delta;
                at(b_.x1, i) = l.kept1;
                at(b_.x2, i) = l.kept2;
            }
            if (passed_without) {
                accept(kept);
                redo(suspects);
                return;
            }
        }
        redo(active);
    }

    // One pass of the lanes in `use` as a block, the others repeating the last of them:
    // whether it gives every one of them the core's own bits (then in b_.next1, b_.next2).
    // The places of the others take that lane's values; a lane still running among them
    // has its own put back by the caller.
    bool pass_in_lanes(std::uint32_t use) {
        if (use != every_lane) {
            const int source = 31 - std::countl_zero(use);
            for (int i = 0; i < width; ++i) {
                if ((use >> i) & 1u) continue;
                at(b_.x1, i) = at(b_.x1, source);
                at(b_.x2, i) = at(b_.x2, source);
                at(b_.c1, i) = at(b_.c1, source);
                at(b_.c2, i) = at(b_.c2, source);
                at(b_.delta, i) = at(b_.delta, source);
            }
        }
        ++cases_lanes_tally.blocks;
        // The flags are cleared before any operation of the block and read after all of
        // them: each half is a call that takes its operands from the block and leaves
        // its results there, and the flag accesses are volatile asm statements that touch
        // memory.
        const unsigned status = sse_status();
        if ((status & out_of_range_flags) != 0) clear_out_of_range_flags(status);
        points_in_lanes(b_);
        std::int64_t routed = 0;
        const bool routes_passed = route_declined<true>(b_, routed);
        passes_in_lanes(b_);
        const unsigned after = sse_status();
        const bool flags_clear = (after & out_of_range_flags) == 0;
        if (!flags_clear) clear_out_of_range_flags(after);
        cases_lanes_tally.powers_routed += routed;
        cases_lanes_tally.powers_filtered += points * 2 * width - routed;
        return flags_clear && routes_passed;
    }

    void accept(std::uint32_t use) {
        if (use == every_lane) {
            for (int g = 0; g < groups; ++g) {
                b_.x1[g] = b_.next1[g];
                b_.x2[g] = b_.next2[g];
            }
        } else {
            for (int i = 0; i < width; ++i) {
                if (((use >> i) & 1u) == 0) continue;
                at(b_.x1, i) = at(b_.next1, i);
                at(b_.x2, i) = at(b_.next2, i);
            }
        }
        for (int i = 0; i < width; ++i)
            if ((use >> i) & 1u) passed(i);
    }

    // The pass to come of the lanes in `use` on the exact path.
    void redo(std::uint32_t use) {
        ++cases_lanes_tally.blocks_redone;
        load_core_control_word();
        for (int i = 0; i < width; ++i) {
            if (((use >> i) & 1u) == 0) continue;
            run_outcome outcome;
            if (exact_pass(i, outcome)) {
                passed(i);
            } else {
                lane& l = lanes_[i];
                l.active = false;
                sinks_.done(l.index, outcome);
            }
        }
        load_power_control_word();
    }

    // The pass to come of lane `i` on the exact path: false when it ended the run, with
    // `outcome`.
    bool exact_pass(int i, run_outcome& outcome) {
        variaveis.c1 = at(b_.c1, i);
        variaveis.c2 = at(b_.c2, i);
        variaveis.delta = at(b_.delta, i);
        variaveis.x(1) = at(b_.x1, i);
        variaveis.x(2) = at(b_.x2, i);
        current_run_position = {lanes_[i].it + 1, run_stage::residuals};
        const bool passed = run_guarded_body(
            [](void*) {
                newton_pass<machine_arithmetic>();
                enter_stage(run_stage::line);
                machine_arithmetic::fp_wait();
            },
            nullptr, outcome);
        if (!passed) return false;
        at(b_.x1, i) = variaveis.x(1);
        at(b_.x2, i) = variaveis.x(2);
        return true;
    }

    // The line of lane i's pass just made, then what newton_stage does after it.
    void passed(int i) {
        lane& l = lanes_[i];
        const double x1 = at(b_.x1, i), x2 = at(b_.x2, i);
        ++l.it;
        current_run_position = {l.it, run_stage::line};
        l.sink->line(l.it, x1, x2);
        if (core_shortcuts && l.left > 2) {
            const std::size_t length = l.finder.add(l.it, x1, x2);
            if (length != 0 && length <= lane_cycle_finder::kept) {
                const std::span<const std::array<double, 2>> cycle =
                    l.finder.last(l.it, length, storage_.cycle);
                const std::int32_t last_replayed = l.it + (l.left - 2);
                l.sink->cycle_lines(l.it + 1, last_replayed, cycle);
                const std::array<double, 2>& before_last =
                    cycle[static_cast<std::size_t>(l.left - 2 - 1) % length];
                at(b_.x1, i) = before_last[0];
                at(b_.x2, i) = before_last[1];
                l.it = last_replayed;
                l.left = 2;
            }
        }
        if (--l.left <= 0) finish(l);
    }

    std::span<const run_values> cases_;
    case_sinks& sinks_;
    lanes_storage& storage_;
    std::size_t next_ = 0;
    std::array<lane, width> lanes_{};
    lane_block b_{};
};

// The pass of a single run in lanes.
//
// The same argument, on one case: a block is the one pass, its five points in two vectors
// of four lanes (the iterate in every lane of the first, the points with x1 moved down and
// up, then x2, in the second), their residuals and the filter's products by the same
// residuals_in_lanes, the declined ones by route_declined, the Jacobian, the sweeps and the
// update in plain double arithmetic, each operation as newton_pass has it. The lanes that
// repeat the iterate repeat lane 0's operands, so they raise no flag it would not, and only
// lane 0's declined power is routed. The flags are cleared before the block and read once
// after it; set, or a routed power that would fail, and newton_stage makes the pass on the
// exact path from the same iterate, which gives the iterate or meets the failure where
// newton_pass meets it.
//
// The sweeps here are those of sweeps_by_reciprocals, each quotient from the reciprocal of
// its diagonal element and checked to be the rounded quotient (sweeps_by_reciprocals.cpp has
// the argument), run within the pass's flags instead of their own. Where a check fails, the
// sweeps are plain divisions, 50 of them from zero, each rounded once to nearest, the core's
// own result while no flag is raised, as in the many-case blocks. For one system the chain
// from sweep to sweep is the whole cost, and the reciprocals' is the shorter: measured in
// the whole program on the never-repeating run, about 5 % less time than plain divisions
// with the stop checked every four sweeps.

struct alignas(32) pass_block : residual_lanes<1, 2> {
    double x1, x2, delta;
    double moved[4];                      // x1 down, x1 up, x2 down, x2 up by delta
    double fx[2], jac[2][2], dx[2], next[2];
    double reciprocals[2];                // of the diagonal, by the sweeps
    int sweeps;                           // the sweeps made
    bool by_division;                     // plain divisions, a check having failed
};

// The moved points and the residuals at all five.
[[gnu::target("avx2,fma"), gnu::noinline]] void pass_points(pass_block& b) {
    const double* factors = reach_factors().data();
    for (auto& declined : b.declined) declined[0] = declined[1] = 0;
    const double x1 = b.x1, x2 = b.x2, delta = b.delta;
    // a(i) = x(i) - x(i) delta, d(i) = x(i) delta + x(i) (jacobiana.h)
    const double step1 = x1 * delta, step2 = x2 * delta;
    b.moved[0] = x1 - step1;
    b.moved[1] = step1 + x1;
    b.moved[2] = x2 - step2;
    b.moved[3] = step2 + x2;
    const v4d at_x1 = {x1, x1, x1, x1}, at_x2 = {x2, x2, x2, x2};
    const v4d moved1 = {b.moved[0], b.moved[1], x1, x1};
    const v4d moved2 = {x2, x2, b.moved[2], b.moved[3]};
    residuals_in_lanes(b, 0, 0, at_x1, at_x2, factors);
    residuals_in_lanes(b, 1, 0, moved1, moved2, factors);
    b.declined[0][0] &= 1u;
    b.declined[0][1] &= 1u;
}

// The Jacobian, the sweeps and the update.
[[gnu::target("avx2,fma"), gnu::noinline]] void pass_correction(pass_block& b) {
    const double f1 = b.f[0][0][0][0], f2 = b.f[0][1][0][0];
    const v4d g1 = b.f[1][0][0], g2 = b.f[1][1][0];  // residuals 1 and 2 at the moved points
    // jac(j, i) = (b(j) - c(j)) / (d(i) - a(i)): b at the point moved up, c down.
    const double step1 = b.moved[1] - b.moved[0], step2 = b.moved[3] - b.moved[2];
    const double j11 = (g1[1] - g1[0]) / step1, j21 = (g2[1] - g2[0]) / step1;
    const double j12 = (g1[3] - g1[2]) / step2, j22 = (g2[3] - g2[2]) / step2;
    const reciprocal_sweeps by_reciprocals = sweeps_by_checked_reciprocals(f1, f2, j11, j12, j21, j22);
    double d1 = by_reciprocals.d1, d2 = by_reciprocals.d2;
    int sweeps = by_reciprocals.made;
    // Where a quotient failed its check: plain divisions, the many-case blocks' form.
    if (!by_reciprocals.checked) {
        d1 = d2 = 0;
        for (sweeps = 0; sweeps < gauss_seidel_sweeps; ++sweeps) {
            d1 = (-f1 - j12 * d2) / j11;
            d2 = (-f2 - j21 * d1) / j22;
        }
    }
    // The reciprocals are operands of the flags' reading too.
    b.reciprocals[0] = by_reciprocals.y1;
    b.reciprocals[1] = by_reciprocals.y2;
    b.fx[0] = f1;
    b.fx[1] = f2;
    b.jac[0][0] = j11;
    b.jac[0][1] = j12;
    b.jac[1][0] = j21;
    b.jac[1][1] = j22;
    b.dx[0] = d1;
    b.dx[1] = d2;
    b.next[0] = b.x1 + d1;
    b.next[1] = b.x2 + d2;
    b.sweeps = sweeps;
    b.by_division = !by_reciprocals.checked;
}

}  // namespace

bool newton_passes_in_lanes_available() {
    if (!core_shortcuts || !avx2_with_fused_multiply_add_available() ||
        !sse_unit_as_the_lanes_need())
        return false;
    // As a case of the blocks: every value finite. A pass that completes leaves x finite
    // (the core faults where a result would not be), so this holds for the whole run.
    if (!all_finite({variaveis.c1, variaveis.c2, variaveis.x(1), variaveis.x(2), 0,
                     variaveis.delta}))
        return false;
    reach_factors();  // formed here, not within a pass's flags
    return true;
}

bool newton_pass_in_lanes() {
    pass_block b;
    b.x1 = variaveis.x(1);
    b.x2 = variaveis.x(2);
    b.delta = variaveis.delta;
    b.c1[0] = v4d{1, 1, 1, 1} * variaveis.c1;
    b.c2[0] = v4d{1, 1, 1, 1} * variaveis.c2;
    shortcut_tally& tally = core_shortcut_tally;
    // The flags are cleared before any operation of the pass and read after all of them,
    // as in a block of cases: each part is a call that takes its operands from the block
    // and leaves its results there.
    const unsigned status = sse_status();
    if ((status & out_of_range_flags) != 0) clear_out_of_range_flags(status);
    pass_points(b);
    std::int64_t routed = 0;
    const bool routes_passed = route_declined<false>(b, routed);
    if (routes_passed) pass_correction(b);
    const unsigned after = sse_status();
    const bool flags_clear = (after & out_of_range_flags) == 0;
    if (!flags_clear) clear_out_of_range_flags(after);
    if (!routes_passed || !flags_clear) {
        ++tally.passes_redone;
        return false;
    }
    ++tally.passes_in_lanes;
    tally.powers_routed += routed;
    tally.powers_filtered += 10 - routed;
    tally.skipped_sweeps += gauss_seidel_sweeps - b.sweeps;
    tally.pass_sweeps_by_division += b.by_division;
    variaveis.fx(1) = b.fx[0];
    variaveis.fx(2) = b.fx[1];
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) variaveis.jac(j, i) = b.jac[j - 1][i - 1];
    variaveis.dx(1) = b.dx[0];
    variaveis.dx(2) = b.dx[1];
    variaveis.x(1) = b.next[0];
    variaveis.x(2) = b.next[1];
    return true;
}

// AVX2 and FMA, with the system saving the vector registers, asked of the processor on
// first use (fused_multiply_add.h).
bool cases_in_lanes_available() { return avx2_with_fused_multiply_add_available(); }

void run_cases(std::span<const run_values> cases, case_sinks& sinks) {
    if (!core_shortcuts || !cases_in_lanes_available() || !sse_unit_as_the_lanes_need()) {
        one_by_one(cases, sinks);
        return;
    }
    set_up_run_thread();
    reach_factors();  // formed here, not within a block's flags
    // The blocks keep the route's control word (route_declined); the core's comes back
    // for the exact path and on the way out, by an exception from a sink too.
    struct core_word_on_exit {
        core_word_on_exit() { load_power_control_word(); }
        ~core_word_on_exit() { load_core_control_word(); }
        core_word_on_exit(const core_word_on_exit&) = delete;
        core_word_on_exit& operator=(const core_word_on_exit&) = delete;
    } core_word;
    lanes_run(cases, sinks).run();
}

#else

bool cases_in_lanes_available() { return false; }

bool newton_passes_in_lanes_available() { return false; }

bool newton_pass_in_lanes() { return false; }

void run_cases(std::span<const run_values> cases, case_sinks& sinks) { one_by_one(cases, sinks); }

#endif
