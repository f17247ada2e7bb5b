#include <string_view>

#include "processamento/processamento.h"
#include "support/file_channels.h"
#include "support/number_rendering.h"
#include "support/x87_arithmetic.h"

namespace {

constexpr std::int32_t result_channel = 6;

// One record being built from column 1, then handed to the channel with its CR LF.
class record {
public:
    void text(std::string_view bytes) {
        for (char c : bytes) bytes_[size_++] = c;
    }
    // Blanks until the next byte lands in `column` (counted from 1).
    void tab_to(int column) {
        while (size_ < column - 1) bytes_[size_++] = ' ';
    }
    void write() {
        text("\r\n");
        start_write(result_channel);
        put_bytes(result_channel, {bytes_, static_cast<std::size_t>(size_)});
    }

private:
    char bytes_[80];
    int size_ = 0;
};

std::string_view as_text(const auto& field) { return {field.data(), field.size()}; }

}  // namespace

void write_header_line() {
    record line;
    line.text("itera\xE7\xE3o");
    line.tab_to(20);
    line.text("X(1)");
    line.tab_to(50);
    line.text("X(2)");
    line.write();
}

void write_result_line(std::int32_t it, double x1, double x2) {
    // A fault still pending from the pass ends the run before any of its line forms.
    fp_wait();
    record line;
    line.text(as_text(render_integer_field(it)));
    line.tab_to(10);
    line.text(as_text(render_scientific_field(x1)));
    line.tab_to(40);
    line.text(as_text(render_scientific_field(x2)));
    line.write();
}
