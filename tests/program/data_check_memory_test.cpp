// --check on a data file far larger than the memory it may use.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_launch.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A remark of 300 MiB, which a run passes over in a few megabytes: --check shows its first
// bytes and counts the rest, under an address-space limit far below the file's size.
TEST(DataCheckOfAHugeRemark, StaysWithinALimitAndShowsAFewHundredBytes) {
    if (sanitized_build) GTEST_SKIP() << "the address space of this build is not the program's own";
    const scratch_directory scratch("principal03-huge-check");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path& dir = scratch.path();
    constexpr std::size_t remark = std::size_t{300} << 20;
    {
        std::ofstream out(dir / "dados.txt", std::ios::binary);
        out << "1 ";
        const std::string chunk(1 << 20, 'r');
        for (std::size_t i = 0; i < remark >> 20; ++i) out << chunk;
        out << "\n2\n0.125\n0.25\n8\n0.001\n";
    }
    program_launch how = program_command({"--check"});
    how.address_space = rlim_t{400} << 20;
    how.capture = captured_output::standard_error_and_output;
    const child_outcome outcome = start_program(dir, how)->finish();
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_LT(outcome.standard_output.size(), 2000u);
    EXPECT_NE(outcome.standard_output.find("       passed over: \"" + std::string(200, 'r') +
                                           "\"\xE2\x80\xA6 " + std::to_string(remark - 200) +
                                           " more bytes\n"),
              std::string::npos)
        << outcome.standard_output;
    EXPECT_NE(outcome.standard_output.find("Six values read"), std::string::npos);
}

}  // namespace
