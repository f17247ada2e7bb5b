#pragma once
// The exact bytes of a file, as the tests compare them.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole file as raw bytes (empty when it cannot be read).
inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the file anew with exactly these bytes.
inline void write_all(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The sizes in bytes of saida.txt's header line and of each result line.
inline constexpr std::size_t saida_header_size = 55;
inline constexpr std::size_t saida_line_size = 66;

// The example's dados.txt with `niter` passes.
inline std::string dados_with_passes(int niter) {
    return "1\r\n2\r\n0.125\r\n0.25\r\n" + std::to_string(niter) + "\r\n0.001\r\n";
}
