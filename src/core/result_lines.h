#pragma once
// The bytes of the result file: its header line and one line per pass, each a record of
// fixed length ending in CR LF, as a sink that hands them on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result_sink.h"

// The bytes of the header line and of each result line.
inline constexpr std::size_t header_line_size = 55;
inline constexpr std::size_t result_line_size = 66;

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
