#pragma once
// Many runs on one thread at once: the cases' passes in lanes of the processor's vector
// unit, each case's lines and outcome exactly those of run_newton on its values.
//
// Where the processor has the vector unit this is built for (AVX2 with fused multiply-add
// on x86-64, the x87 core) and the shortcuts are on, the passes of several cases run
// together in plain double arithmetic and each block of them is kept only where that gives
// the core's own bits (lanes.cpp has the argument); a block that might not is redone case
// by case on the exact path. Everywhere else (the software core, aarch64, Windows'
// and WebAssembly's builds, a processor without AVX2) each case is simply run_newton.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/one_run.h"

// Where run_cases puts each case's lines and how it ended.
class case_sinks {
  public:
    // The sink of case `index` (of the span given to run_cases), asked once, before its
    // header. Lines of up to a few cases are handed over interleaved, each case's in its
    // own order through its own sink. The sinks end nothing through the failure reporter,
    // make no run on this thread and compute nothing on the x87 unit, whose control word
    // may be another than the core's while they run; an exception one throws leaves
    // run_cases with the cases it had started unfinished.
    virtual result_sink& sink(std::size_t index) = 0;
    // How case `index` ended, after its last line: what run_newton would have returned.
    virtual void done(std::size_t index, const run_outcome& outcome) = 0;

  protected:
    ~case_sinks() = default;
};

// Runs every case of `cases` on this thread, in the program's own arithmetic, handing
// each one's header, lines and close to sinks.sink(i) and its outcome to sinks.done(i).
// Cases start in order; they may finish out of order.
void run_cases(std::span<const run_values> cases, case_sinks& sinks);

// Whether run_cases runs cases in lanes on this processor and build (with the shortcuts
// on), rather than one after another.
bool cases_in_lanes_available();

// What the lanes did on this thread, so that tests and benchmarks can see them taken:
// blocks of passes run in lanes, blocks made again without the lanes whose iterate left
// the double range, blocks whose lanes (all, or those) were redone case by case on the
// exact path (the flags said a result left the normal range, or a power routed in a block
// faulted), powers whose product the lanes' filter decided and those it left to the power
// route.
struct lanes_tally {
    std::int64_t blocks = 0;
    std::int64_t blocks_retried = 0;
    std::int64_t blocks_redone = 0;
    std::int64_t powers_filtered = 0;
    std::int64_t powers_routed = 0;
    std::int64_t cases_one_by_one = 0;
};
extern thread_local constinit lanes_tally cases_lanes_tally;
