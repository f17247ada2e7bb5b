#pragma once
// The solver state: the one record every stage of the program reads and writes.

#include <cstdint>

// Two doubles indexed 1 and 2.
struct vector2 {
    double* e = nullptr;
    double& operator()(int i) { return e[i - 1]; }
    double operator()(int i) const { return e[i - 1]; }
};

// 2x2 doubles indexed (row, column) from 1, stored column by column:
// (1,1), (2,1), (1,2), (2,2).
struct matrix2 {
    double* e = nullptr;
    double& operator()(int j, int i) { return e[(i - 1) * 2 + (j - 1)]; }
    double operator()(int j, int i) const { return e[(i - 1) * 2 + (j - 1)]; }
};

struct solver_state {
    double c1 = 0.0;
    double c2 = 0.0;
    vector2 x;
    std::int32_t niter = 0;
    double delta = 0.0;
    vector2 fx;
    matrix2 jac;
    vector2 dx;
    std::int32_t istat = 0;
};

// One record per thread: the program's one thread has the one record, and each thread of a
// process that runs many cases has its own.
extern thread_local constinit solver_state variaveis;

// Brings this thread's dx, fx, jac and x into existence, in that order, filled with +0.0.
// They are never released. Storage that cannot be obtained ends the run with the memory
// failure.
void create_solver_arrays();
