// The result file reaches the system in 1024-byte blocks and once more at the end:
// watched with strace on the real program (skipped where strace cannot trace here). The
// leak check of a sanitizer build cannot run under ptrace, so it is off for these runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> saida_write_sizes(int niter) {
    const scratch_directory scratch("principal03-blocks");
    const fs::path& dir = scratch.path();
    if (dir.empty()) return {-1};
    std::ofstream(dir / "dados.txt", std::ios::binary) << "1\r\n2\r\n0.125\r\n0.25\r\n"
                                                       << niter << "\r\n0.001\r\n";
    const std::string command = "cd '" + dir.string() +
                                "' && ASAN_OPTIONS=detect_leaks=0 COMSPEC=/nonexistent strace -qq "
                                "-y -e trace=write -o trace " +
                                PRINCIPAL03_BINARY + " 2>/dev/null";
    std::vector<int> sizes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream trace(dir / "trace");
        // Lines such as: write(3</tmp/.../saida.txt>, "itera"..., 1024) = 1024
        for (std::string line; std::getline(trace, line);) {
            const auto result = line.rfind(") = ");
            if (line.starts_with("write(") && line.find("saida.txt>, ") != std::string::npos &&
                result != std::string::npos)
                sizes.push_back(std::stoi(line.substr(result + 4)));
        }
    } else {
        sizes = {-1};
    }
    return sizes;
}

TEST(WriteBlocks, BlocksOf1024ThenTheRestAtTheDisconnect) {
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(saida_write_sizes(15), (std::vector<int>{1024, 21}));
    EXPECT_EQ(saida_write_sizes(44), (std::vector<int>{1024, 1024, 911}));
    EXPECT_EQ(saida_write_sizes(8), (std::vector<int>{583}));
}

}  // namespace
