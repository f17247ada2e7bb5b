#pragma once
// The SSE unit's exception flags, which the shortcuts in double arithmetic read to learn
// whether every result stayed zero or within the normal double range.

#if defined(__x86_64__)

// Invalid operation, zero divide, overflow and underflow.
inline constexpr unsigned out_of_range_flags = 0x1D;

inline unsigned sse_status() {
    unsigned csr;
    asm volatile("stmxcsr %0" : "=m"(csr)::"memory");
    return csr;
}

inline void clear_out_of_range_flags(unsigned csr) {
    csr &= ~out_of_range_flags;
    asm volatile("ldmxcsr %0" ::"m"(csr) : "memory");
}

#endif
