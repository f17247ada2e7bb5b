// The runs the page's plot and map make as functions, many in one module: the six values
// in, the iterates and how the run ended out, in the software arithmetic. The Run button
// does not come here: it starts the whole program (main) in a fresh module instance, which
// reads dados.txt and writes saida.txt exactly as the program does.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/one_run.h"
#include "core/result_sink.h"
#include "failures/failure_catalogue.h"

namespace {

// Keeps the iterates of the first `kept` passes and the last two of all.
class iterates_sink final : public result_sink {
  public:
    explicit iterates_sink(std::size_t kept) : kept_(kept) {}

    void header() override {}
    void line(std::int32_t, double x1, double x2) override { add(x1, x2); }
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override {
        // Past the kept passes only the last two lines matter.
        const std::int64_t count = std::int64_t{last} - first + 1;
        std::int64_t start = 0;
        const std::int64_t wanted = static_cast<std::int64_t>(kept_ > points.size() / 2
                                                                  ? kept_ - points.size() / 2
                                                                  : 0);
        if (count > wanted + 2) {
            for (std::int64_t i = 0; i < wanted; ++i) add_cycle(cycle, i);
            passes += count - wanted - 2;
            start = count - 2;
        }
        for (std::int64_t i = start; i < count; ++i) add_cycle(cycle, i);
    }
    void close() override {}

    std::vector<double> points;  // x1, x2 of each kept pass
    std::array<double, 4> last_two{};  // x1, x2 of the pass before the last, then of the last
    std::int64_t passes = 0;

  private:
    void add_cycle(std::span<const std::array<double, 2>> cycle, std::int64_t i) {
        const auto& x = cycle[static_cast<std::size_t>(i) % cycle.size()];
        add(x[0], x[1]);
    }
    void add(double x1, double x2) {
        if (points.size() / 2 < kept_) {
            points.push_back(x1);
            points.push_back(x2);
        }
        last_two = {last_two[2], last_two[3], x1, x2};
        ++passes;
    }
    std::size_t kept_;
};

iterates_sink* last_run = nullptr;
run_outcome last_outcome;

}  // namespace

extern "C" {

// Runs the Newton stage on the values, keeping the iterates of the first `kept` passes.
// Returns the number of passes whose lines were completed.
EMSCRIPTEN_KEEPALIVE double page_run(double c1, double c2, double x1, double x2,
                                     std::int32_t niter, double delta, std::int32_t kept) {
    delete last_run;
    last_run = new iterates_sink(static_cast<std::size_t>(std::max(kept, 0)));
    last_outcome = run_newton_in<soft_arithmetic>({c1, c2, x1, x2, niter, delta}, *last_run);
    return static_cast<double>(last_run->passes);
}

// The last run's report: its number, with 'F' or 'M' in the thousands above 10000
// (F6103 is 16103, M6103 is 26103); 0 for a complete run.
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_report() {
    if (last_outcome.complete()) return 0;
    const failure_entry& entry = entry_of(last_outcome.report);
    return (entry.letter == 'F' ? 10000 : 20000) + entry.number;
}

// The kept iterates (x1, x2 of each pass) and their count.
EMSCRIPTEN_KEEPALIVE const double* page_run_points() { return last_run->points.data(); }
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_point_count() {
    return static_cast<std::int32_t>(last_run->points.size() / 2);
}
// x1, x2 of the pass before the last, then of the last.
EMSCRIPTEN_KEEPALIVE const double* page_run_last_two() { return last_run->last_two.data(); }

}  // extern "C"
