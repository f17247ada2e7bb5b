#pragma once
// The result file: its header line and one line per pass, and where they go. The Newton
// stage computes and hands over iterates, each only once no floating-point fault of its
// pass is pending; everything about the lines' bytes is here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The longest cycle of iterates whose lines are replayed.
inline constexpr std::size_t longest_replayed_cycle = 1024;

// The bytes of the header line and of each result line.
inline constexpr std::size_t header_line_size = 55;
inline constexpr std::size_t result_line_size = 66;

// Where a run's result lines go: saida.txt for the program, a caller's own for a run made
// as a function.
class result_sink {
  public:
    // Before the first pass.
    virtual void header() = 0;
    // The line of pass `it`, whose iterate is (x1, x2).
    virtual void line(std::int32_t it, double x1, double x2) = 0;
    // The lines of passes first..last, whose iterates run round `cycle` (x(1), x(2) of each,
    // in pass order) starting at cycle[0]. At most longest_replayed_cycle iterates. The same
    // lines as line() for each pass in turn.
    virtual void cycle_lines(std::int32_t first, std::int32_t last,
                             std::span<const std::array<double, 2>> cycle) = 0;
    // After the last pass.
    virtual void close() = 0;

  protected:
    ~result_sink() = default;
};

// The bytes of saida.txt, handed to put() a record or a run of whole records at a time;
// each field of a replayed cycle is rendered once.
class result_bytes : public result_sink {
  public:
    void header() override;
    void line(std::int32_t it, double x1, double x2) override;
    void cycle_lines(std::int32_t first, std::int32_t last,
                     std::span<const std::array<double, 2>> cycle) override;
    void close() override {}

  protected:
    ~result_bytes() = default;
    virtual void put(std::string_view bytes) = 0;
};

// The program's saida.txt on channel 6: connected for writing by header(), written through
// the channel's buffer, and written out and disconnected by close().
result_sink& saida_file();
