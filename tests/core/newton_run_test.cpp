// The Newton loop through the real file layer: set the six values, run processamento
// in a child in a fresh directory, and look at saida.txt and the child's report.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "core/load_run_values.h"
#include "core/processamento.h"
#include "support/scratch_directory.h"
#include "runtime/file_channels.h"
#include "runtime/fp_environment.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

const run_values example{1, 2, 0.125, 0.25, 8, 0.001};

class NewtonRun : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

    child_outcome run(const run_values& v) {
        return run_in_child(exit_closing::skipped, [&] {
            if (chdir(dir_.c_str()) != 0) _exit(99);
            load_run_values(v);
            processamento();
        });
    }
    std::string saida() const { return read_all(dir_ / "saida.txt"); }

    const scratch_directory scratch_{"principal03-newton"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(NewtonRun, EightIterationExampleByteForByte) {
    const child_outcome outcome = run(example);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
    const std::string expected =
        read_all(fs::path(TESTS_SOURCE_DIR) / "conformance/cases/example_crlf/saida.txt");
    ASSERT_EQ(expected.size(), 583u);
    EXPECT_EQ(saida(), expected);
}

TEST_F(NewtonRun, FileSizeFollowsTheIterationCount) {
    for (const auto& [niter, size] : {std::pair{0, 55u}, {-4, 55u}, {1, 121u}, {15, 1045u}}) {
        SCOPED_TRACE(niter);
        run_values v = example;
        v.niter = niter;
        EXPECT_EQ(run(v).exit_status, 0);
        const std::string file = saida();
        EXPECT_EQ(file.size(), size);
        EXPECT_EQ(file.substr(0, 55),
                  read_all(fs::path(TESTS_SOURCE_DIR) / "conformance/cases/niter_zero/saida.txt"));
    }
}

TEST_F(NewtonRun, AFaultInTheThirdPassKeepsTheFirstTwoLines) {
    // The third pass divides by zero; two passes alone run cleanly.
    run_values v{
        -2.4865758803952982,   -0.65771535114480573, -0.03295456351728418, 2.1100995106493876, 2,
        9.9751872978931988e-14};
    ASSERT_EQ(run(v).exit_status, 0);
    const std::string two_passes = saida();
    ASSERT_EQ(two_passes.size(), 187u);

    v.niter = 8;
    const child_outcome outcome = run(v);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.standard_error,
              "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
    // The exit-time closing wrote out the held-back lines, every one complete.
    EXPECT_EQ(saida(), two_passes);
}

}  // namespace
