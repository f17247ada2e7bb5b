#include "support/failure_report.h"

#include <cstdlib>

#include "support/os/os_layer.h"

#ifdef PRINCIPAL03_FUZZ_HARNESS
// Only in the data-reader fuzz target's build: the harness runs the data stage in its own
// process, and the end of a run returns to it (by an exception) instead of exiting.
[[noreturn]] void end_run_in_harness(int number, operation_kind kind);
#endif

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

short_text code_of(const failure_entry& entry) {
    short_text code;
    code.append({&entry.letter, 1});
    for (int scale = 1000; scale > 0; scale /= 10) {
        const char digit = char('0' + (entry.number / scale) % 10);
        code.append({&digit, 1});
    }
    return code;
}

[[noreturn]] void report(const failure_entry& entry, operation_kind kind,
                         std::string_view file_name, std::string_view message) {
    const kind_text after = text_of(kind);
    // Each piece is its own unbuffered write: nothing is held in a buffer that a failing
    // exit could lose, and what reaches the stream before a write fails stays there.
    os::write_standard_error("\r\n");
    os::write_standard_error("run-time error ");
    os::write_standard_error(code_of(entry).view());
    os::write_standard_error(after.text);
    if (after.names_file) {
        os::write_standard_error(file_name);
        os::write_standard_error(message.empty() ? ")\r\n" : ")\r\n- ");
    }
    os::write_standard_error(message);
    os::write_standard_error("\r\n");
#ifdef PRINCIPAL03_FUZZ_HARNESS
    end_run_in_harness(entry.number, kind);
#endif
    if (exit_started) throw closing_abandoned{};
    std::exit(1);
}

}  // namespace

void set_exit_in_progress() { exit_started = true; }
bool exit_in_progress() { return exit_started; }

void report_failure(failure name, operation_kind kind, std::string_view file_name) {
    const failure_entry& entry = entry_of(name);
    report(entry, kind, file_name, entry.message);
}

void report_failure(failure name) {
    const failure_entry& entry = entry_of(name);
    report(entry, entry.kind, {}, entry.message);
}

void report_arithmetic_fault(fp_fault cause) {
    switch (cause) {
        case fp_fault::invalid:
            report_failure(failure::fp_invalid);
        case fp_fault::denormal:
            report_failure(failure::fp_denormal);
        case fp_fault::divide_by_zero:
            report_failure(failure::fp_divide_by_zero);
        case fp_fault::overflow:
            report_failure(failure::fp_overflow);
        case fp_fault::underflow:
            report_failure(failure::fp_underflow);
        case fp_fault::inexact:
            report_failure(failure::fp_inexact);
        case fp_fault::stack:
            break;
    }
    report_failure(failure::fp_stack_overflow);
}

void report_arithmetic_fault(failure error, std::string_view routine_name) {
    const failure_entry& entry = entry_of(error);
    if (!entry.reported) return;
    short_text message;
    message.append(routine_name);
    message.append(": ");
    message.append(entry.message);
    message.append(" error");
    report(entry, operation_kind::arithmetic, {}, message.view());
}
