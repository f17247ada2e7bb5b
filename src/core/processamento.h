#pragma once
// The Newton stage: residuals, finite-difference Jacobian, correction solve and the loop
// of the passes, each a template over the core's arithmetic (core/newton_stage.h),
// and the program's stage over the machine arithmetic and saida.txt.

#include "core/newton_stage.h"

// Opens the result file, runs niter passes handing each iterate to it, and closes it.
void processamento();
