#pragma once
// The batch: cases taken from their source (input lines, or a grid made on the fly) in
// blocks of whole lines, read and run on a pool of threads and answered in input order,
// with a bounded window of blocks between the reading and the writing, so that memory
// stays the same whatever the number of cases.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/case_line.h"
#include "batch/output_format.h"

// Only lines whose number is `index` modulo `count`.
struct shard_choice {
    std::int64_t index = 0, count = 1;
    bool takes(std::int64_t line_number) const { return line_number % count == index; }
};

// One value of a grid: `count` values from `from` to `to`, evenly spaced (just `from` for a
// count of 1), or a single value when set.
struct grid_axis {
    int value_index = 0;
    double from = 0, to = 0;
    std::int64_t count = 1;
};

struct batch_options {
    unsigned jobs = 1;
    std::optional<std::string> saida_dir;  // DIR/<line>.txt for each case
    int saida_width = 0;                   // digits of the names; 0: those of the last line
    bool progress = false;                 // a progress line on standard error
    format_choice format;
    shard_choice shard;
    std::vector<std::string> files;  // "-" is standard input
    // A grid instead of files: the axes, the first one varying slowest, and the case that
    // holds the values set.
    bool grid = false;
    std::vector<grid_axis> axes;
    run_values fixed;
};

// Runs every case and writes one line per case on standard output, after the format's
// header. Messages go to standard error. Returns 0, or 1 when a line was malformed, an
// input could not be read or an output could not be written. A stop request ends the
// process by its signal once the lines of the cases done are written in order.
int run_batch(const batch_options& options);
