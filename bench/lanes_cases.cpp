// The core's many-case call on cases read from standard input, one `c1 c2 x1 x2 niter
// delta' a line (strtod; a yardstick, not the program's reader), for bench/side_by_side.sh:
// `lanes' hands them all to run_cases, `one-by-one' makes run_newton a case. Either way each
// case's lines go to the same sink: with `bytes' rendered and their bytes folded into a
// hash, with `iterates' only the last iterate kept (the cost of the arithmetic alone).
// The two print the same line when they agree.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/lanes.h"
#include "core/result_lines.h"

namespace {

bool render = true;

// Folds eight bytes at a time.
class hashed_bytes final : public result_bytes {
  public:
    std::uint64_t hash = 0xCBF29CE484222325u;
    void line(std::int32_t it, double x1, double x2) override {
        if (render) {
            result_bytes::line(it, x1, x2);
        } else {
            last(it, x1, x2);
        }
    }
    void cycle_lines(std::int32_t first, std::int32_t last_pass,
                     std::span<const std::array<double, 2>> cycle) override {
        if (render) {
            result_bytes::cycle_lines(first, last_pass, cycle);
        } else {
            const auto& x = cycle[static_cast<std::size_t>(last_pass - first) % cycle.size()];
            last(last_pass, x[0], x[1]);
        }
    }

  private:
    void last(std::int32_t it, double x1, double x2) {
        hash = static_cast<std::uint64_t>(it) ^ std::bit_cast<std::uint64_t>(x1) ^
               (std::bit_cast<std::uint64_t>(x2) << 1);
    }
    void put(std::string_view bytes) override {
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            hash = (hash ^ word) * 0x100000001B3u;
        }
        for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3u;
    }
};

class hashed_cases final : public case_sinks {
  public:
    explicit hashed_cases(std::size_t count) : sinks_(count), ends_(count) {}
    result_sink& sink(std::size_t index) override { return sinks_[index]; }
    void done(std::size_t index, const run_outcome& outcome) override { ends_[index] = outcome; }
    std::uint64_t total() const {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < sinks_.size(); ++i)
            sum += sinks_[i].hash ^ (static_cast<std::uint64_t>(ends_[i].report) << 32) ^
                   static_cast<std::uint64_t>(ends_[i].position.pass);
        return sum;
    }
    std::size_t complete() const {
        std::size_t n = 0;
        for (const run_outcome& o : ends_) n += o.complete();
        return n;
    }

  private:
    std::vector<hashed_bytes> sinks_;
    std::vector<run_outcome> ends_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool lanes = argc == 3 && std::strcmp(argv[1], "lanes") == 0;
    if (argc != 3 || (!lanes && std::strcmp(argv[1], "one-by-one") != 0) ||
        (std::strcmp(argv[2], "bytes") != 0 && std::strcmp(argv[2], "iterates") != 0)) {
        std::fputs("usage: lanes_cases lanes|one-by-one bytes|iterates < cases\n", stderr);
        return 2;
    }
    render = std::strcmp(argv[2], "bytes") == 0;
    std::vector<run_values> cases;
    char line[1024];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        double v[6];
        char* p = line;
        int n = 0;
        for (; n < 6; ++n) {
            char* end = nullptr;
            v[n] = std::strtod(p, &end);
            if (end == p) break;
            p = end;
        }
        if (n == 6) cases.push_back({v[0], v[1], v[2], v[3], static_cast<std::int32_t>(v[4]), v[5]});
    }
    hashed_cases sinks(cases.size());
    if (lanes) {
        run_cases(cases, sinks);
    } else {
        for (std::size_t i = 0; i < cases.size(); ++i) sinks.done(i, run_newton(cases[i], sinks.sink(i)));
    }
    const lanes_tally& t = cases_lanes_tally;
    std::printf("%zu cases, %zu complete, hash %016llx; blocks %lld, redone %lld, powers filtered "
                "%lld, routed %lld\n",
                cases.size(), sinks.complete(), static_cast<unsigned long long>(sinks.total()),
                static_cast<long long>(t.blocks), static_cast<long long>(t.blocks_redone),
                static_cast<long long>(t.powers_filtered), static_cast<long long>(t.powers_routed));
    return 0;
}
