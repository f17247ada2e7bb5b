// The six reads of the data stage against a model of the reader: the input bytes are the
// whole of dados.txt. The reads run in a forked child, since a failing read ends the
// process; the parent checks the child's exit status and standard error (nothing, or
// exactly one read failure report) and the six stored values against the model's
// outcome. The child hands its coverage counters back so that the engine still sees
// which paths each input reached.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "dados/dados.h"
#include "fuzz/value_oracles.h"
#include "support/failure_report.h"
#include "support/file_channels.h"
#include "variaveis/variaveis.h"

// The engine's coverage counters (coverage_counters.cpp).
std::span<std::uint8_t> coverage_counters();

namespace {

using namespace fuzz_oracles;

constexpr unsigned char line_feed = 10;
constexpr unsigned char carriage_return = 13;

struct stored_values {
    std::uint64_t c1, c2, x1, x2, delta;
    std::int32_t niter;
};

// A read failure of the model: its failure number.
struct model_failure {
    int number;
};

// One value picked out of the characters of a read: plain, parenthesised or quoted mode,
// repeat counts, separators. A line end arrives as a blank.
class scanner_model {
  public:
    enum class outcome { more, value, null_value };

    outcome take(unsigned char c) {
        if (mode_ == mode::quoted) {
            if (quote_seen_) {
                quote_seen_ = false;
                if (c != quote_) return end();
                keep(c);
            } else if (c == quote_) {
                quote_seen_ = true;
            } else {
                keep(c);
            }
            return outcome::more;
        }
        if (mode_ == mode::parenthesised) {
            if (c == ')' || c == '/') return end();
            if (c != ' ' && c != '\t') keep(c);
            return outcome::more;
        }
        if (c == ' ' || c == '\t') {
            if (text_.empty() && counter_ == 0) return outcome::more;
            return end();
        }
        if (c == '(' && text_.empty()) {
            mode_ = mode::parenthesised;
            return outcome::more;
        }
        if ((c == '\'' || c == '"') && text_.empty()) {
            mode_ = mode::quoted;
            quote_ = c;
            return outcome::more;
        }
        if (c == '*') {
            if (counter_ != 0) throw model_failure{6503};
            const expected_integer count = integer_oracle(text_);
            if (count.failure != 0) throw model_failure{count.failure};
            if (count.value == 0) throw model_failure{6502};
            counter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count.value) - 1u);
            text_.clear();
            return outcome::more;
        }
        if (c == ',' || c == '/') return end();
        // The program's choice for a text beyond the room of one value.
        if (text_.size() == longest_value_text) throw model_failure{6505};
        text_ += static_cast<char>(c);
        return outcome::more;
    }

    const std::string& text() const { return text_; }

  private:
    enum class mode { plain, parenthesised, quoted };

    // Enclosed text only has to be told apart from no text.
    void keep(unsigned char c) {
        if (text_.size() < longest_value_text) text_ += static_cast<char>(c);
    }
    outcome end() {
        if (text_.empty()) return outcome::null_value;
        if (mode_ != mode::plain) throw model_failure{6504};
        return outcome::value;
    }

    std::string text_;
    mode mode_ = mode::plain;
    std::int32_t counter_ = 0;
    unsigned char quote_ = 0;
    bool quote_seen_ = false;
};

// The reads over the bytes of the file: a last line without its LF gets one, then the
// end of the file fails the read.
class reader_model {
  public:
    explicit reader_model(std::string_view file) : file_(file) {}

    void read_real(oracles::conversion_oracle& oracle, std::uint64_t& target) {
        read([&](const std::string& text) {
            const expected_real r = real_oracle(oracle, text);
            if (r.failure != 0) throw model_failure{r.failure};
            target = r.bits;
        });
    }
    void read_integer(std::int32_t& target) {
        read([&](const std::string& text) {
            const expected_integer r = integer_oracle(text);
            if (r.failure != 0) throw model_failure{r.failure};
            target = r.value;
        });
    }

  private:
    unsigned char next() {
        if (position_ < file_.size()) return static_cast<unsigned char>(file_[position_++]);
        if (!file_.empty() && file_.back() != '\n' && !line_end_supplied_) {
            line_end_supplied_ = true;
            return line_feed;
        }
        throw model_failure{6501};
    }
    void skip_line() {
        while (next() != line_feed) {
        }
    }

    template <typename Store>
    void read(Store store) {
        scanner_model scanner;
        bool line_ended = false;
        scanner_model::outcome status = scanner_model::outcome::more;
        while (status == scanner_model::outcome::more) {
            const unsigned char c = next();
            if (c == line_feed || c == carriage_return) {
                if (c == carriage_return) skip_line();
                const bool collected = !scanner.text().empty();
                status = scanner.take(' ');
                // A value or null value that the line end closes takes only its own line.
                if (collected || status != scanner_model::outcome::more) line_ended = true;
            } else {
                status = scanner.take(c);
            }
        }
        if (status == scanner_model::outcome::value) store(scanner.text());
        if (!line_ended) skip_line();
    }

    std::string_view file_;
    std::size_t position_ = 0;
    bool line_end_supplied_ = false;
};

struct model_outcome {
    int failure = 0;
    stored_values values{};
};

model_outcome run_model(std::string_view file) {
    static oracles::conversion_oracle oracle;
    model_outcome result;
    reader_model reader(file);
    try {
        reader.read_real(oracle, result.values.c1);
        reader.read_real(oracle, result.values.c2);
        reader.read_real(oracle, result.values.x1);
        reader.read_real(oracle, result.values.x2);
        reader.read_integer(result.values.niter);
        reader.read_real(oracle, result.values.delta);
    } catch (const model_failure& f) {
        result.failure = f.number;
    }
    return result;
}

// What the child leaves behind in memory shared with the parent.
struct shared_block {
    bool values_stored;
    stored_values values;
};

shared_block* shared = nullptr;
std::uint8_t* child_counters = nullptr;  // as many as the engine has, after the block
char directory[64];
pid_t fuzzer_pid = 0;

void hand_back_counters() {
    const std::span<std::uint8_t> counters = coverage_counters();
    std::copy(counters.begin(), counters.end(), child_counters);
}

void take_child_counters() {
    const std::span<std::uint8_t> counters = coverage_counters();
    for (std::size_t i = 0; i < counters.size(); ++i)
        counters[i] = std::max(counters[i], child_counters[i]);
}

void remove_directory() {
    if (getpid() != fuzzer_pid) return;  // a child inherits this exit handler
    const std::string file = std::string(directory) + "/dados.txt";
    unlink(file.c_str());
    rmdir(directory);
}

// The data stage's reads, as the program makes them, in the child.
[[noreturn]] void run_reads(int error_pipe) {
    // This process's exit belongs to the program: the engine's exit hook stands aside.
    __sanitizer_acquire_crash_state();
    dup2(error_pipe, STDERR_FILENO);
    close(error_pipe);
    const int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    close(null_output);
    alarm(10);  // a read that never ends shows up as SIGALRM
    if (chdir(directory) != 0) _exit(120);
    // Registered before the channels' own closing, so it runs after it.
    std::atexit(hand_back_counters);
    set_up_file_channels();
    // The data stage itself; its editor command finds no interpreter and starts nothing.
    setenv("COMSPEC", "/nonexistent/interpreter", 1);
    dados();
    shared->values = {
        std::bit_cast<std::uint64_t>(variaveis.c1),    std::bit_cast<std::uint64_t>(variaveis.c2),
        std::bit_cast<std::uint64_t>(variaveis.x(1)),  std::bit_cast<std::uint64_t>(variaveis.x(2)),
        std::bit_cast<std::uint64_t>(variaveis.delta), variaveis.niter};
    shared->values_stored = true;
    std::exit(0);
}

std::string expected_report(int number) {
    char code[8];
    std::snprintf(code, sizeof code, "F%04d", number);
    return std::string("\r\nrun-time error ") + code + ": READ(dados.txt)\r\n- " +
           std::string(failure_message(number)) + "\r\n";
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

// The leak checker cannot stop the engine's threads in a forked child (they are not
// there) and would report false leaks at the child's exit.
extern "C" int __lsan_is_turned_off() { return getpid() != fuzzer_pid; }

// Every input forks the whole process, so the cost of a run grows with the memory the
// engine holds; a smaller quarantine of freed blocks keeps that down.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzer_pid = getpid();
    const char* temporary = std::getenv("TMPDIR");
    std::snprintf(directory, sizeof directory, "%s/data_reader_fuzz.XXXXXX",
                  temporary != nullptr && std::strlen(temporary) < 32 ? temporary : "/tmp");
    if (mkdtemp(directory) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::atexit(remove_directory);
    const std::size_t count = coverage_counters().size();
    void* block = mmap(nullptr, sizeof(shared_block) + count, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    shared = static_cast<shared_block*>(block);
    child_counters = reinterpret_cast<std::uint8_t*>(shared + 1);
    create_solver_arrays();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    {
        const std::string path = std::string(directory) + "/dados.txt";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
            std::perror("writing dados.txt");
            std::abort();
        }
    }
    shared->values_stored = false;
    std::fill_n(child_counters, coverage_counters().size(), std::uint8_t{0});

    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::abort();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        close(pipe_ends[0]);
        run_reads(pipe_ends[1]);
    }
    close(pipe_ends[1]);
    std::string standard_error;
    char chunk[4096];
    ssize_t n;
    // The engine's timer signal interrupts these calls: go on until the child has gone.
    while ((n = read(pipe_ends[0], chunk, sizeof chunk)) != 0) {
        if (n > 0) {
            standard_error.append(chunk, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            std::perror("reading the child's standard error");
            std::abort();
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            std::abort();
        }
    }
    take_child_counters();

    const model_outcome expected = run_model(file);
    const std::string want = expected.failure != 0
                                 ? "exit 1, report " + escaped(expected_report(expected.failure))
                                 : "exit 0, " + describe(expected.values);
    std::string got;
    if (WIFSIGNALED(status)) {
        got = "signal " + std::to_string(WTERMSIG(status)) + ", stderr " + escaped(standard_error);
        mismatch(file, want, got);
    }
    const int exit_status = WEXITSTATUS(status);
    if (exit_status == 0 && standard_error.empty() && shared->values_stored) {
        got = "exit 0, " + describe(shared->values);
    } else {
        got = "exit " + std::to_string(exit_status) + ", report " + escaped(standard_error);
    }
    // The form of the report and its number, whatever the model says.
    if (exit_status == 1) {
        int number = 0;
        if (std::sscanf(standard_error.c_str(), "\r\nrun-time error F%4d", &number) != 1 ||
            !is_read_failure(number) || standard_error != expected_report(number))
            mismatch(file, "one read failure report", got);
    } else if (exit_status != 0 || !standard_error.empty() || !shared->values_stored) {
        mismatch(file, "exit 0 and six values, or exit 1 and one read failure report", got);
    }
    if (got != want) mismatch(file, want, got);
    return 0;
}
