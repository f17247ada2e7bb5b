/*
 * Lays a failure outcome out as an ordered list of string views. The constructor does all the
 * forming; size and copy_to only walk that list, so they agree on the length. The code and math
 * message must be complete before they are added, since a view fixes its length when taken.
 */
#include "failures/failure_text.h"

#include <algorithm>

namespace {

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

}  // namespace

failure_text::failure_text(const failure_outcome& outcome) {
    const failure_entry& entry = entry_of(outcome.name);
    code_.append({&entry.letter, 1});
    // Gives four digits with leading zeros, so 103 becomes 0103; digits above the thousands are
    // dropped.
    for (int scale = 1000; scale > 0; scale /= 10) {
        const char digit = char('0' + (entry.number / scale) % 10);
        code_.append({&digit, 1});
    }
    // A math error's message: the routine's display name, ": ", the word and " error".
    math_message_.append(outcome.routine_name);
    math_message_.append(": ");
    math_message_.append(entry.message);
    math_message_.append(" error");
    const std::string_view message =
        outcome.routine_name.empty() ? entry.message : math_message_.view();
    const kind_text after = text_of(outcome.kind);

    // A report that names a file adds eight pieces, exactly filling pieces_; add checks no bound,
    // so a ninth needs a larger array.
    add("\r\n");
    add("run-time error ");
    add(code_.view());
    add(after.text);
    if (after.names_file) {
        add(outcome.file_name);
        add(message.empty() ? ")\r\n" : ")\r\n- ");
    }
    add(message);
    add("\r\n");
}

std::size_t failure_text::size() const {
    std::size_t total = 0;
    for (const std::string_view piece : pieces()) total += piece.size();
    return total;
}

std::size_t failure_text::copy_to(std::span<char> buffer) const {
    std::size_t at = 0;
    for (const std::string_view piece : pieces()) {
        // Once the buffer is full this is 0, so at never passes buffer.size() and the subtraction
        // cannot wrap.
        const std::size_t count = std::min(piece.size(), buffer.size() - at);
        std::copy_n(piece.data(), count, buffer.data() + at);
        at += count;
    }
    return size();
}
