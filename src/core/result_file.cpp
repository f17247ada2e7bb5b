#include "core/result_file.h"

#include <cstdint>
#include <string_view>

#include "core/result_lines.h"
#include "runtime/file_channels.h"

namespace {

constexpr std::int32_t result_channel = 6;

// saida.txt: every record begins a write on the channel, the first cutting off the old
// contents.
class saida_channel final : public result_bytes {
  public:
    void header() override {
        connect_file(result_channel, "saida.txt", file_use::write);
        result_bytes::header();
    }
    void close() override { disconnect_file(result_channel); }

  private:
    void put(std::string_view bytes) override {
        start_write(result_channel);
        put_bytes(result_channel, bytes);
    }
};

}  // namespace

result_sink& saida_file() {
    static saida_channel file;
    return file;
}
