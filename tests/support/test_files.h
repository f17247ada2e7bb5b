#pragma once
// The exact bytes of a file, as the tests compare them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole file as raw bytes (empty when it cannot be read).
inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
