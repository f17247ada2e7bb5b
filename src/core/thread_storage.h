#pragma once
// Large working storage of one kind, one block per thread. The first thread to ask gets
// static storage, so that the program, which has one thread, keeps it in its image and
// touches only the pages it uses, and nothing is allocated; every other thread gets a block
// from the allocator, released when the thread ends. A block that cannot be obtained ends
// the run with the memory failure.

#include <atomic>
#include <memory>
#include <new>

#include "failures/failure_report.h"

template <class T>
T& this_thread_storage() {
    static T first;
    static std::atomic<bool> first_taken{false};
    thread_local T* mine = nullptr;
    thread_local std::unique_ptr<T> owned;
    if (mine == nullptr) {
        if (!first_taken.exchange(true)) {
            mine = &first;
        } else {
            owned.reset(new (std::nothrow) T);
            if (!owned) report_failure(failure::not_enough_memory);
            mine = owned.get();
        }
    }
    return *mine;
}
