#pragma once
// The batch: cases read line by line from a stream of inputs, run on a pool of threads and
// answered in input order, with a bounded number of cases between the reading and the
// writing, so that memory stays the same whatever the number of cases.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct batch_input {
    std::string name;  // for messages; "-" is standard input
    std::FILE* stream;
};

struct batch_options {
    unsigned jobs = 1;
    std::optional<std::string> saida_dir;  // DIR/<line>.txt for each case
    bool progress = false;                 // a progress line on standard error
};

// Runs every case of the inputs, one after another as if they were one text whose lines are
// numbered from 1, and writes one line per case on `out`. Messages go to standard error.
// Returns 0, or 1 when a line was malformed, an input could not be read or an output could
// not be written.
int run_batch(std::vector<batch_input> inputs, const batch_options& options, std::FILE* out);
