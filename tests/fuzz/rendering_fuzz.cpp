// The result-file number fields against independent oracles: the first 8 input bytes are
// a double's bit pattern (rendered and taken apart into its decimal digits), the next 4
// an integer for the 5-byte field (the low half of the pattern when the input is short).

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "numbers/oracles/rendering_oracle.h"
#include "numbers/number_rendering.h"

namespace {

// Builds the value byte by byte, so the result does not depend on the host's byte order: bytes 01
// 02 give 0x0201. A size of 0 gives 0, and size must not exceed 8, since a shift by 64 or more is
// undefined.
std::uint64_t little_endian(const std::uint8_t* data, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{data[i]} << (8 * i);
    return value;
}

// The integer field as the C library writes it: right-aligned in 5, asterisks when wider.
std::string integer_field_oracle(std::int32_t value) {
    char text[16];
    // snprintf returns the full length even past the field width: 12345 gives 5 and is kept,
    // -12345 gives 6 and becomes asterisks. The longest value, -2147483648, takes 11 characters
    // and fits the buffer.
    const int length = std::snprintf(text, sizeof text, "%5d", value);
    return length > 5 ? std::string(5, '*') : std::string(text, static_cast<std::size_t>(length));
}

// Aborting makes the fuzzer count the input as a crash; the bit pattern is printed so the case can
// be reproduced exactly.
[[noreturn]] void mismatch(const char* what, std::uint64_t input, const std::string& expected,
                           const std::string& actual) {
    std::fprintf(stderr, "%s mismatch for 0x%016llx\n  expected [%s]\n  actual   [%s]\n", what,
                 static_cast<unsigned long long>(input), expected.c_str(), actual.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so it is built on the first input and reused for the later ones.
    static const oracles::rendering_oracle oracle;

    // With fewer than 8 bytes the missing high bytes count as zero.
    const std::uint64_t bits = little_endian(data, size < 8 ? size : 8);
    const double value = std::bit_cast<double>(bits);
    std::string digits;
    int exponent = 0;
    // Also fills digits and exponent, which the decimal_digits checks below compare against.
    const std::string expected = oracle.field(bits, digits, exponent);
    const auto field = render_scientific_field(value);
    const std::string actual(field.begin(), field.end());
    if (actual != expected) mismatch("render_scientific_field", bits, expected, actual);

    const decimal_intermediate d = decimal_digits(value);
    // An exponent field of all ones marks an infinity or a NaN.
    const bool finite = ((bits >> 52) & 0x7FF) != 0x7FF;
    if (d.finite != finite)
        mismatch("decimal_digits finite flag", bits, finite ? "1" : "0", d.finite ? "1" : "0");
    if (finite) {
        const std::string got = std::string(d.digits, static_cast<std::size_t>(d.digit_count)) +
                                " p " + std::to_string(d.decimal_exponent) +
                                (d.negative ? " -" : " +");
        // Negative zero is expected without its sign: 0x8000000000000000 must come back as
        // positive.
        const bool negative = (bits >> 63) != 0 && digits != "0";
        const std::string want =
            digits + " p " + std::to_string(exponent) + (negative ? " -" : " +");
        if (got != want) mismatch("decimal_digits", bits, want, got);
    } else if (d.fixed_text != digits || d.negative != ((bits >> 63) != 0)) {
        // For infinities and NaNs digits holds the fixed text, and the sign bit must be reported
        // as it stands.
        mismatch("decimal_digits fixed text", bits, digits, std::string(d.fixed_text));
    }

    // The unsigned value keeps its bits when converted: 0xFFFFFFFF becomes -1.
    const auto integer = static_cast<std::int32_t>(
        size >= 12 ? static_cast<std::uint32_t>(little_endian(data + 8, 4))
                   : static_cast<std::uint32_t>(bits));
    const auto integer_field = render_integer_field(integer);
    const std::string integer_actual(integer_field.begin(), integer_field.end());
    const std::string integer_expected = integer_field_oracle(integer);
    if (integer_actual != integer_expected)
        mismatch("render_integer_field", static_cast<std::uint32_t>(integer), integer_expected,
                 integer_actual);
    return 0;
}
