#include <cstdlib>

#include "os/signal_take_over.h"
#include "os/signals.h"
#include "os/stop_requests.h"

// WebAssembly has no signals and no trapping floating-point unit: the software core reports
// its faults at the operation, so there is nothing to take over and nothing to deliver.
namespace os {

void take_over_signals() {}

void install_fp_fault_handler(void (*)(fp_fault)) {}

// Nothing can ask the run to stop: it runs to its end.
int stop_signal() { return 0; }

void end_by_signal(int signal_number) { std::_Exit(128 + signal_number); }

}  // namespace os
