/*
 * Lends SIGFPE to the program and returns it to the caller: the action belongs to the whole
 * process, the blocking to the calling thread, so each is saved and given back separately.
 */
#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "os/caller_faults.h"

namespace os {

static_assert(sizeof(struct sigaction) <= sizeof(caller_fault_handling::action));

void take_fault_action(caller_fault_handling& saved, void (*on_fault)(fp_fault)) {
    struct sigaction old {};
    saved.action_saved = sigaction(SIGFPE, nullptr, &old) == 0;
    std::memcpy(saved.action, &old, sizeof old);
    install_fp_fault_handler(on_fault);
}

void give_back_fault_action(const caller_fault_handling& saved) {
    if (!saved.action_saved) return;
    struct sigaction old {};
    std::memcpy(&old, saved.action, sizeof old);
    sigaction(SIGFPE, &old, nullptr);
}

// Call this before take_fault_action: install_fp_fault_handler unblocks SIGFPE as well, and a mask
// read after it would no longer show the caller's blocking.
void take_fault_delivery(caller_fault_handling& saved) {
    sigset_t fault_signal, mask;
    sigemptyset(&fault_signal);
    sigaddset(&fault_signal, SIGFPE);
    pthread_sigmask(SIG_UNBLOCK, &fault_signal, &mask);
    saved.was_blocked = sigismember(&mask, SIGFPE) == 1;
}

void give_back_fault_delivery(const caller_fault_handling& saved) {
    if (!saved.was_blocked) return;
    sigset_t fault_signal;
    sigemptyset(&fault_signal);
    sigaddset(&fault_signal, SIGFPE);
    pthread_sigmask(SIG_BLOCK, &fault_signal, nullptr);
}

}  // namespace os
