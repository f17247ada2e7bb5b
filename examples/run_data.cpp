// libprincipal03 from C++: the same as run_data.c, with the standard library's files.
//
//   c++ -std=c++17 run_data.cpp $(pkg-config --cflags --libs principal03) -o run_data_cpp
#include <principal03.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main() {
    std::ifstream in("dados.txt", std::ios::binary);
    // When dados.txt can't be opened the iterators meet the end at once, so data is empty and
    // p03_read_data is given size 0.
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    p03_values values;
    p03_outcome failure;
    if (p03_read_data(data.data(), data.size(), &values, &failure) != 0) {
        std::cerr.write(failure.report, static_cast<std::streamsize>(failure.report_size));
        std::cout << "the data: " << failure.code << " on line " << failure.line << '\n';
        return 1;
    }
    // Opened only after the data was accepted, since opening truncates: a data failure returns
    // above and leaves an earlier saida.txt as it was.
    std::ofstream saida("saida.txt", std::ios::binary);
    // The first member comes back to the callback as its file argument, so saida must outlive
    // p03_run. The lambda captures nothing, which lets it convert to a plain function pointer.
    p03_sink sink{&saida,
                  [](void* file, const char* bytes, size_t size) {
                      static_cast<std::ofstream*>(file)->write(
                          bytes, static_cast<std::streamsize>(size));
                  },
                  nullptr};
    p03_result result;
    const bool failed = p03_run(&values, &sink, &result) != 0;
    // Flushes the buffered lines before either ending is reported.
    saida.close();
    if (failed) {
        std::cerr.write(result.outcome.report,
                        static_cast<std::streamsize>(result.outcome.report_size));
        std::cout << result.outcome.code << " in iteration " << result.outcome.pass << ", "
                  << p03_stage_words(result.outcome.stage) << '\n';
        return 1;
    }
    std::cout << "complete: " << result.lines << " lines, " << p03_verdict_word(result.verdict)
              << '\n';
    return 0;
}
