#include "core/result_lines.h"

#include <algorithm>
#include <string_view>

#include "core/newton_stage.h"
#include "core/thread_storage.h"
#include "numbers/number_rendering.h"

namespace {

// One record being built from column 1, then handed on with its CR LF.
class record {
  public:
    void text(std::string_view bytes) {
        for (char c : bytes) bytes_[size_++] = c;
    }
    // Blanks until the next byte lands in `column` (counted from 1).
    void tab_to(int column) {
        while (size_ < column - 1) bytes_[size_++] = ' ';
    }
    void end() { text("\r\n"); }
    std::string_view bytes() const { return {bytes_, static_cast<std::size_t>(size_)}; }

  private:
    char bytes_[80];
    int size_ = 0;
};

std::string_view as_text(const auto& field) { return {field.data(), field.size()}; }

record result_line(const std::array<char, 5>& number, const std::array<char, 25>& x1,
                   const std::array<char, 25>& x2) {
    record line;
    line.text(as_text(number));
    line.tab_to(10);
    line.text(as_text(x1));
    line.tab_to(40);
    line.text(as_text(x2));
    line.end();
    return line;
}

// From this pass on the number field is "*****", so the lines of a cycle repeat exactly.
constexpr std::int32_t first_starred_number = 100000;

// The cycle replay's lines, formed once per position and then copied: off the stack, one
// set per thread.
struct replay_lines {
    std::array<char, longest_replayed_cycle * result_line_size> positions, run;
};

}  // namespace

void result_bytes::header() {
    record line;
    line.text("itera\xE7\xE3o");
    line.tab_to(20);
    line.text("X(1)");
    line.tab_to(50);
    line.text("X(2)");
    line.end();
    put(line.bytes());
}

void result_bytes::line(std::int32_t it, double x1, double x2) {
    put(result_line(render_integer_field(it), render_scientific_field(x1),
                    render_scientific_field(x2))
            .bytes());
}

void result_bytes::cycle_lines(std::int32_t first, std::int32_t last,
                               std::span<const std::array<double, 2>> cycle) {
    if (first > last) return;
    // Each position's line is formed once with a placeholder number; the number field is
    // the only part that changes from one round to the next.
    replay_lines& storage = this_thread_storage<replay_lines>();
    std::array<char, longest_replayed_cycle * result_line_size>& lines = storage.positions;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        const record line =
            result_line(render_integer_field(first_starred_number),
                        render_scientific_field(cycle[i][0]), render_scientific_field(cycle[i][1]));
        std::copy(line.bytes().begin(), line.bytes().end(), lines.begin() + i * result_line_size);
    }
    auto line_at = [&](std::size_t position) {
        return std::string_view{lines.data() + position * result_line_size, result_line_size};
    };

    std::size_t position = 0;
    std::int32_t it = first;
    // Numbered lines, each with its own number field.
    char numbered[result_line_size];
    for (; it <= last && it < first_starred_number; ++it) {
        const std::string_view line = line_at(position);
        std::copy(line.begin(), line.end(), numbered);
        const auto number = render_integer_field(it);
        std::copy(number.begin(), number.end(), numbered);
        put({numbered, result_line_size});
        if (++position == cycle.size()) position = 0;
    }
    if (it > last) return;

    // Starred lines: whole rounds of the cycle, from the current position on, handed over
    // in runs of about 64 KiB.
    // At most max(1000, cycle length) lines, so never more than the longest cycle.
    const std::size_t rounds_per_run = std::max<std::size_t>(1, 1000 / cycle.size());
    const std::size_t lines_per_run = rounds_per_run * cycle.size();
    std::array<char, longest_replayed_cycle * result_line_size>& run = storage.run;
    for (std::size_t i = 0; i < lines_per_run; ++i) {
        const std::string_view line = line_at((position + i) % cycle.size());
        std::copy(line.begin(), line.end(), run.begin() + i * result_line_size);
    }
    std::uint64_t left = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(it) + 1;
    while (left > 0) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, lines_per_run));
        put({run.data(), count * result_line_size});
        left -= count;
    }
}
