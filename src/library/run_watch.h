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

#include <array>
#include <cstdint>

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

// Runs the case on this thread, watching its lines.
watched_run run_watched(const run_values& values, const watch_forward& forward = {});
