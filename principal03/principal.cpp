#include "principal03/principal.h"

#include "variaveis/variaveis.h"

int principal() {
    create_solver_arrays();
    return 0;
}
