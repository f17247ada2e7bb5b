#pragma once
// Delivery of trapped floating-point faults.

#include "support/failure_report.h"

namespace os {

// Installs a handler for the processor's floating-point faults (a signal on POSIX, a
// structured exception on Windows). For a trapped invalid operation, division by zero,
// overflow (or another floating-point cause) it resets the unit and calls `on_fault`, which
// must not return. Integer arithmetic faults and every other exception keep the system's
// default handling.
void install_fp_fault_handler(void (*on_fault)(fp_fault));

}  // namespace os
