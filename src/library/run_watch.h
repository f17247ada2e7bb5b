#pragma once
// A run watched for the repeat of its last lines: how many lines, whether and how the last
// ones repeat, the last two iterates, and the bytes and iterates handed on to a caller's
// sink on the way.
//
// The result lines end in a repeat of length L from iteration k when lines j and j + L
// print the same X(1) and X(2) fields for every k <= j <= n - L (n the last line), the
// repeating lines are seen at least twice over (n - k + 1 >= 2L), and L <= 1024 reaches
// back furthest: the smallest such k, and of the lengths that reach it the smallest. The
// lines are watched in a ring of the latest ones; only where the repeating lines reach
// back beyond the ring is the case run a second time (a run is deterministic) to find k,
// watching the lines L apart. Memory is therefore the same for any niter.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/one_run.h"

inline constexpr std::int32_t longest_line_repeat = 1024;

// Where the watched run's bytes and iterates go on to; either may be left out.
struct watch_forward {
    void* context = nullptr;
    void (*bytes)(void* context, const char* bytes, std::size_t size) = nullptr;
    void (*iterate)(void* context, std::int32_t pass, double x1, double x2) = nullptr;
};

struct watched_run {
    run_outcome outcome;
    std::int32_t lines = 0;
    std::int32_t repeat_from = 0;               // k; 0 when the last lines do not repeat
    std::int32_t repeat_length = 0;             // L; 0 when they do not
    std::array<char, 25> last_x1{}, last_x2{};  // the last line's fields, when there is one
    double x1 = 0, x2 = 0;                      // the last line's iterate
    double previous_x1 = 0, previous_x2 = 0;    // the line's before it, when there is one
    // The spread of the repeating lines' iterates: the largest difference, coordinate by
    // coordinate, between two lines of one period (0 for a period of one).
    double spread_x1 = 0, spread_x2 = 0;
    bool second_run = false;  // whether k needed the second run
};

// The repeat of lines 1..n by the rule above, as far back as line oldest_line; same(i, j)
// tells whether lines i and j print the same fields. {0, 0} when the last lines do not
// repeat; from == oldest_line (above 1) when the agreement may reach further back.
struct repeat_found {
    std::int32_t from = 0, length = 0;
};
template <class Same>
repeat_found find_repeat(std::int32_t n, std::int32_t oldest_line, Same same) {
    // Each length L that the last line repeats at, with the first line from which lines L
    // apart agree (k_L), as far back as the lines held show it. A length whose agreement
    // reaches the oldest line held agrees over all of them, so every other such length is a
    // multiple of the first one (two periods of a text at least as long as their sum have
    // their greatest common divisor as a period), and the first one reaches back at least
    // as far as its multiples: the line just before its own k_L already differs from the
    // line its multiples compare it with. So the first length to reach the oldest line held
    // wins, and only its k_L can need the lines before.
    std::int32_t best_k = 0, best_length = 0;
    for (std::int32_t length = 1; length <= std::min(longest_line_repeat, n / 2); ++length) {
        if (best_k == oldest_line) break;
        if (!same(n, n - length)) continue;
        // To count, the agreement must run from at most n - 2L + 1 (the repeating lines
        // seen twice) and, to be better, from before the best one so far.
        std::int32_t needed = n - 2 * length + 1;
        if (best_k != 0) needed = std::min(needed, best_k - 1);
        needed = std::max(needed, oldest_line);
        if (needed > n - length) continue;
        if (!same(needed, needed + length)) continue;
        std::int32_t k = n - length;
        while (k > needed && same(k - 1, k - 1 + length)) --k;
        if (k > needed) continue;
        while (k > oldest_line && same(k - 1, k - 1 + length)) --k;
        best_k = k;
        best_length = length;
    }
    return {best_k, best_length};
}

// Runs the case on this thread, watching its lines.
watched_run run_watched(const run_values& values, const watch_forward& forward = {});

// Runs the cases on this thread, watched as run_watched watches one, out[i] for cases[i]:
// a group of them at a time together (in the vector unit's lanes where the processor has
// them, run_cases), with exactly the lines and outcome of each alone. When `stop` is given
// and becomes nonzero, the cases in hand are left at their next line and run_watched_many
// throws watch_stopped: the out[i] of those cases and the ones after are not made.
inline constexpr std::size_t watched_group_size = 16;
struct watch_stopped {};
void run_watched_many(std::span<const run_values> cases, std::span<watched_run> out,
                      const volatile int* stop = nullptr);
