#pragma once
// One case of the batch: the run of its six values through the library, what its result
// lines show (how many, whether and how the last ones repeat, the last line's two fields)
// and, when asked for, the bytes of its saida.txt.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "core/one_run.h"
#include "library/principal03.h"

struct case_report {
    p03_result result{};
    bool saida_written = true;  // false when the result file could not be written
};

// Runs the case on this thread. With `saida` non-null, the bytes of the result file are
// also written there (the stream is the caller's to open and close).
case_report run_case(const run_values& values, std::FILE* saida);

// Runs the cases on this thread together, reports[i] for cases[i]: each the same report as
// run_case gives alone.
void run_cases_together(std::span<const run_values> cases, std::span<case_report> reports);

// The outcome word: settled, cycle, running, or the report's code such as M6103.
std::string outcome_word(const case_report& report);

// The case's output line without its line end: line number, outcome, lines, k, L, X(1),
// X(2), tab-separated; "-" for what the case does not have. A field's leading blanks (its
// right alignment in saida.txt) are left out.
std::string report_line(std::int64_t line_number, const case_report& report);

// The output line of a malformed input line.
std::string bad_line(std::int64_t line_number);
