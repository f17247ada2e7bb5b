#pragma once
// The Newton stage: residuals, finite-difference Jacobian, correction solve, the
// iteration loop and the lines of the result file.

#include <cstdint>

#include "variaveis/variaveis.h"

// The two residuals at `point`, into `result` (element 1 first, then element 2).
void funcoes(const vector2& point, vector2& result);
// Fills jac with the central-difference derivatives of the residuals at x.
void jacobiana();
// dx from jac . dx = -fx by 50 Gauss-Seidel sweeps started from zero.
void gauss_seidel();
// Connects saida.txt, writes the header, runs niter passes with one line each, and
// disconnects it.
void processamento();

void write_header_line();
void write_result_line(std::int32_t it, double x1, double x2);
