#pragma once
// The fused multiply-add that the flag-reading shortcuts and the power filter are built on:
// an instruction set extension on x86-64 (functions using it are compiled for it with
// PRINCIPAL03_FUSED and entered only where fused_multiply_add_available()), part of every
// aarch64 processor.

#if defined(__x86_64__)
#define PRINCIPAL03_FUSED [[gnu::target("fma")]]
// Asked of the processor on first use, one cpuid leaf and xgetbv: the compiler's own
// feature check runs its whole table of cpuid leaves at every start of the program, each a
// trip to the hypervisor in a virtual machine.
inline bool fused_multiply_add_available() {
    static const bool available = [] {
        unsigned a, b, c, d;
        asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
        if (a < 1) return false;
        asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
        constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
        if ((c & (fma | osxsave | avx)) != (fma | osxsave | avx)) return false;
        // The system saves the SSE and AVX registers, which the fused operations' encoding
        // needs.
        unsigned low, high;
        asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (low & 6u) == 6u;
    }();
    return available;
}
// AVX2 as well, for the cases in lanes: cpuid leaf 7.
inline bool avx2_with_fused_multiply_add_available() {
    static const bool available = [] {
        if (!fused_multiply_add_available()) return false;
        unsigned a, b, c, d;
        asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
        if (a < 7) return false;
        asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
        return (b & (1u << 5)) != 0;
    }();
    return available;
}
#else
#define PRINCIPAL03_FUSED
inline bool avx2_with_fused_multiply_add_available() { return false; }
inline bool fused_multiply_add_available() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}
#endif
