#pragma once
// The forms of the batch's outcome lines. tsv is the batch's own line (case_run.h's
// append_report_line). csv and jsonl are for data tools: field names first (a header row, or the
// keys of each object), numbers that a float parser reads as the double they stand for, and
// nothing (an empty field, null) where a case has no value.

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/case_run.h"

enum class output_format { tsv, csv, jsonl };

struct format_choice {
    output_format format = output_format::tsv;
    // The last iterate as the 17 significant digits of the double rather than the 16 that
    // saida.txt prints.
    bool exact = false;
};

// The line before every outcome line, with its line end; empty for tsv and jsonl.
std::string header_text(const format_choice& choice);

// One case's line, with its line end; `result` is null for a malformed input line.
void append_outcome(std::string& out, const format_choice& choice, std::int64_t line_number,
                    const p03_result* result);

// A result field as saida.txt prints it, its blanks dropped, as a number text that float
// parsers take: an exponent from 100 up gets the E it lacks there ("8.457468595971064+171"
// is "8.457468595971064E+171"), a value that is not finite is inf, -inf or nan.
std::string number_text(std::string_view field);
