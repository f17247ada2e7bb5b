#pragma once
// One case of the batch: the run of its six values through the library, what its result
// lines show (how many, whether and how the last ones repeat, the last line's two fields)
// and, when asked for, the bytes of its saida.txt.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/one_run.h"
#include "library/principal03.h"

inline p03_values library_values(const run_values& v) {
    return {v.c1, v.c2, v.x1, v.x2, v.niter, v.delta};
}

// Runs the case on this thread into `result`. With `saida` non-null, the bytes of the
// result file are also written there (the stream is the caller's to open and close); false
// when they could not all be written.
bool run_case(const p03_values& values, std::FILE* saida, p03_result& result);

// Runs the cases on this thread together, results[i] for cases[i]: each the same result as
// run_case gives alone.
void run_cases_together(std::span<const p03_values> cases, std::span<p03_result> results);

// The outcome word: settled, cycle, running, or the report's code such as M6103.
std::string_view outcome_word(const p03_result& result);

// Appends the case's output line without its line end: line number, outcome, lines, k, L,
// X(1), X(2), tab-separated; "-" for what the case does not have. A field's leading blanks
// (its right alignment in saida.txt) are left out.
void append_report_line(std::string& out, std::int64_t line_number, const p03_result& result);

// Appends the output line of a malformed input line, without its line end.
void append_bad_line(std::string& out, std::int64_t line_number);
