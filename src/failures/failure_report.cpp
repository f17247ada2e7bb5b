#include "failures/failure_report.h"

#include <cstdlib>

#include "os/standard_streams.h"

namespace {

bool exit_started = false;
thread_local constinit end_of_run_hook this_thread_hook = nullptr;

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

// The math error's message: the routine's display name, ": ", the word and " error".
short_text math_message(const failure_entry& entry, std::string_view routine_name) {
    short_text message;
    message.append(routine_name);
    message.append(": ");
    message.append(entry.message);
    message.append(" error");
    return message;
}

[[noreturn]] void end_run(const failure_outcome& outcome) {
    if (this_thread_hook != nullptr) this_thread_hook(outcome);
    end_program_run(outcome);
}

}  // namespace

namespace {

// The report's pieces in order, each handed to `put`.
template <class Put>
void report_pieces(const failure_outcome& outcome, Put put) {
    const failure_entry& entry = entry_of(outcome.name);
    const short_text math = math_message(entry, outcome.routine_name);
    const std::string_view message = outcome.routine_name.empty() ? entry.message : math.view();
    const kind_text after = text_of(outcome.kind);
    put("\r\n");
    put("run-time error ");
    put(code_of(entry).view());
    put(after.text);
    if (after.names_file) {
        put(outcome.file_name);
        put(message.empty() ? ")\r\n" : ")\r\n- ");
    }
    put(message);
    put("\r\n");
}

}  // namespace

void write_failure_report(const failure_outcome& outcome) {
    // Each piece is its own unbuffered write: nothing is held in a buffer that a failing
    // exit could lose, and what reaches the stream before a write fails stays there.
    report_pieces(outcome, [](std::string_view piece) { os::write_standard_error(piece); });
}

std::size_t failure_report_text(const failure_outcome& outcome, char* out, std::size_t capacity) {
    std::size_t size = 0;
    report_pieces(outcome, [&](std::string_view piece) {
        for (char c : piece) {
            if (size < capacity) out[size] = c;
            ++size;
        }
    });
    return size;
}

void end_program_run(const failure_outcome& outcome) {
    write_failure_report(outcome);
    if (exit_started) throw closing_abandoned{};
    std::exit(1);
}

void set_end_of_run_hook(end_of_run_hook hook) { this_thread_hook = hook; }
end_of_run_hook current_end_of_run_hook() { return this_thread_hook; }

void set_exit_in_progress() { exit_started = true; }
bool exit_in_progress() { return exit_started; }

void report_failure(failure name, operation_kind kind, std::string_view file_name) {
    end_run({name, kind, file_name, {}});
}

void report_failure(failure name) {
    end_run({name, entry_of(name).kind, {}, {}});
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
    if (!entry_of(error).reported) return;
    end_run({error, operation_kind::arithmetic, {}, routine_name});
}
