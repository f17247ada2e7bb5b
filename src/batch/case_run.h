#pragma once
// One case of the batch: the run of its six values, what its result lines show (how many,
// whether and how the last ones repeat, the last line's two fields) and, when asked for,
// the bytes of its saida.txt.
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
#include <cstdio>
#include <memory>
#include <string>

#include "core/one_run.h"

inline constexpr std::int32_t longest_line_repeat = 1024;

struct case_report {
    run_outcome outcome;
    std::int32_t lines = 0;
    std::int32_t repeat_from = 0;               // k; 0 when the last lines do not repeat
    std::int32_t repeat_length = 0;             // L; 0 when they do not
    std::array<char, 25> last_x1{}, last_x2{};  // the last line's fields, when there is one
    double last_x1_value = 0, last_x2_value = 0;  // ... and the doubles they print
    bool second_run = false;                    // whether k needed the second run
    bool saida_written = true;                  // false when the result file could not be written
};

// Runs the case on this thread. With `saida` non-null, the bytes of the result file are
// also written there (the stream is the caller's to open and close).
case_report run_case(const run_values& values, std::FILE* saida);

// The outcome word: settled, cycle, running, or the report's code such as M6103.
std::string outcome_word(const case_report& report);

// The case's output line without its line end: line number, outcome, lines, k, L, X(1),
// X(2), tab-separated; "-" for what the case does not have. A field's leading blanks (its
// right alignment in saida.txt) are left out.
std::string report_line(std::int64_t line_number, const case_report& report);

// The output line of a malformed input line.
std::string bad_line(std::int64_t line_number);
