#pragma once
// The two-line report of a failure as text: a blank line, then "run-time error", the
// failure's letter and number and its operation (with the file it names), then the message.
// Formed without the heap, in the caller's own object, since a report may be made inside the
// handler of a trapped floating-point fault.

#include <cstddef>
#include <span>
#include <string_view>

#include "failures/failure_report.h"

namespace failure_text_detail {

// A short text held in place, cut at its capacity.
struct short_text {
    char bytes[80];
    std::size_t size = 0;
    void append(std::string_view piece) {
        for (char c : piece)
            if (size < sizeof bytes) bytes[size++] = c;
    }
    std::string_view view() const { return {bytes, size}; }
};

}  // namespace failure_text_detail

// The report of one outcome, as the pieces it is made of in order. The pieces point into
// this object, the catalogue and the outcome's file name, which must outlive it; so it is
// neither copied nor moved.
class failure_text {
  public:
    explicit failure_text(const failure_outcome& outcome);
    failure_text(const failure_text&) = delete;
    failure_text& operator=(const failure_text&) = delete;

    // The pieces in order, some of them possibly empty: the program writes each as its own
    // write, so that what reaches the stream before a write fails stays there.
    std::span<const std::string_view> pieces() const { return {pieces_, count_}; }
    // The whole report's length in bytes.
    std::size_t size() const;
    // Copies the report into `buffer`, as much of it as fits from its start, and returns the
    // whole report's length: the report is all there when that is at most buffer.size().
    std::size_t copy_to(std::span<char> buffer) const;

  private:
    void add(std::string_view piece) { pieces_[count_++] = piece; }

    failure_text_detail::short_text code_;
    failure_text_detail::short_text math_message_;
    std::string_view pieces_[8];
    std::size_t count_ = 0;
};
