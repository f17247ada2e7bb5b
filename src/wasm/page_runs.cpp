// The runs the page's plot and map make as functions, many in one module, through the
// library: the six values in, the iterates, how the run ended, its repeat and its verdict
// out. The Run button does not come here: it starts the whole program (main) in a fresh
// module instance, which reads dados.txt and writes saida.txt exactly as the program does.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "library/principal03.h"

namespace {

// The iterates of the first `kept` passes, and the last two of all.
struct kept_iterates {
    std::size_t kept = 0;
    std::vector<double> points;        // x1, x2 of each kept pass
    std::array<double, 4> last_two{};  // x1, x2 of the pass before the last, then of the last
};

kept_iterates last_run;
p03_result last_result;

void keep(void* context, std::int32_t, double x1, double x2) {
    auto* k = static_cast<kept_iterates*>(context);
    if (k->points.size() / 2 < k->kept) {
        k->points.push_back(x1);
        k->points.push_back(x2);
    }
    k->last_two = {k->last_two[2], k->last_two[3], x1, x2};
}

}  // namespace

extern "C" {

// Runs the values, keeping the iterates of the first `kept` passes. Returns the number of
// passes whose lines were completed.
EMSCRIPTEN_KEEPALIVE double page_run(double c1, double c2, double x1, double x2,
                                     std::int32_t niter, double delta, std::int32_t kept) {
    last_run = {};
    last_run.kept = static_cast<std::size_t>(std::max(kept, 0));
    const p03_values values{c1, c2, x1, x2, niter, delta};
    p03_sink sink{};
    sink.context = &last_run;
    sink.iterate = keep;
    p03_run(&values, &sink, &last_result);
    return static_cast<double>(last_result.lines);
}

// The last run's report code ("M6103"), empty for a complete run.
EMSCRIPTEN_KEEPALIVE const char* page_run_code() { return last_result.outcome.code; }
// Its verdict ("root", "cycle", "running", "failed") and repeat (iteration and length, 0
// when the last lines do not repeat).
EMSCRIPTEN_KEEPALIVE const char* page_run_verdict() { return p03_verdict_word(last_result.verdict); }
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_repeat_from() { return last_result.repeat_from; }
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_repeat_length() { return last_result.repeat_length; }

// The kept iterates (x1, x2 of each pass) and their count.
EMSCRIPTEN_KEEPALIVE const double* page_run_points() { return last_run.points.data(); }
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_point_count() {
    return static_cast<std::int32_t>(last_run.points.size() / 2);
}
// x1, x2 of the pass before the last, then of the last.
EMSCRIPTEN_KEEPALIVE const double* page_run_last_two() { return last_run.last_two.data(); }

}  // extern "C"
