#include "support/failure_report.h"

#include <cstdlib>

#include "support/os/os_layer.h"

namespace {

bool exit_started = false;

struct kind_text {
    std::string_view text;
    bool names_file;
};

kind_text text_of(operation_kind kind) {
    switch (kind) {
        case operation_kind::disconnect:
            return {": CLOSE(", true};
        case operation_kind::write:
            return {": WRITE(", true};
        case operation_kind::connect:
            return {": OPEN(", true};
        case operation_kind::read:
            return {": READ(", true};
        case operation_kind::arithmetic:
            return {": MATH\r\n- ", false};
        case operation_kind::none:
            break;
    }
    return {"\r\n- ", false};
}

// A short text built without the heap: arithmetic reports are made inside the
// floating-point fault handler.
struct short_text {
    char bytes[80];
    std::size_t size = 0;
    void append(std::string_view piece) {
        for (char c : piece)
            if (size < sizeof bytes) bytes[size++] = c;
    }
    std::string_view view() const { return {bytes, size}; }
};

short_text code_of(char letter, int number) {
    short_text code;
    code.append({&letter, 1});
    for (int scale = 1000; scale > 0; scale /= 10) {
        const char digit = char('0' + (number / scale) % 10);
        code.append({&digit, 1});
    }
    return code;
}

}  // namespace

#ifdef PRINCIPAL03_FUZZ_HARNESS
// Only in the data-reader fuzz target's build: the harness runs the data stage in its own
// process, and the end of a run returns to it (by an exception) instead of exiting.
[[noreturn]] void end_run_in_harness(int number, operation_kind kind);
#endif

std::string_view failure_message(int number) {
    switch (number) {
        case 6100:
            return "integer value out of range";
        case 6101:
            return "invalid character in integer value";
        case 6102:
            return "real value out of range";
        case 6103:
            return "invalid real value";
        case 6302:
            return "second base mark in integer value";
        case 6303:
            return "base of integer value outside 2 to 36";
        case 6412:
            return "file request rejected as invalid";
        case 6414:
            return "access to file denied";
        case 6415:
            return "file already exists";
        case 6416:
            return "file or path not found";
        case 6417:
            return "too many open files";
        case 6421:
            return "write to file refused";
        case 6422:
            return "disk full";
        case 6423:
            return "system error while writing file";
        case 6500:
            return "system error while reading file";
        case 6501:
            return "end of file encountered";
        case 6502:
            return "zero or empty repeat count";
        case 6503:
            return "second repeat count in value";
        case 6504:
            return "value in parentheses or quotes";
        case 6505:
            return "value longer than 259 characters";
        case 6772:
            return "not enough memory";
        default:
            return {};
    }
}

void set_exit_in_progress() { exit_started = true; }
bool exit_in_progress() { return exit_started; }

void report_failure(int number, operation_kind kind, std::string_view file_name,
                    std::string_view message) {
    const kind_text after = text_of(kind);
    const char letter = kind == operation_kind::arithmetic ? 'M' : 'F';
    // Each piece is its own unbuffered write, as the report has always been written.
    os::write_standard_error("\r\n");
    os::write_standard_error("run-time error ");
    os::write_standard_error(code_of(letter, number).view());
    os::write_standard_error(after.text);
    if (after.names_file) {
        os::write_standard_error(file_name);
        os::write_standard_error(message.empty() ? ")\r\n" : ")\r\n- ");
    }
    os::write_standard_error(message);
    os::write_standard_error("\r\n");
#ifdef PRINCIPAL03_FUZZ_HARNESS
    end_run_in_harness(number, kind);
#endif
    if (exit_started) throw closing_abandoned{};
    std::exit(1);
}

void report_failure(int number, operation_kind kind, std::string_view file_name) {
    report_failure(number, kind, file_name, failure_message(number));
}

void report_arithmetic_fault(fp_fault cause) {
    struct entry {
        int number;
        std::string_view word;
    };
    entry e{};
    switch (cause) {
        case fp_fault::invalid:
            e = {6101, "invalid"};
            break;
        case fp_fault::denormal:
            e = {6102, "denormal"};
            break;
        case fp_fault::divide_by_zero:
            e = {6103, "divide by zero"};
            break;
        case fp_fault::overflow:
            e = {6104, "overflow"};
            break;
        case fp_fault::underflow:
            e = {6105, "underflow"};
            break;
        case fp_fault::inexact:
            e = {6106, "inexact"};
            break;
        case fp_fault::stack:
            e = {6110, "stack overflow"};
            break;
    }
    short_text message;
    message.append("floating-point error: ");
    message.append(e.word);
    report_failure(e.number, operation_kind::arithmetic, {}, message.view());
}

void report_arithmetic_fault(math_error error, std::string_view routine_name) {
    struct entry {
        int number;
        std::string_view word;
    };
    entry e{};
    switch (error) {
        case math_error::domain:
            e = {6201, "DOMAIN"};
            break;
        case math_error::singularity:
            e = {6202, "SING"};
            break;
        case math_error::overflow:
            e = {6203, "OVERFLOW"};
            break;
        case math_error::total_loss:
            e = {6205, "TLOSS"};
            break;
        case math_error::underflow:
        case math_error::partial_loss:
            return;
    }
    short_text message;
    message.append(routine_name);
    message.append(": ");
    message.append(e.word);
    message.append(" error");
    report_failure(e.number, operation_kind::arithmetic, {}, message.view());
}
