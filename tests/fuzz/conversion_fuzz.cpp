// The reader's conversions against independent oracles: the input bytes are one value
// text (at most 259 bytes, the most a value can hold). convert_real is checked against
// the longest valid beginning of the text, rounded exactly with GMP; convert_integer
// against a plain rendering of the integer rules, byte by byte.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/value_oracles.h"
#include "numbers/number_conversion.h"

using namespace fuzz_oracles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > longest_value_text) return -1;  // not a value text: keep it out of the corpus
    static oracles::conversion_oracle oracle;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const expected_real want_real = real_oracle(oracle, text);
    const real_conversion got_real = convert_real(text);
    const std::uint64_t got_bits = std::bit_cast<std::uint64_t>(got_real.value);
    if (number_of(got_real.error) != want_real.failure ||
        (want_real.failure == 0 && got_bits != want_real.bits)) {
        std::fprintf(stderr,
                     "convert_real(\"%s\"): expected failure %d bits 0x%016llx, got failure %d "
                     "bits 0x%016llx\n",
                     escaped(text).c_str(), want_real.failure,
                     static_cast<unsigned long long>(want_real.bits), number_of(got_real.error),
                     static_cast<unsigned long long>(got_bits));
        std::abort();
    }

    const expected_integer want_integer = integer_oracle(text);
    const integer_conversion got_integer = convert_integer(text);
    if (number_of(got_integer.error) != want_integer.failure ||
        (want_integer.failure == 0 && got_integer.value != want_integer.value)) {
        std::fprintf(
            stderr,
            "convert_integer(\"%s\"): expected failure %d value %d, got failure %d value %d\n",
            escaped(text).c_str(), want_integer.failure, want_integer.value, number_of(got_integer.error),
            got_integer.value);
        std::abort();
    }
    return 0;
}
