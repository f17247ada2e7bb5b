#include "core/variaveis.h"

#include <cstdlib>

#include "failures/failure_report.h"

thread_local constinit solver_state variaveis;

namespace {

// Straight from the allocator: a failure must reach the report without anything else
// being allocated on the way (a failed operator new would allocate its exception).
double* new_array(std::size_t count) {
    auto* storage = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (storage == nullptr) report_failure(failure::not_enough_memory);
    return storage;
}

}  // namespace

void create_solver_arrays() {
    variaveis.dx.e = new_array(2);
    variaveis.fx.e = new_array(2);
    variaveis.jac.e = new_array(4);
    variaveis.x.e = new_array(2);
}
