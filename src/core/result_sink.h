#pragma once
// Where a run's result lines go: saida.txt for the program (result_file.h), a caller's own
// for a run made as a function. The Newton stage computes and hands over iterates, each only
// once no floating-point fault of its pass is pending; what the lines' bytes are is the
// sink's (result_lines.h).

#include <array>
#include <cstdint>
#include <span>

class result_sink {
  public:
    // Before the first pass.
    virtual void header() = 0;
    // The line of pass `it`, whose iterate is (x1, x2).
    virtual void line(std::int32_t it, double x1, double x2) = 0;
    // The lines of passes first..last, whose iterates run round `cycle` (x(1), x(2) of each,
    // in pass order) starting at cycle[0]. At most longest_replayed_cycle (newton_stage.h)
    // iterates. The same lines as line() for each pass in turn.
    virtual void cycle_lines(std::int32_t first, std::int32_t last,
                             std::span<const std::array<double, 2>> cycle) = 0;
    // After the last pass.
    virtual void close() = 0;

  protected:
    ~result_sink() = default;
};
