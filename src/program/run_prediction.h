#pragma once
// What a run on six values would do, found by making the run in memory (no file, no
// editor): the lines and bytes saida.txt would get, whether and from which iteration its
// lines settle or run through a cycle, or the report the run would end with, where and why.

#include <cstdint>
#include <string>
#include <vector>

#include "core/one_run.h"

// Passes simulated at most; a longer run is foreseen from them, saying so.
inline constexpr std::int32_t simulated_passes = 1'000'000;
// The longest period of printed lines looked for.
inline constexpr std::size_t longest_line_cycle = 1024;

struct run_prediction {
    std::vector<std::string> lines;     // what to show, one line each
    std::vector<std::string> warnings;  // the warnings among them, to be shown as such
};

run_prediction predict_run(const run_values& values);

// The earliest line (0-based) from which the lines whose keys are given repeat with some
// period of at most `longest`, seen at least twice over, and that period; the shorter
// period where two begin equally early. {0, 0} when there is none.
struct line_repetition {
    std::size_t first = 0;
    std::size_t period = 0;
};
template <class Key>
line_repetition repetition_of(const std::vector<Key>& keys, std::size_t longest);

template <class Key>
line_repetition repetition_of(const std::vector<Key>& keys, std::size_t longest) {
    const std::size_t n = keys.size();
    line_repetition best;
    // start[p]: the earliest i with keys[j] == keys[j + p] for every j >= i (n when none).
    std::vector<std::size_t> start(longest + 1, n);
    for (std::size_t p = 1; p <= longest && 2 * p <= n; ++p) {
        // A multiple of a period already found repeats from where that one does: only the
        // lines before need comparing.
        std::size_t i = n - p;
        for (std::size_t d = 1; d < p; ++d)
            if (p % d == 0 && start[d] < i) i = start[d];
        while (i > 0 && keys[i - 1] == keys[i - 1 + p]) --i;
        start[p] = i;
        if (n - i >= 2 * p && (best.period == 0 || i < best.first)) best = {i, p};
    }
    return best;
}
