/*
 * Defines the shared solver state and gives its arrays heap storage.
 */
#include "variaveis/variaveis.h"

#include <new>

#include "support/failure_report.h"

solver_state variaveis;

namespace {

double* new_array(int count) {
    // The trailing () zeroes the elements; nothrow yields null on exhaustion instead of throwing.
    double* storage = new (std::nothrow) double[count]();
    if (storage == nullptr) report_failure(6772, operation_kind::none, {});
    return storage;
}

}  // namespace

void create_solver_arrays() {
    variaveis.dx.e = new_array(2);
    variaveis.fx.e = new_array(2);
    // Flat storage: 2 * 2 = 4 entries.
    variaveis.jac.e = new_array(4);
    variaveis.x.e = new_array(2);
}
