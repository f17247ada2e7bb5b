// The engine's coverage counters of this executable, for a forked child to hand back.
// Built without coverage instrumentation: an instrumented file that names these
// section bounds itself would hide them from the engine.

#include <cstdint>
#include <span>

extern "C" {
extern std::uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern std::uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
}

std::span<std::uint8_t> coverage_counters() {
    if (__start___sancov_cntrs == nullptr) return {};
    return {__start___sancov_cntrs, __stop___sancov_cntrs};
}
