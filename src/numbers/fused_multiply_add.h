#pragma once
// The fused multiply-add that the flag-reading shortcuts and the power filter are built on:
// an instruction set extension on x86-64 (functions using it are compiled for it with
// PRINCIPAL03_FUSED and entered only where fused_multiply_add_available()), part of every
// aarch64 processor.

#if defined(__x86_64__)
#define PRINCIPAL03_FUSED [[gnu::target("fma")]]
inline bool fused_multiply_add_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return available;
}
#else
#define PRINCIPAL03_FUSED
inline bool fused_multiply_add_available() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}
#endif
