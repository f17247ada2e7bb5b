#pragma once
// The Newton passes, in the arithmetic `A`, handing each iterate to a result sink.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/gauss_seidel.h"
#include "core/jacobiana.h"
#include "core/pass_in_lanes.h"
#include "core/result_sink.h"
#include "core/run_position.h"
#include "core/thread_storage.h"
#include "failures/failure_report.h"
#include "numbers/machine_arithmetic.h"

// The longest cycle of iterates whose lines are replayed: the cycle finder below keeps that
// many iterates, and a sink's cycle_lines is handed at most that many.
inline constexpr std::size_t longest_replayed_cycle = 1024;

namespace newton_detail {

struct iterate_bits {
    std::uint64_t x1, x2;
    bool operator==(const iterate_bits&) const = default;
};

inline iterate_bits bits_of(const vector2& x) {
    return {std::bit_cast<std::uint64_t>(x(1)), std::bit_cast<std::uint64_t>(x(2))};
}

// Brent's cycle finding on the iterates, compared as exact bit patterns, with the last
// `kept` iterates remembered so that a cycle once found can be replayed. A cycle longer
// than that is found but not replayed: the passes simply go on. Memory is the same
// whatever the number of passes, and the remembered iterates live off the stack, one set
// per thread.
class cycle_finder {
  public:
    static constexpr std::size_t kept = longest_replayed_cycle;
    using iterates = std::array<std::array<double, 2>, kept>;

    explicit cycle_finder(const vector2& start)
        : anchor_(bits_of(start)),
          recent_(this_thread_storage<storage>().recent),
          cycle_(this_thread_storage<storage>().cycle) {}

    // Records the iterate of pass `it`; returns the length of the cycle it closes, or 0.
    std::size_t add(std::int32_t it, const vector2& x) {
        const iterate_bits now = bits_of(x);
        recent_[static_cast<std::size_t>(it) % kept] = {x(1), x(2)};
        const std::int64_t distance = static_cast<std::int64_t>(it) - anchor_pass_;
        if (now == anchor_) return static_cast<std::size_t>(distance);
        if (distance == power_) {
            anchor_ = now;
            anchor_pass_ = it;
            power_ *= 2;
        }
        return 0;
    }

    // The iterates of the `length` passes up to pass `it`, oldest first.
    std::span<const std::array<double, 2>> last(std::int32_t it, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            cycle_[i] = recent_[(static_cast<std::size_t>(it) + kept - length + 1 + i) % kept];
        return {cycle_.data(), length};
    }

  private:
    struct storage {
        iterates recent, cycle;
    };
    iterate_bits anchor_;
    iterates& recent_;
    iterates& cycle_;
    std::int64_t anchor_pass_ = 0;  // the start point counts as the iterate of pass 0
    std::int64_t power_ = 1;
};

}  // namespace newton_detail

// One pass: the residuals, the Jacobian and the correction at x, then x := x + dx.
template <class A>
void newton_pass() {
    using ext = typename A::ext;
    vector2& x = variaveis.x;
    const vector2& dx = variaveis.dx;
    enter_stage(run_stage::residuals);
    funcoes<A>(x, variaveis.fx);
    enter_stage(run_stage::jacobian);
    jacobiana<A>();
    enter_stage(run_stage::correction);
    gauss_seidel<A>();
    enter_stage(run_stage::update);
    x(1) = A::store(ext(x(1)) + dx(1));
    x(2) = A::store(ext(x(2)) + dx(2));
}

// The header, niter passes each followed by its line, and the close, all through `sink`.
template <class A>
void newton_stage(result_sink& sink) {
    current_run_position = {0, run_stage::header};
    sink.header();

    vector2& x = variaveis.x;
    newton_detail::cycle_finder finder(x);
    // The program's own arithmetic may make its passes in lanes (pass_in_lanes.h), each
    // one it cannot there made here on the exact path.
    bool in_lanes = false;
    if constexpr (std::is_same_v<A, machine_arithmetic>) in_lanes = newton_passes_in_lanes_available();
    std::int32_t it = 0;
    for (std::int32_t remaining = variaveis.niter; remaining > 0; --remaining) {
        ++it;
        current_run_position.pass = it;
        if (!in_lanes || !newton_pass_in_lanes()) newton_pass<A>();
        enter_stage(run_stage::line);
        // A fault still pending from the pass ends the run before any of its line forms.
        A::fp_wait();
        sink.line(it, x(1), x(2));

        // A pass reads nothing but x: c1, c2, delta and the floating-point environment
        // never change, and fx, jac and dx are written afresh before they are read. So
        // once x has a value it had after an earlier pass, every later pass repeats the
        // passes that followed that one, operation for operation on the same operands.
        // Those completed without a fault, so no fault can follow a detected cycle; the
        // only failures left are those of the writes, and the replayed lines go through
        // the same sink in the same bytes. The last pass is computed again so that the
        // solver state ends as the full computation leaves it.
        if (!core_shortcuts || remaining <= 2) continue;
        const std::size_t length = finder.add(it, x);
        if (length == 0 || length > newton_detail::cycle_finder::kept) continue;
        const std::span<const std::array<double, 2>> cycle = finder.last(it, length);
        const std::int32_t last_replayed = it + (remaining - 2);
        sink.cycle_lines(it + 1, last_replayed, cycle);
        core_shortcut_tally.replayed_passes += last_replayed - it;
        const std::array<double, 2>& before_last =
            cycle[static_cast<std::size_t>(remaining - 2 - 1) % length];
        x(1) = before_last[0];
        x(2) = before_last[1];
        it = last_replayed;
        current_run_position.pass = it;
        remaining = 2;
    }
    enter_stage(run_stage::closing);
    sink.close();
}
