#pragma once
// One line of the batch's input: the six values of a case, `c1 c2 x1 x2 niter delta`,
// separated by blanks, tabs or a comma, each read by the program's own value scanner and
// conversions so that a text gives the value it gives in dados.txt. A header line of
// column names may put the six in another order, which the lines after it follow.

#include <array>
#include <optional>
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

// The six values by their place in run_values order: 0 c1, 1 c2, 2 x1, 3 x2, 4 niter,
// 5 delta; these are also the column names of a header line.
inline constexpr std::array<std::string_view, 6> value_names = {"c1", "c2",    "x1",
                                                                "x2", "niter", "delta"};

// For each field of a line, in the order they come, the value it holds.
using column_order = std::array<int, 6>;
inline constexpr column_order usual_order = {0, 1, 2, 3, 4, 5};

// `text` is the line without its line end (a CR before the LF is already dropped).
case_line read_case_line(std::string_view text, const column_order& order = usual_order);

// A header line: the first line of an input whose fields are all names, separated as the
// values of a case are. Nothing when the line is not made of names (it is then read as a
// case); a malformed line when its names are not the six, each once.
struct header_line {
    bool is_header = false;
    column_order order = usual_order;
    case_line fault;  // kind malformed when the names are wrong
};
header_line read_header_line(std::string_view text);

// One value alone, as a field of a case line holds it (for values given on the command
// line): the value, or the message of what is wrong with it.
struct single_value {
    double real = 0;
    std::int32_t integer = 0;
    std::string message;  // empty when the value was read
};
single_value read_single_value(int value_index, std::string_view text);

// Puts a value into its place in the case.
void set_value(run_values& values, int value_index, double real, std::int32_t integer);
