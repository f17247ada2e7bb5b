// principal03-batch: many cases of principal03 in one process, one line each.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/terminal.h"
#include "batch/batch_engine.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: principal03-batch [--jobs N] [--saida DIR] [FILE]...\n"
    "Runs one principal03 case for each line of the FILEs (standard input when none\n"
    "is given, or for -) and writes one tab-separated line per case on standard\n"
    "output, in input order.\n"
    "\n"
    "A case is `c1 c2 x1 x2 niter delta', separated by blanks, tabs or a comma, each\n"
    "read as principal03 reads it in dados.txt. Empty lines and lines starting with #\n"
    "are passed over. A case's output line: its input line number; the outcome\n"
    "(settled, cycle, running, the failure report's code such as M6103, or bad for a\n"
    "malformed line); the number of result lines; the iteration from which the lines\n"
    "repeat and the length of the repeat (- when they do not); the last line's X(1)\n"
    "and X(2) as saida.txt prints them (- when there is no line).\n"
    "\n"
    "Options:\n"
    "  --jobs N      run N cases at a time (default: one for every core)\n"
    "  --saida DIR   also write each case's result file as DIR/LINE.txt, byte for\n"
    "                byte what principal03 writes for it (DIR is made when missing)\n"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "A progress line is shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 when every line was run; 1 when a line was malformed (its message\n"
    "on standard error names its line and column), an input could not be read or an\n"
    "output could not be written; 2 for a wrong command line.\n"
    "Every field and the meaning of each outcome: man principal03-batch.\n";

constexpr std::string_view version_text =
    "principal03-batch (principal03) " PRINCIPAL03_VERSION
    "\n"
    "Copyright (C) 2026 principal03 maintainers\n"
    "License: MIT (Expat); see the LICENSE file of the package.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

int print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

[[noreturn]] void usage_error(const std::string& text) {
    std::fprintf(stderr,
                 "principal03-batch: %s\nTry 'principal03-batch --help' for more information.\n",
                 text.c_str());
    std::exit(2);
}

unsigned every_core() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

unsigned jobs_of(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 4096 || text[0] == '-' ||
        text[0] == '+')
        usage_error("invalid number of jobs '" + text + "': a whole number from 1 to 4096");
    return static_cast<unsigned>(value);
}

}  // namespace

int main(int argc, char** argv) {
    batch_options options;
    options.jobs = every_core();
    std::vector<std::string> files;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options_ended || argument == "-" || argument.rfind("--", 0) != 0) {
            if (!options_ended && argument.size() > 1 && argument[0] == '-')
                usage_error("unrecognized option '" + argument + "'");
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "--help") return print(usage_text);
        if (argument == "--version") return print(version_text);
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name != "--jobs" && name != "--saida")
            usage_error("unrecognized option '" + argument + "'");
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            usage_error("option '" + name + "' requires an argument");
        }
        if (name == "--jobs") {
            options.jobs = jobs_of(value);
        } else {
            if (value.empty()) usage_error("option '--saida' requires a folder");
            options.saida_dir = value;
        }
    }

    if (options.saida_dir) {
        std::error_code error;
        std::filesystem::create_directories(*options.saida_dir, error);
        if (error || !std::filesystem::is_directory(*options.saida_dir)) {
            std::fprintf(stderr, "principal03-batch: cannot make the folder %s: %s\n",
                         options.saida_dir->c_str(),
                         error ? error.message().c_str() : "not a folder");
            return 1;
        }
    }

    int status = 0;
    std::vector<batch_input> inputs;
    if (files.empty()) files.push_back("-");
    for (const std::string& file : files) {
        if (file == "-") {
            inputs.push_back({"standard input", stdin});
            continue;
        }
        std::FILE* stream = std::fopen(file.c_str(), "rb");
        if (stream == nullptr) {
            std::fprintf(stderr, "principal03-batch: cannot read %s: %s\n", file.c_str(),
                         std::strerror(errno));
            status = 1;
            continue;
        }
        inputs.push_back({file, stream});
    }
    options.progress = os::standard_error_is_terminal();
    const int batch_status = run_batch(inputs, options, stdout);
    for (const batch_input& input : inputs)
        if (input.stream != stdin) std::fclose(input.stream);
    return status != 0 ? status : batch_status;
}
