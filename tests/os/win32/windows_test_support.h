#pragma once
// Shared by the Windows layer's tests: a scratch directory that is also the current
// directory for one test, and the stand-in interpreter's absolute path.

#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace windows_test {

namespace fs = std::filesystem;

// Taken before any test moves the current directory: the built-in path has no drive.
inline const fs::path& stand_in() {
    static const fs::path path = fs::absolute(STAND_IN_INTERPRETER).make_preferred();
    return path;
}

inline std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class in_scratch_directory : public testing::Test {
  protected:
    void SetUp() override {
        stand_in();
        home_ = fs::current_path();
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("principal03-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
                std::to_string(::GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(home_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path home_, dir_;
};

}  // namespace windows_test
