// Stand-in for the command interpreter in the Windows runs. It appends the command line it
// was started with, exactly as the system handed it over, to the file named by
// COMMAND_LINE_LOG, and its arguments, one a line and then "--", to the file named by
// EDITOR_LOG (the log format of the POSIX stand-in). Then it carries out the case's
// editor.win, if CASE_DIR holds one, and ends with status STAND_IN_STATUS (0 when unset).
//
// editor.win: one action a line, `sleep MS`, `write FILE TEXT` (TEXT with \r and \n for CR
// and LF) or `exit N`; a line that starts with `when NAME ` acts only when the last
// argument is NAME.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void append(const char* variable, const std::string& bytes) {
    const char* path = std::getenv(variable);
    if (path == nullptr) return;
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string unescaped(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            bytes.push_back(text[++i] == 'r' ? '\r' : '\n');
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

int carry_out(const std::string& script, const std::string& last_argument, int status) {
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string action;
        words >> action;
        if (action == "when") {
            std::string name;
            words >> name >> action;
            if (name != last_argument) continue;
        }
        if (action == "sleep") {
            unsigned long ms = 0;
            words >> ms;
            ::Sleep(ms);
        } else if (action == "write") {
            std::string file, text;
            words >> file;
            std::getline(words >> std::ws, text);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << unescaped(text);
        } else if (action == "exit") {
            words >> status;
            return status;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    append("COMMAND_LINE_LOG", std::string(::GetCommandLineA()) + "\n");
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += std::string(argv[i]) + "\n";
    append("EDITOR_LOG", arguments + "--\n");

    int status = 0;
    if (const char* value = std::getenv("STAND_IN_STATUS")) status = std::atoi(value);
    if (const char* case_dir = std::getenv("CASE_DIR")) {
        std::ifstream in(std::string(case_dir) + "\\editor.win", std::ios::binary);
        if (in) {
            std::ostringstream script;
            script << in.rdbuf();
            status = carry_out(script.str(), argc > 1 ? argv[argc - 1] : "", status);
        }
    }
    return status;
}
