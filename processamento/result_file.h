#pragma once
// The result file saida.txt: its channel, its header line and one line per pass, each
// line formed only once no floating-point fault of its pass is pending. The Newton stage
// computes and hands over iterates; everything about the file is here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Connects saida.txt for writing and writes the header line.
void open_result_file();
// The line of pass `it`.
void write_result_line(std::int32_t it, double x1, double x2);

// The longest cycle of iterates whose lines are replayed.
inline constexpr std::size_t longest_replayed_cycle = 1024;

// The result lines of passes first..last, whose iterates run round `cycle` (x(1), x(2)
// of each, in pass order) starting at cycle[first_position]; each field is rendered
// once. The bytes are those of write_result_line for each pass in turn. At most
// longest_replayed_cycle iterates.
void write_cycle_lines(std::int32_t first, std::int32_t last,
                       std::span<const std::array<double, 2>> cycle, std::size_t first_position);

// Writes out what is held back and disconnects the file.
void close_result_file();
