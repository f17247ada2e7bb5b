#pragma once
// Every failure the program can report, each under one name: its letter, its number, the
// operation kind its report carries and its message. No other unit writes a failure number;
// the layers that detect a failure name it, and the reporter looks it up here. The same
// digits can stand for two failures (F6101, a character no integer may hold; M6101, an
// invalid operation), which are two names here.

#include <cstddef>
#include <string_view>

// The operation that failed; decides the text after the failure number and whether a file
// name follows it.
enum class operation_kind { disconnect, write, connect, read, arithmetic, none };

enum class failure : unsigned char {
    none,
    // Connecting a file.
    connect_rejected,
    connect_denied,
    connect_file_appeared,
    connect_not_found,
    connect_too_many_files,
    // Writing held-back output, or cutting off old contents (write or disconnect kind).
    write_refused,
    disk_full,
    write_error,
    // Reading and converting the data.
    read_error,
    end_of_file,
    integer_out_of_range,
    integer_bad_character,
    real_out_of_range,
    real_not_a_number,
    second_base_mark,
    base_out_of_range,
    zero_repeat_count,
    second_repeat_count,
    enclosed_value,
    value_too_long,
    // Memory.
    not_enough_memory,
    // Trapped faults of the floating-point unit. Those marked "no run" are never met: the
    // unit traps only invalid operation, division by zero and overflow, and the core never
    // holds more values than the unit has registers. They stay, with their reports, so that
    // every fault the unit can name has one.
    fp_invalid,
    fp_denormal,  // no run
    fp_divide_by_zero,
    fp_overflow,
    fp_underflow,       // no run
    fp_inexact,         // no run
    fp_stack_overflow,  // no run
    // Errors a math routine hands over; the message is the routine's display name, ": ",
    // the word below and " error". The one math routine, the power term, hands over only
    // overflow and underflow: those marked "no run" stay so that every error type a math
    // routine can name has its report.
    math_domain,       // no run
    math_singularity,  // no run
    math_overflow,
    math_underflow,
    math_total_loss,    // no run
    math_partial_loss,  // no run
};

struct failure_entry {
    failure name;
    char letter;  // 'F' for file, data and memory failures, 'M' for arithmetic ones
    int number;
    // The kind every report of it carries; for the write failures, the kind of a write
    // during the run (one met while the file is closed carries the disconnect kind).
    operation_kind kind;
    // The fixed message, or for a math routine's error the word of its error type.
    std::string_view message;
    // A math routine's underflow and partial loss leave the routine's result standing:
    // they are named so that the routine can hand them over, and never reported.
    bool reported = true;
};

inline constexpr failure_entry failure_catalogue[] = {
    {failure::connect_rejected, 'F', 6412, operation_kind::connect,
     "file request rejected as invalid"},
    {failure::connect_denied, 'F', 6414, operation_kind::connect, "access to file denied"},
    {failure::connect_file_appeared, 'F', 6415, operation_kind::connect, "file already exists"},
    {failure::connect_not_found, 'F', 6416, operation_kind::connect, "file or path not found"},
    {failure::connect_too_many_files, 'F', 6417, operation_kind::connect, "too many open files"},
    {failure::write_refused, 'F', 6421, operation_kind::write, "write to file refused"},
    {failure::disk_full, 'F', 6422, operation_kind::write, "disk full"},
    {failure::write_error, 'F', 6423, operation_kind::write, "system error while writing file"},
    {failure::read_error, 'F', 6500, operation_kind::read, "system error while reading file"},
    {failure::end_of_file, 'F', 6501, operation_kind::read, "end of file encountered"},
    {failure::integer_out_of_range, 'F', 6100, operation_kind::read, "integer value out of range"},
    {failure::integer_bad_character, 'F', 6101, operation_kind::read,
     "invalid character in integer value"},
    {failure::real_out_of_range, 'F', 6102, operation_kind::read, "real value out of range"},
    {failure::real_not_a_number, 'F', 6103, operation_kind::read, "invalid real value"},
    {failure::second_base_mark, 'F', 6302, operation_kind::read,
     "second base mark in integer value"},
    {failure::base_out_of_range, 'F', 6303, operation_kind::read,
     "base of integer value outside 2 to 36"},
    {failure::zero_repeat_count, 'F', 6502, operation_kind::read, "zero or empty repeat count"},
    {failure::second_repeat_count, 'F', 6503, operation_kind::read, "second repeat count in value"},
    {failure::enclosed_value, 'F', 6504, operation_kind::read, "value in parentheses or quotes"},
    {failure::value_too_long, 'F', 6505, operation_kind::read, "value longer than 259 characters"},
    {failure::not_enough_memory, 'F', 6772, operation_kind::none, "not enough memory"},
    {failure::fp_invalid, 'M', 6101, operation_kind::arithmetic, "floating-point error: invalid"},
    {failure::fp_denormal, 'M', 6102, operation_kind::arithmetic,
     "floating-point error: denormal"},
    {failure::fp_divide_by_zero, 'M', 6103, operation_kind::arithmetic,
     "floating-point error: divide by zero"},
    {failure::fp_overflow, 'M', 6104, operation_kind::arithmetic, "floating-point error: overflow"},
    {failure::fp_underflow, 'M', 6105, operation_kind::arithmetic,
     "floating-point error: underflow"},
    {failure::fp_inexact, 'M', 6106, operation_kind::arithmetic, "floating-point error: inexact"},
    {failure::fp_stack_overflow, 'M', 6110, operation_kind::arithmetic,
     "floating-point error: stack overflow"},
    {failure::math_domain, 'M', 6201, operation_kind::arithmetic, "DOMAIN"},
    {failure::math_singularity, 'M', 6202, operation_kind::arithmetic, "SING"},
    {failure::math_overflow, 'M', 6203, operation_kind::arithmetic, "OVERFLOW"},
    {failure::math_underflow, 'M', 6204, operation_kind::arithmetic, "UNDERFLOW", false},
    {failure::math_total_loss, 'M', 6205, operation_kind::arithmetic, "TLOSS"},
    {failure::math_partial_loss, 'M', 6206, operation_kind::arithmetic, "PLOSS", false},
};

// The entry of a failure other than failure::none.
constexpr const failure_entry& entry_of(failure name) {
    for (const failure_entry& entry : failure_catalogue)
        if (entry.name == name) return entry;
    return failure_catalogue[0];  // not reached: every name but none has its entry
}

// The number a report of the failure carries; 0 for none.
constexpr int number_of(failure name) {
    return name == failure::none ? 0 : entry_of(name).number;
}

// Every name but none has exactly one entry.
static_assert([] {
    for (auto n = static_cast<std::size_t>(failure::connect_rejected);
         n <= static_cast<std::size_t>(failure::math_partial_loss); ++n) {
        int entries = 0;
        for (const failure_entry& entry : failure_catalogue)
            if (static_cast<std::size_t>(entry.name) == n) ++entries;
        if (entries != 1) return false;
    }
    return true;
}());
