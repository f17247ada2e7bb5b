#pragma once
// One line of the batch's input: the six values of a case, `c1 c2 x1 x2 niter delta`,
// separated by blanks, tabs or a comma, each read by the program's own value scanner and
// conversions so that a text gives the value it gives in dados.txt.

#include <string>
#include <string_view>

#include "core/one_run.h"

enum class line_kind {
    passed_over,  // empty, blanks only, or a remark (first non-blank byte '#')
    case_values,  // `values` holds the case
    malformed,    // `column` and `message` say what is wrong
};

struct case_line {
    line_kind kind = line_kind::passed_over;
    run_values values;
    int column = 0;  // of the byte where the fault is, counted from 1
    std::string message;
};

// `text` is the line without its line end (a CR before the LF is already dropped).
case_line read_case_line(std::string_view text);
