#pragma once
// The pass of a single run with its five residual points (the iterate and the four points
// of the Jacobian) in lanes of the processor's vector unit, where that gives the core's own
// bits (lanes.cpp has the argument); newton_stage makes the pass on the exact path wherever
// it does not. Only the x87 core on x86-64 with AVX2 and fused multiply-add has it; on
// every other build and processor the first call below says no.

// Whether this thread's passes may be made in lanes: the shortcuts on, the processor and
// build have the lanes, the SSE unit is set as they need, and c1, c2, delta and the start
// in variaveis are finite. Asked once a run, before its first pass.
bool newton_passes_in_lanes_available();

// The pass at variaveis.x, as newton_pass<machine_arithmetic> makes it: true with x, fx,
// jac and dx as that pass would leave them; false, with nothing of the solver state
// changed, where the pass must be made on the exact path instead. Never fails a run.
bool newton_pass_in_lanes();
