#pragma once
// A library call takes over the handling of floating-point faults for its length and gives
// the caller's back afterwards: the action the process had for them and whether this
// thread had their delivery blocked.

#include <cstddef>

#include "os/signals.h"

namespace os {

struct caller_fault_handling {
    // The platform's record of the action, in place (a struct sigaction on POSIX, the
    // handler's registration on Windows).
    alignas(16) unsigned char action[256];
    bool action_saved = false;
    bool was_blocked = false;
};

// The process's action for floating-point faults as it stands, for the first of the calls
// in progress to keep; installs the program's handler with `on_fault`
// (install_fp_fault_handler).
void take_fault_action(caller_fault_handling& saved, void (*on_fault)(fp_fault));
// Puts back the action taken by take_fault_action, once the last call in progress ends.
void give_back_fault_action(const caller_fault_handling& saved);

// Whether this thread has the delivery of floating-point faults blocked; unblocks it.
void take_fault_delivery(caller_fault_handling& saved);
// Blocks it again when it was.
void give_back_fault_delivery(const caller_fault_handling& saved);

}  // namespace os
