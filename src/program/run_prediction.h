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

struct run_prediction {
    std::vector<std::string> lines;     // what to show, one line each
    std::vector<std::string> warnings;  // the warnings among them, to be shown as such
};

run_prediction predict_run(const run_values& values);
