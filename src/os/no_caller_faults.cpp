// Where faults reach the program through a handler that is added, not swapped (a vectored
// exception handler on Windows), or not at all (WebAssembly): the program's handler is
// installed once and stays, and passes every exception of the caller's own on unhandled;
// there is no blocking to give back.

#include "os/caller_faults.h"

namespace os {

namespace {
bool installed = false;
}  // namespace

void take_fault_action(caller_fault_handling& saved, void (*on_fault)(fp_fault)) {
    saved.action_saved = false;
    if (installed) return;
    install_fp_fault_handler(on_fault);
    installed = true;
}
void give_back_fault_action(const caller_fault_handling&) {}
void take_fault_delivery(caller_fault_handling& saved) { saved.was_blocked = false; }
void give_back_fault_delivery(const caller_fault_handling&) {}

}  // namespace os
