#include "support/os/signals.h"

// WebAssembly has no signals and no trapping floating-point unit: the software core reports
// its faults at the operation, so there is nothing to take over and nothing to deliver.
namespace os {

void take_over_signals() {}

void install_fp_fault_handler(void (*)(fp_fault)) {}

}  // namespace os
