// The batch's reading of a case line against the program's data stage, run in this
// process: the input bytes are one line (up to its first LF, a CR before the LF dropped as
// the batch drops it). The oracle splits the line into fields by the batch's separator rule
// (blanks and tabs with at most one comma between two values, nothing before the first or
// after the last but blanks) and, when there are six, writes them as dados.txt, one a line,
// for the program to read. Then:
// - a line that is blanks only, or whose first non-blank byte is '#', is passed over;
// - a line that is not six fields so separated is malformed;
// - where the program refuses the data, the batch calls the line malformed;
// - where the program reads it, the batch has the same six values, bit for bit, or calls
//   it malformed for one of the stricter readings its manual names (text after a value a
//   slash, quote, parenthesis or repeat mark ended; a CR within a field; a null value (a
//   repeat with no value, empty quotes or parentheses); a
//   parenthesis or quote left open in its field, which the program closes on a later line).

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/case_line.h"
#include "core/dados.h"
#include "core/variaveis.h"
#include "failures/failure_report.h"
#include "failures/program_end.h"
#include "fuzz/value_oracles.h"
#include "runtime/file_channels.h"

namespace {

struct run_ended {
    int number;
    operation_kind kind;
};

char directory[64];
int starting_directory = -1;
int data_directory = -1;
int data_file = -1;
int captured_error = -1;
int harness_error = -1;

void remove_directory() {
    const std::string file = std::string(directory) + "/dados.txt";
    unlink(file.c_str());
    rmdir(directory);
}

[[noreturn]] void give_up(const char* what) {
    std::perror(what);
    std::abort();
}

void write_data_file(const std::string& data) {
    if (pwrite(data_file, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size()) ||
        ftruncate(data_file, static_cast<off_t>(data.size())) != 0)
        give_up("writing dados.txt");
}

// The six values the program read, or nothing when it ended the run with a report.
std::optional<run_values> run_data_stage() {
    variaveis.c1 = variaveis.c2 = variaveis.delta = 0.0;
    variaveis.x(1) = variaveis.x(2) = 0.0;
    variaveis.niter = 0;
    if (ftruncate(captured_error, 0) != 0 || lseek(captured_error, 0, SEEK_SET) != 0)
        give_up("emptying the captured standard error");
    if (fchdir(data_directory) != 0 || dup2(captured_error, STDERR_FILENO) < 0)
        give_up("entering the data directory");
    bool ended = false;
    try {
        dados();
    } catch (const run_ended&) {
        ended = true;
        disconnect_file(5);
    }
    if (dup2(harness_error, STDERR_FILENO) < 0 || fchdir(starting_directory) != 0)
        give_up("leaving the data directory");
    if (ended) return std::nullopt;
    return run_values{variaveis.c1, variaveis.c2, variaveis.x(1), variaveis.x(2),
                      variaveis.niter, variaveis.delta};
}

[[noreturn]] void end_run_in_harness(const failure_outcome& outcome) {
    write_failure_report(outcome);
    throw run_ended{number_of(outcome.name), outcome.kind};
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return is_blank(c) || c == ','; }

// The fields of a well-separated line of six values, or nothing.
std::optional<std::vector<std::string_view>> six_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    for (;;) {
        const std::size_t start = at;
        while (at < line.size() && !is_separator(line[at])) ++at;
        if (at == start) return std::nullopt;  // a comma first, or two commas
        fields.push_back(line.substr(start, at - start));
        int commas = 0;
        const std::size_t gap = at;
        while (at < line.size() && is_separator(line[at])) commas += line[at++] == ',';
        if (at == line.size()) {
            // Only blanks may follow the last value.
            if (commas > 0) return std::nullopt;
            break;
        }
        if (commas > 1 || at == gap) return std::nullopt;
    }
    if (fields.size() != 6) return std::nullopt;
    return fields;
}

bool same(const run_values& a, const run_values& b) {
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    return bits(a.c1) == bits(b.c1) && bits(a.c2) == bits(b.c2) && bits(a.x1) == bits(b.x1) &&
           bits(a.x2) == bits(b.x2) && a.niter == b.niter && bits(a.delta) == bits(b.delta);
}

bool contains_any(std::string_view text, std::string_view bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

// Whether the batch's refusal is one of its named stricter readings of these fields.
bool named_departure(const case_line& read, const std::vector<std::string_view>& fields) {
    const std::string& m = read.message;
    const auto field_with = [&](std::string_view bytes) {
        for (std::string_view f : fields)
            if (contains_any(f, bytes)) return true;
        return false;
    };
    if (m.ends_with(": text after the value")) return field_with("/'\"()*");
    if (m.ends_with(": a carriage return within the value")) return field_with("\r");
    if (m.ends_with(": a null value; the case needs the value itself")) return field_with("*('\"");
    if (m.ends_with(": a parenthesis or quote left open")) return field_with("('\"");
    return false;
}

[[noreturn]] void mismatch(std::string_view line, const std::string& expected,
                           const std::string& observed) {
    std::fprintf(stderr, "case line \"%s\"\n  expected: %s\n  observed: %s\n",
                 fuzz_oracles::escaped(line).c_str(), expected.c_str(), observed.c_str());
    std::abort();
}

std::string shown(const case_line& read) {
    switch (read.kind) {
        case line_kind::passed_over:
            return "passed over";
        case line_kind::malformed:
            return "malformed at column " + std::to_string(read.column) + ": " + read.message;
        case line_kind::case_values:
            break;
    }
    char text[160];
    std::snprintf(text, sizeof text, "values %a %a %a %a %d %a", read.values.c1,
                  read.values.c2, read.values.x1, read.values.x2, read.values.niter,
                  read.values.delta);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* temporary = std::getenv("TMPDIR");
    std::snprintf(directory, sizeof directory, "%s/case_line_fuzz.XXXXXX",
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
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(harness_error)));
    setenv("COMSPEC", "/nonexistent/interpreter", 1);
    set_up_file_channels();
    create_solver_arrays();
    set_end_of_run_hook(end_run_in_harness);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const case_line read = read_case_line(line);

    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') {
        if (read.kind != line_kind::passed_over) mismatch(line, "passed over", shown(read));
        return 0;
    }
    if (read.kind == line_kind::passed_over) mismatch(line, "a case or malformed", shown(read));
    if (read.kind == line_kind::malformed &&
        (read.column < 1 || static_cast<std::size_t>(read.column) > line.size() + 1))
        mismatch(line, "a column within the line", shown(read));
    const auto fields = six_fields(line);
    if (!fields) {
        if (read.kind != line_kind::malformed) mismatch(line, "malformed", shown(read));
        return 0;
    }
    std::string file;
    for (std::string_view field : *fields) {
        file += field;
        file += '\n';
    }
    write_data_file(file);
    const std::optional<run_values> program = run_data_stage();
    if (!program) {
        if (read.kind != line_kind::malformed)
            mismatch(line, "malformed, as the program refuses the data", shown(read));
        return 0;
    }
    case_line wanted;
    wanted.kind = line_kind::case_values;
    wanted.values = *program;
    if (read.kind == line_kind::case_values) {
        if (!same(read.values, *program)) mismatch(line, shown(wanted), shown(read));
    } else if (!named_departure(read, *fields)) {
        mismatch(line, shown(wanted) + " (or a named stricter reading)", shown(read));
    }
    return 0;
}
