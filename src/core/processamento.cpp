/*
 * Runs the Newton passes into saida.txt and defines the shortcut state.
 */
#include "core/processamento.h"

#include "core/result_file.h"
#include "numbers/machine_arithmetic.h"

#ifndef PRINCIPAL03_SHORTCUTS
#define PRINCIPAL03_SHORTCUTS 1
#endif

// When false, newton_stage computes every pass, replaying no cycle.
bool core_shortcuts = PRINCIPAL03_SHORTCUTS != 0;
thread_local constinit shortcut_tally core_shortcut_tally;

void processamento() { newton_stage<machine_arithmetic>(saida_file()); }
