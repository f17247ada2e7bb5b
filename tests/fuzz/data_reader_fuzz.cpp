// The data stage, run in this process, against a model of the data file: the input bytes
// are the whole of dados.txt. The harness's end-of-run hook (end_run_in_harness below) writes
// the failure report as the program does and hands the end of the run back to the harness
// instead of ending the process, which then closes channel 5 itself so that the next input
// starts clean. The outcome (nothing on
// standard error and six stored values, or exactly one read failure report) is compared
// with the model's.
//
// The model is built from the format of the file, not from the reader's loop: the file is
// cut into lines, each line into lexemes (blanks, separators, repeat marks, words, quoted
// or parenthesised groups, line ends), and a read is decided from its run of lexemes.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dados.h"
#include "fuzz/value_oracles.h"
#include "numbers/character_classes.h"
#include "failures/failure_report.h"
#include "failures/program_end.h"
#include "runtime/file_channels.h"
#include "core/variaveis.h"

namespace {

using namespace fuzz_oracles;

struct stored_values {
    std::uint64_t c1, c2, x1, x2, delta;
    std::int32_t niter;
};

// A read failure of the model: its failure number.
struct model_failure {
    int number;
};

// The lines of the file as the reads see them: split at each LF, a last line without its
// LF completed by one, and everything from a CR to the end of its line hidden.
std::vector<std::string_view> data_lines(std::string_view file) {
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const std::size_t lf = file.find('\n');
        const std::string_view line = file.substr(0, lf);
        file.remove_prefix(lf == std::string_view::npos ? file.size() : lf + 1);
        lines.push_back(line.substr(0, line.find('\r')));
    }
    return lines;
}

bool is_separator(char c) { return c == ',' || c == '/'; }
bool is_opening_mark(char c) { return c == '(' || c == '\'' || c == '"'; }
// Ends a word: every word is followed by one of these or by its line end.
bool is_delimiter(char c) { return is_blank(c) || is_separator(c) || c == '*'; }

struct lexeme {
    enum class kind { blanks, line_end, separator, repeat_mark, word, group, end_of_file };
    kind what;
    std::size_t line;         // where the lexeme ends
    std::string text = {};    // a word's characters
    bool group_empty = true;  // a group with nothing inside is a null value
};

// Lexemes over the lines, from the start of one line on. Every lexeme starts where a value
// text would be empty, so an opening mark there always opens a group.
class lexer {
  public:
    lexer(const std::vector<std::string_view>& lines, std::size_t line)
        : lines_(lines), line_(line) {}

    lexeme next() {
        if (line_ == lines_.size()) return {lexeme::kind::end_of_file, line_};
        const std::string_view data = lines_[line_];
        if (column_ == data.size()) {
            lexeme end{lexeme::kind::line_end, line_};
            ++line_;
            column_ = 0;
            return end;
        }
        const char c = data[column_];
        if (is_blank(c)) {
            while (column_ < data.size() && is_blank(data[column_])) ++column_;
            return {lexeme::kind::blanks, line_};
        }
        if (is_separator(c) || c == '*') {
            ++column_;
            return {is_separator(c) ? lexeme::kind::separator : lexeme::kind::repeat_mark, line_};
        }
        if (is_opening_mark(c)) {
            ++column_;
            return c == '(' ? parenthesised() : quoted(c);
        }
        const std::size_t start = column_;
        while (column_ < data.size() && !is_delimiter(data[column_])) ++column_;
        return {lexeme::kind::word, line_, std::string(data.substr(start, column_ - start))};
    }

  private:
    // Up to ")" or "/"; blanks and line ends inside are passed over.
    lexeme parenthesised() {
        bool empty = true;
        for (; line_ < lines_.size(); ++line_, column_ = 0) {
            const std::string_view data = lines_[line_];
            for (; column_ < data.size(); ++column_) {
                const char c = data[column_];
                if (c == ')' || c == '/') {
                    ++column_;
                    return {lexeme::kind::group, line_, {}, empty};
                }
                if (!is_blank(c)) empty = false;
            }
        }
        return {lexeme::kind::end_of_file, line_};
    }

    // Up to the closing quote; a doubled quote stands for one character, and a line end
    // inside stands for a blank, so neither leaves the group empty.
    lexeme quoted(char quote) {
        bool empty = true;
        for (; line_ < lines_.size(); ++line_, column_ = 0) {
            const std::string_view data = lines_[line_];
            for (; column_ < data.size(); ++column_) {
                if (data[column_] != quote) {
                    empty = false;
                } else if (column_ + 1 < data.size() && data[column_ + 1] == quote) {
                    empty = false;
                    ++column_;
                } else {
                    ++column_;
                    return {lexeme::kind::group, line_, {}, empty};
                }
            }
            empty = false;  // the line end inside the group
        }
        return {lexeme::kind::end_of_file, line_};
    }

    const std::vector<std::string_view>& lines_;
    std::size_t line_;
    std::size_t column_ = 0;
};

// One read from the start of line `line`: the value text (none for a null value) and the
// line the value ended on. The next read starts on the line after it, whatever ended the
// value: a null value ended by its line end ("3*", "''") takes that line and no other.
struct read_outcome {
    std::optional<std::string> text;
    std::size_t last_line;
};

read_outcome scan_read(const std::vector<std::string_view>& lines, std::size_t line) {
    lexer lexemes(lines, line);
    // A repeat count other than 1 has been given: a blank now ends the value.
    bool counted = false;
    for (;;) {
        const lexeme x = lexemes.next();
        switch (x.what) {
            case lexeme::kind::end_of_file:
                throw model_failure{6501};
            case lexeme::kind::blanks:
            case lexeme::kind::line_end:
                if (counted) return {std::nullopt, x.line};
                break;
            case lexeme::kind::separator:
                return {std::nullopt, x.line};
            case lexeme::kind::repeat_mark:
                // An empty count.
                throw model_failure{counted ? 6503 : 6502};
            case lexeme::kind::group:
                // A quoted group ends at the character after its closing quote, which lies
                // on the same line: at the latest it is that line's end.
                if (!x.group_empty) throw model_failure{6504};
                return {std::nullopt, x.line};
            case lexeme::kind::word: {
                if (x.text.size() > longest_value_text) throw model_failure{6505};
                const lexeme after = lexemes.next();
                if (after.what != lexeme::kind::repeat_mark) return {x.text, x.line};
                if (counted) throw model_failure{6503};
                const expected_integer count = integer_oracle(x.text);
                if (count.failure != 0) throw model_failure{count.failure};
                if (count.value == 0) throw model_failure{6502};
                counted = count.value != 1;
                break;
            }
        }
    }
}

struct model_outcome {
    int failure = 0;
    stored_values values{};
};

model_outcome run_model(std::string_view file) {
    static oracles::conversion_oracle oracle;
    const std::vector<std::string_view> lines = data_lines(file);
    std::size_t line = 0;
    const auto next_text = [&]() {
        const read_outcome r = scan_read(lines, line);
        line = r.last_line + 1;
        return r.text;
    };
    const auto read_real = [&](std::uint64_t& target) {
        if (const std::optional<std::string> text = next_text()) {
            const expected_real r = real_oracle(oracle, *text);
            if (r.failure != 0) throw model_failure{r.failure};
            target = r.bits;
        }
    };
    model_outcome result;
    try {
        read_real(result.values.c1);
        read_real(result.values.c2);
        read_real(result.values.x1);
        read_real(result.values.x2);
        if (const std::optional<std::string> text = next_text()) {
            const expected_integer r = integer_oracle(*text);
            if (r.failure != 0) throw model_failure{r.failure};
            result.values.niter = r.value;
        }
        read_real(result.values.delta);
    } catch (const model_failure& f) {
        result.failure = f.number;
    }
    return result;
}

// The end of a run, handed back by the failure reporter.
struct run_ended {
    int number;
    operation_kind kind;
};

char directory[64];
int starting_directory = -1;
int data_directory = -1;
int data_file = -1;
int captured_error = -1;  // standard error of the data stage
int harness_error = -1;   // the engine's standard error

void remove_directory() {
    const std::string file = std::string(directory) + "/dados.txt";
    unlink(file.c_str());
    rmdir(directory);
}

[[noreturn]] void give_up(const char* what) {
    std::perror(what);
    std::abort();
}

// Written in place through a descriptor held for the whole run, and cut to its size after:
// a file cut to nothing and written again is flushed to the disk at each close by some
// file systems, which would cost more than the rest of the input's run.
void write_data_file(const std::uint8_t* data, std::size_t size) {
    if (pwrite(data_file, data, size, 0) != static_cast<ssize_t>(size) ||
        ftruncate(data_file, static_cast<off_t>(size)) != 0)
        give_up("writing dados.txt");
}

struct stage_outcome {
    std::optional<run_ended> end;
    std::string standard_error;
    stored_values values{};
};

// The data stage as the program runs it, in the data directory, from the solver state's
// values at the start of a process, with its standard error captured.
stage_outcome run_data_stage() {
    variaveis.c1 = variaveis.c2 = variaveis.delta = 0.0;
    variaveis.x(1) = variaveis.x(2) = 0.0;
    variaveis.niter = 0;
    if (ftruncate(captured_error, 0) != 0 || lseek(captured_error, 0, SEEK_SET) != 0)
        give_up("emptying the captured standard error");
    if (fchdir(data_directory) != 0 || dup2(captured_error, STDERR_FILENO) < 0)
        give_up("entering the data directory");
    stage_outcome result;
    try {
        dados();
    } catch (const run_ended& end) {
        result.end = end;
        disconnect_file(5);
    }
    if (dup2(harness_error, STDERR_FILENO) < 0 || fchdir(starting_directory) != 0)
        give_up("leaving the data directory");
    const off_t size = lseek(captured_error, 0, SEEK_CUR);
    result.standard_error.resize(static_cast<std::size_t>(size));
    if (pread(captured_error, result.standard_error.data(), result.standard_error.size(), 0) !=
        size)
        give_up("reading the captured standard error");
    result.values = {
        std::bit_cast<std::uint64_t>(variaveis.c1),    std::bit_cast<std::uint64_t>(variaveis.c2),
        std::bit_cast<std::uint64_t>(variaveis.x(1)),  std::bit_cast<std::uint64_t>(variaveis.x(2)),
        std::bit_cast<std::uint64_t>(variaveis.delta), variaveis.niter};
    return result;
}

// The message of a data failure, from the program's catalogue: the wording is the
// program's own choice, the number the model's.
std::string_view data_failure_message(int number) {
    for (const failure_entry& entry : failure_catalogue)
        if (entry.letter == 'F' && entry.number == number) return entry.message;
    return "?";
}

std::string expected_report(int number) {
    char code[8];
    std::snprintf(code, sizeof code, "F%04d", number);
    return std::string("\r\nrun-time error ") + code + ": READ(dados.txt)\r\n- " +
           std::string(data_failure_message(number)) + "\r\n";
}

bool is_read_failure(int number) {
    static const int numbers[] = {6501, 6500, 6103, 6102, 6101, 6100,
                                  6302, 6303, 6504, 6502, 6503, 6505};
    return std::find(std::begin(numbers), std::end(numbers), number) != std::end(numbers);
}

std::string describe(const stored_values& v) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "c1 0x%016llx c2 0x%016llx x1 0x%016llx x2 0x%016llx niter %d delta 0x%016llx",
                  static_cast<unsigned long long>(v.c1), static_cast<unsigned long long>(v.c2),
                  static_cast<unsigned long long>(v.x1), static_cast<unsigned long long>(v.x2),
                  v.niter, static_cast<unsigned long long>(v.delta));
    return text;
}

[[noreturn]] void mismatch(std::string_view file, const std::string& expected,
                           const std::string& observed) {
    std::fprintf(stderr, "dados.txt \"%s\"\n  expected: %s\n  observed: %s\n",
                 escaped(file).c_str(), expected.c_str(), observed.c_str());
    std::abort();
}

}  // namespace

namespace {

// The end of a run in the harness: the program's report, then back to run_data_stage.
[[noreturn]] void end_run_in_harness(const failure_outcome& outcome) {
    write_failure_report(outcome);
    throw run_ended{number_of(outcome.name), outcome.kind};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* temporary = std::getenv("TMPDIR");
    std::snprintf(directory, sizeof directory, "%s/data_reader_fuzz.XXXXXX",
                  temporary != nullptr && std::strlen(temporary) < 32 ? temporary : "/tmp");
    if (mkdtemp(directory) == nullptr) give_up("mkdtemp");
    std::atexit(remove_directory);
    starting_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    data_directory = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    data_file = openat(data_directory, "dados.txt", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    captured_error = memfd_create("data stage standard error", MFD_CLOEXEC);
    harness_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (starting_directory < 0 || data_directory < 0 || data_file < 0 || captured_error < 0 ||
        harness_error < 0)
        give_up("setting up the data directory and standard error");
    // A sanitizer report from inside the data stage still reaches the engine's log.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(harness_error)));
    // The data stage's editor command finds no interpreter and starts nothing.
    setenv("COMSPEC", "/nonexistent/interpreter", 1);
    set_up_file_channels();
    create_solver_arrays();
    set_end_of_run_hook(end_run_in_harness);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    write_data_file(data, size);
    const stage_outcome observed = run_data_stage();

    const model_outcome expected = run_model(file);
    const std::string want = expected.failure != 0
                                 ? "exit 1, report " + escaped(expected_report(expected.failure))
                                 : "exit 0, " + describe(expected.values);
    std::string got;
    if (observed.end) {
        got = "exit 1, report " + escaped(observed.standard_error);
        if (observed.end->kind != operation_kind::read || !is_read_failure(observed.end->number) ||
            observed.standard_error != expected_report(observed.end->number))
            mismatch(file, "one read failure report", got);
    } else {
        got = "exit 0, " + describe(observed.values);
        if (!observed.standard_error.empty())
            mismatch(file, "nothing on standard error",
                     got + ", stderr " + escaped(observed.standard_error));
    }
    if (got != want) mismatch(file, want, got);
    return 0;
}
