#include "batch/batch_engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "library/case_line.h"
#include "batch/case_run.h"

namespace {

// Longer lines are malformed; the rest of such a line is read past without being kept.
constexpr std::size_t longest_line = 65536;

void message(const std::string& text) {
    std::fprintf(stderr, "principal03-batch: %s\n", text.c_str());
}

// The lines of the inputs in turn, each without its line end (LF, or CR LF).
class line_reader {
  public:
    explicit line_reader(std::vector<batch_input> inputs) : inputs_(std::move(inputs)) {}

    // False at the end of the last input.
    bool next(std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        bool any = false;
        while (current_ < inputs_.size()) {
            if (at_ == filled_ && !refill()) {
                ++current_;
                // A last line without its line end is a line all the same.
                if (any) break;
                continue;
            }
            any = true;
            const char* begin = buffer_.data() + at_;
            const char* end = buffer_.data() + filled_;
            const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
            const char* stop = lf != nullptr ? lf : end;
            const std::size_t room = longest_line - std::min(longest_line, line.size());
            const std::size_t count = static_cast<std::size_t>(stop - begin);
            line.append(begin, std::min(count, room));
            if (count > room) too_long = true;
            at_ += count;
            if (lf != nullptr) {
                ++at_;
                break;
            }
        }
        if (!any) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    // Whether the next line can be taken without waiting for the input.
    bool buffered() const { return at_ < filled_; }
    bool failed() const { return failed_; }
    std::uint64_t bytes_read() const { return bytes_read_; }

  private:
    // False at the end of the current input.
    bool refill() {
        std::FILE* stream = inputs_[current_].stream;
        filled_ = std::fread(buffer_.data(), 1, buffer_.size(), stream);
        at_ = 0;
        bytes_read_ += filled_;
        if (filled_ > 0) return true;
        if (std::ferror(stream)) {
            message("cannot read " + inputs_[current_].name + ": " + std::strerror(errno));
            failed_ = true;
        }
        return false;
    }

    std::vector<batch_input> inputs_;
    std::vector<char> buffer_ = std::vector<char>(65536);
    std::size_t at_ = 0, filled_ = 0;
    std::size_t current_ = 0;
    std::uint64_t bytes_read_ = 0;
    bool failed_ = false;
};

// One case between reading and writing.
struct case_entry {
    std::int64_t line_number = 0;
    bool bad = false;
    run_values values;
    std::string output;
    std::string error;  // a result file that could not be written
};

// Cases travel in blocks of consecutive lines: a worker takes a block, the writer writes
// it whole. A block is handed on when full, or when the input has nothing more ready, so
// that cases typed or piped in slowly are answered without waiting for more.
constexpr std::size_t block_cases = 256;
struct block {
    std::vector<case_entry> cases;
    bool done = false;
};

class pipeline {
  public:
    pipeline(const batch_options& options, std::FILE* out)
        : options_(options), out_(out), blocks_(4 * std::size_t{options.jobs} + 2) {}

    int run(line_reader& reader, std::uint64_t input_size) {
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < options_.jobs; ++i) workers.emplace_back([this] { work(); });
        started_ = std::chrono::steady_clock::now();
        input_size_ = input_size;

        std::string text;
        bool too_long = false;
        std::int64_t line_number = 0;
        std::vector<case_entry> cases;
        for (;;) {
            if (!cases.empty() && (cases.size() == block_cases || !reader.buffered())) {
                bytes_read_ = reader.bytes_read();
                enqueue(std::move(cases));
                cases.clear();
            }
            if (!reader.next(text, too_long)) break;
            ++line_number;
            case_entry entry;
            entry.line_number = line_number;
            if (too_long) {
                note_bad(line_number, longest_line + 1,
                         "a line longer than " + std::to_string(longest_line) + " bytes");
                entry.bad = true;
            } else {
                const case_line read = read_case_line(text);
                if (read.kind == line_kind::passed_over) continue;
                if (read.kind == line_kind::malformed) {
                    note_bad(line_number, read.column, read.message);
                    entry.bad = true;
                } else {
                    entry.values = read.values;
                }
            }
            cases.push_back(std::move(entry));
        }
        if (!cases.empty()) enqueue(std::move(cases));
        {
            std::unique_lock lock(mutex_);
            input_ended_ = true;
        }
        work_ready_.notify_all();
        write_done_blocks(true);
        for (std::thread& worker : workers) worker.join();
        if (options_.progress) clear_progress();
        if (reader.failed()) status_ = 1;
        if (std::fflush(out_) != 0 || std::ferror(out_)) {
            message(std::string("cannot write the output: ") + std::strerror(errno));
            status_ = 1;
        }
        return status_;
    }

  private:
    void note_bad(std::int64_t line_number, int column, const std::string& text) {
        if (options_.progress) clear_progress();
        message("line " + std::to_string(line_number) + ", column " + std::to_string(column) +
                ": " + text);
        status_ = 1;
    }

    // Waits for room in the window, writing out the blocks done meanwhile.
    void enqueue(std::vector<case_entry> cases) {
        for (;;) {
            write_done_blocks(false);
            std::unique_lock lock(mutex_);
            if (next_seq_ - next_to_write_ < std::ssize(blocks_)) {
                blocks_[index(next_seq_)] = {std::move(cases), false};
                ++next_seq_;
                break;
            }
            block_done_.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return blocks_[index(next_to_write_)].done; });
        }
        work_ready_.notify_one();
    }

    // Writes the blocks done in input order; with `all`, waits for every block.
    void write_done_blocks(bool all) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (next_to_write_ < next_seq_ && blocks_[index(next_to_write_)].done) {
                std::vector<case_entry> cases = std::move(blocks_[index(next_to_write_)].cases);
                ++next_to_write_;
                lock.unlock();
                for (const case_entry& entry : cases) {
                    if (!entry.error.empty()) {
                        if (options_.progress) clear_progress();
                        message(entry.error);
                        status_ = 1;
                    }
                    const std::string output =
                        entry.bad ? bad_line(entry.line_number) : entry.output;
                    std::fwrite(output.data(), 1, output.size(), out_);
                    std::fputc('\n', out_);
                }
                cases_written_ += std::ssize(cases);
                lock.lock();
            }
            if (options_.progress) {
                lock.unlock();
                show_progress();
                lock.lock();
            }
            if (!all || next_to_write_ == next_seq_) return;
            block_done_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    void work() {
        for (;;) {
            std::int64_t seq;
            std::vector<case_entry> cases;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock,
                                 [this] { return next_to_take_ < next_seq_ || input_ended_; });
                if (next_to_take_ == next_seq_) return;
                seq = next_to_take_++;
                cases = std::move(blocks_[index(seq)].cases);
            }
            for (case_entry& entry : cases)
                if (!entry.bad) run_one(entry);
            {
                std::unique_lock lock(mutex_);
                blocks_[index(seq)].cases = std::move(cases);
                blocks_[index(seq)].done = true;
            }
            block_done_.notify_all();
        }
    }

    // A case's result file is written under a temporary name and renamed once complete, so
    // that DIR/LINE.txt is never a cut-off file: not after a failed write, nor after an
    // interrupt, which leaves at most a DIR/LINE.txt.part behind.
    void run_one(case_entry& entry) {
        std::FILE* saida = nullptr;
        std::string path, partial;
        if (options_.saida_dir) {
            path = *options_.saida_dir + "/" + std::to_string(entry.line_number) + ".txt";
            partial = path + ".part";
            saida = std::fopen(partial.c_str(), "wb");
            if (saida == nullptr)
                entry.error = "cannot write " + partial + ": " + std::strerror(errno);
        }
        const case_report report = run_case(entry.values, saida);
        if (saida != nullptr) {
            const bool closed = std::fclose(saida) == 0;
            if (!report.saida_written || !closed) {
                if (entry.error.empty())
                    entry.error = "cannot write " + partial + ": " + std::strerror(errno);
                std::remove(partial.c_str());
            } else if (std::rename(partial.c_str(), path.c_str()) != 0) {
                entry.error = "cannot name " + path + ": " + std::strerror(errno);
                std::remove(partial.c_str());
            }
        }
        entry.output = report_line(entry.line_number, report);
    }

    std::size_t index(std::int64_t seq) const {
        return static_cast<std::size_t>(seq % std::ssize(blocks_));
    }

    void show_progress() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress_ < std::chrono::milliseconds(100)) return;
        last_progress_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        char text[120];
        if (input_size_ > 0) {
            const double share =
                std::min(1.0, static_cast<double>(bytes_read_) / static_cast<double>(input_size_));
            const int filled = static_cast<int>(share * 30);
            std::snprintf(text, sizeof text, "\r[%.*s%.*s] %3d%%  %lld cases  %.1f s", filled,
                          "##############################", 30 - filled,
                          "------------------------------", static_cast<int>(share * 100),
                          static_cast<long long>(cases_written_), seconds);
        } else {
            std::snprintf(text, sizeof text, "\r%lld cases  %.1f s",
                          static_cast<long long>(cases_written_), seconds);
        }
        std::fputs(text, stderr);
        progress_shown_ = true;
    }
    void clear_progress() {
        if (!progress_shown_) return;
        std::fprintf(stderr, "\r%60s\r", "");
        progress_shown_ = false;
    }

    // Only the reading thread reads input, writes output and messages, and touches the
    // counts below the mutex's; workers share the blocks and the three sequence numbers.
    const batch_options& options_;
    std::FILE* out_;
    std::vector<block> blocks_;
    std::mutex mutex_;
    std::condition_variable work_ready_, block_done_;
    std::int64_t next_seq_ = 0, next_to_take_ = 0, next_to_write_ = 0;
    bool input_ended_ = false;

    int status_ = 0;
    std::int64_t cases_written_ = 0;
    std::chrono::steady_clock::time_point started_, last_progress_{};
    std::uint64_t input_size_ = 0, bytes_read_ = 0;
    bool progress_shown_ = false;
};

}  // namespace

int run_batch(std::vector<batch_input> inputs, const batch_options& options, std::FILE* out) {
    std::uint64_t input_size = 0;
    if (options.progress) {
        for (const batch_input& input : inputs) {
            // The share read is shown where every input has a size to be read against.
            if (std::fseek(input.stream, 0, SEEK_END) != 0) {
                input_size = 0;
                break;
            }
            const long size = std::ftell(input.stream);
            std::rewind(input.stream);
            if (size <= 0) {
                input_size = 0;
                break;
            }
            input_size += static_cast<std::uint64_t>(size);
        }
    }
    line_reader reader(std::move(inputs));
    pipeline batch(options, out);
    return batch.run(reader, input_size);
}
