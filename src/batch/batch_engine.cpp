#include "batch/batch_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "library/case_line.h"
#include "batch/case_run.h"
#include "os/batch_streams.h"
#include "os/result_folders.h"
#include "os/signals.h"
#include "os/stop_requests.h"
#include "os/signal_take_over.h"
#include "os/standard_streams.h"

namespace {

// Longer lines are malformed; the rest of such a line is read past without being kept.
constexpr std::size_t longest_line = 65536;

std::string describe(int error) {
    switch (error) {
        case os::sys_error::file_not_found:
            return "No such file or directory";
        case os::sys_error::path_not_found:
            return "Not a directory";
        case os::sys_error::access_denied:
            return "Permission denied";
        case os::sys_error::file_exists:
            return "File exists";
        case os::sys_error::too_many_open_files:
            return "Too many open files";
        case os::sys_error::filename_too_long:
            return "File name too long";
        case os::sys_error::disk_full:
            return "No space left on device";
        case os::sys_error::write_protect:
            return "Read-only file system";
        case os::sys_error::invalid_name:
            return "Too many levels of symbolic links";
        case os::sys_error::broken_pipe:
            return "Broken pipe";
        case os::sys_error::lock_violation:
            return "Resource temporarily unavailable";
        default:
            // The system's words for it, read before anything else is called.
            return os::last_error_text();
    }
}

std::string padded(std::int64_t number, int width) {
    std::string text = std::to_string(number);
    if (std::ssize(text) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

int digits_of(std::int64_t number) { return static_cast<int>(std::to_string(number).size()); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool passed_over(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    return first == text.size() || text[first] == '#';
}

// ---------------------------------------------------------------------------------------
// Standard output and error, from the reading thread only.
class console {
  public:
    explicit console(bool progress)
        : progress_(progress), out_(os::standard_handle(1)), out_terminal_(os::is_terminal(out_)) {}

    void message(const std::string& text) {
        clear_progress();
        os::write_standard_error("principal03-batch: " + text + "\n");
    }
    std::string& buffer() { return buffer_; }

    // Writes what the buffer holds: whole lines only, so that the output is cut, if ever,
    // between two lines. A write a stop request cuts short goes on with the rest.
    int flush() {
        if (buffer_.empty()) return os::sys_error::none;
        if (out_terminal_) clear_progress();
        std::size_t done = 0;
        int aborted = 0, error = os::sys_error::none;
        while (done < buffer_.size()) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data()) + done;
            const os::transfer_result result = os::write_file(out_, bytes, buffer_.size() - done);
            done += result.count;
            if (result.error == os::sys_error::operation_aborted) {
                aborted = result.count == 0 ? aborted + 1 : 0;
                if (aborted < 8) continue;
            }
            if (result.error != os::sys_error::none) {
                error = result.error;
                break;
            }
            if (done < buffer_.size() && result.count == 0) {
                error = os::sys_error::disk_full;
                break;
            }
        }
        buffer_.erase(0, done);
        return error;
    }

    void show_progress(std::int64_t done, std::int64_t total, double seconds) {
        if (!progress_) return;
        char text[160];
        if (total > 0) {
            int n = std::snprintf(text, sizeof text, "\r%lld of %lld cases  %.1f s elapsed",
                                  static_cast<long long>(done), static_cast<long long>(total),
                                  seconds);
            if (done > 0 && n > 0)
                std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                              "  about %.0f s left",
                              seconds * static_cast<double>(total - done) / static_cast<double>(done));
        } else {
            std::snprintf(text, sizeof text, "\r%lld cases  %.1f s elapsed",
                          static_cast<long long>(done), seconds);
        }
        std::string line(text);
        if (std::ssize(line) - 1 < shown_width_) line.append(static_cast<std::size_t>(shown_width_ - (std::ssize(line) - 1)), ' ');
        os::write_standard_error(line);
        shown_width_ = static_cast<int>(std::strlen(text)) - 1;
    }
    void clear_progress() {
        if (shown_width_ == 0) return;
        // Built in place: GCC 12 at -O3 warns falsely (restrict) on "\r" + std::string.
        std::string blank(static_cast<std::size_t>(shown_width_) + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        os::write_standard_error(blank);
        shown_width_ = 0;
    }

  private:
    bool progress_;
    os::file_handle out_;
    bool out_terminal_;
    std::string buffer_;
    int shown_width_ = 0;
};

// ---------------------------------------------------------------------------------------
// The result folder: each file made under a fresh name, then given its final one.
class result_folder {
  public:
    result_folder(os::folder_handle folder, int width) : folder_(std::move(folder)), width_(width) {}
    ~result_folder() { os::close_folder(folder_); }

    // Runs the case, writing its result file; the message of what went wrong, or empty.
    std::string run(std::int64_t line_number, const p03_values& values, p03_result& report) {
        const std::string final_name = padded(line_number, width_) + ".txt";
        const std::string shown = folder_.name + "/" + final_name;
        os::temporary_result temporary;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                run_case(values, nullptr, report);
                return {};
            }
            temporary = os::create_temporary(folder_, final_name);
            if (temporary.error == os::sys_error::none) names_.push_back(temporary.name);
        }
        std::string problem;
        if (temporary.planted > 0)
            problem = "in " + folder_.name + ", " + std::to_string(temporary.planted) +
                      " name(s) chosen for a temporary file of " + final_name +
                      " were taken by files the batch had not made; another name was used";
        if (temporary.error != os::sys_error::none) {
            run_case(values, nullptr, report);
            return join(problem, "cannot write " + shown + ": " + describe(temporary.error));
        }
        std::FILE* stream = os::stream_of(temporary.handle);
        if (stream == nullptr) {
            run_case(values, nullptr, report);
            forget(temporary.name, true);
            return join(problem, "cannot write " + shown + ": " + std::strerror(errno));
        }
        const bool bytes_written = run_case(values, stream, report);
        errno = 0;
        const bool written = bytes_written && std::fflush(stream) == 0;
        const int write_errno = errno;
        const bool closed = std::fclose(stream) == 0;
        if (!written || !closed) {
            forget(temporary.name, true);
            return join(problem, "cannot write " + shown + ": " +
                                     std::strerror(write_errno != 0 ? write_errno : errno));
        }
        std::lock_guard lock(mutex_);
        remove_name(temporary.name);
        if (stopping_) {
            os::remove_from_folder(folder_, temporary.name);
            return problem;
        }
        const int published = os::publish(folder_, temporary.name, final_name);
        if (published == os::sys_error::none) return problem;
        os::remove_from_folder(folder_, temporary.name);
        if (published == os::sys_error::file_exists)
            return join(problem, shown + " is not a regular file (a link, a FIFO, a folder: "
                                         "not made by the batch); left as it is, the case's "
                                         "result file not written");
        return join(problem, "cannot name " + shown + ": " + describe(published));
    }

    // From now on no file is made or named, and the temporary files there are go.
    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const std::string& name : names_) os::remove_from_folder(folder_, name);
        names_.clear();
    }

  private:
    static std::string join(const std::string& a, const std::string& b) {
        return a.empty() ? b : a + "\n" + b;
    }
    void remove_name(const std::string& name) {
        const auto at = std::find(names_.begin(), names_.end(), name);
        if (at != names_.end()) names_.erase(at);
    }
    void forget(const std::string& name, bool remove) {
        std::lock_guard lock(mutex_);
        if (remove && std::find(names_.begin(), names_.end(), name) != names_.end())
            os::remove_from_folder(folder_, name);
        remove_name(name);
    }

    os::folder_handle folder_;
    int width_;
    std::mutex mutex_;
    std::vector<std::string> names_;  // the temporary files there now
    bool stopping_ = false;
};

// ---------------------------------------------------------------------------------------
// One input of the cases, read in blocks as they come: a line is taken as soon as its line
// end is there.
struct input {
    std::string name;
    os::file_handle handle;
    bool owned = false;
    bool regular = false;
};

// What a look ahead at a regular file tells: its lines and, of those, the cases.
struct input_count {
    std::int64_t lines = 0, cases = 0;
};

// A stretch of whole lines of one input, or of consecutive cases of a grid, between the
// reading and the writing. The reading thread only cuts the lines and numbers them; the
// worker that takes the block reads its cases, runs them and forms their outcome lines, so
// that the thread that reads and writes for all of them does little per line.
// Each block on cache lines of its own: neighbouring blocks are filled, run and written by
// different threads at once.
struct alignas(64) block {
    // The reading thread's part.
    std::int64_t first_line = 0;  // the number of the first line (of a grid: its first case)
    std::int64_t lines = 0;       // in `text` (of a grid: its cases, `shard.count` apart)
    bool grid = false;
    // Each line with its LF; one longer than longest_line is kept to longest_line + 1
    // bytes, which is enough to tell it is too long.
    std::string text;
    column_order order = usual_order;  // of the input's fields, from its header line
    std::int64_t header_at = 0;        // the input's header line, when it is in the block
    case_line header_fault;            // malformed when that header is wrong
    // The worker's part: the outcome lines of the block's cases, in order, and the
    // messages to tell before them, in line order.
    std::string out;
    std::vector<std::string> messages;
    std::int64_t cases = 0;
    // Set by the worker as its last touch of the block; the block is then the reading
    // thread's until it is written and filled again.
    std::atomic<bool> done{false};
};

// Where the workers wait once the cases are all done, until the process ends: a process
// that lets each of many threads end on its own pays for their teardown one after the
// other (each gives back its stack and buffers while the others do), where the end of the
// process takes them all down at once. Never destroyed, so that a worker waiting there
// holds nothing of the batch, which is gone before the process ends.
struct parking {
    std::mutex mutex;
    std::condition_variable arrived, never;
    std::uint64_t count = 0;  // the workers that came, in every batch of the process
};
parking& workers_parking() {
    static parking* const place = new parking;
    return *place;
}

// A case of a block while the worker has it. Its values and result are the worker's
// values[i] and results[i], i counting the cases that are not bad.
struct block_case {
    std::int64_t line_number = 0;
    bool bad = false;
    std::string message;  // what to tell about it, lines separated by LF; empty for nothing
};

// What a worker reuses from block to block, so that a block allocates nothing once the
// first ones have made the room.
struct worker_room {
    std::vector<block_case> cases;
    std::vector<p03_values> values;
    std::vector<p03_result> results;
};
class batch {
  public:
    explicit batch(const batch_options& options)
        : options_(options), console_(options.progress),
          blocks_(window_blocks(options.jobs)) {}

    int run() {
        if (!open_inputs()) return finish_early();
        std::int64_t last_line = 0;
        // The total (for the progress line) and the last line number (for the result files'
        // names) are counted ahead only where they are shown.
        const bool count_ahead = options_.progress || (options_.saida_dir && options_.saida_width == 0);
        if (!options_.grid && count_ahead) {
            bool all_regular = true;
            input_count counted;
            for (const input& in : inputs_) {
                if (!in.regular) {
                    all_regular = false;
                    break;
                }
                const input_count one = count_input(in, counted.lines);
                counted.lines += one.lines;
                counted.cases += one.cases;
            }
            if (all_regular) {
                total_ = counted.cases;
                last_line = counted.lines;
            }
        } else if (options_.grid) {
            total_ = 0;
            last_line = grid_total_;
            for (std::int64_t n = 1; n <= grid_total_ && n <= options_.shard.count; ++n)
                if (options_.shard.takes(n))
                    total_ += (grid_total_ - n) / options_.shard.count + 1;
        }
        if (options_.saida_dir) {
            const int width = options_.saida_width > 0 ? options_.saida_width
                                                       : (last_line > 0 ? digits_of(last_line) : 1);
            const os::folder_result opened = os::open_folder(*options_.saida_dir);
            if (opened.error != os::sys_error::none) {
                console_.message("cannot make the folder " + *options_.saida_dir + ": " +
                                 describe(opened.error));
                return finish_early();
            }
            os::folder_handle folder = opened.folder;
            const int locked = os::lock_folder(folder);
            if (locked != os::sys_error::none) {
                console_.message(
                    locked == os::sys_error::lock_violation
                        ? "another principal03-batch is writing in " + *options_.saida_dir +
                              "; its result files and these would be mixed: nothing run"
                        : "cannot lock the folder " + *options_.saida_dir + ": " + describe(locked));
                os::close_folder(folder);
                return finish_early();
            }
            folder_ = std::make_unique<result_folder>(std::move(folder), width);
        }
        {
            std::lock_guard lock(workers_parking().mutex);
            parked_before_ = workers_parking().count;
        }
        if (const int error = start_workers(); error != 0) {
            console_.message(std::string("cannot start a thread: ") + std::strerror(error));
            return finish_early();
        }
        console_.buffer() += header_text(options_.format);
        started_ = std::chrono::steady_clock::now();
        if (options_.grid)
            read_grid();
        else
            read_inputs();
        publish();
        {
            std::lock_guard lock(mutex_);
            input_ended_ = true;
        }
        work_ready_.notify_all();
        write_done(true);
        wait_for_workers();
        write_out();
        console_.clear_progress();
        close_inputs();
        return status_;
    }

  private:
    int finish_early() {
        close_inputs();
        return 1;
    }

    // --- inputs -----------------------------------------------------------------------
    bool open_inputs() {
        std::vector<std::string> names = options_.files;
        if (options_.grid) return true;
        if (names.empty()) names.push_back("-");
        for (const std::string& name : names) {
            input in;
            if (name == "-") {
                in = {"standard input", os::standard_handle(0), false, false};
            } else {
                const os::open_result opened = os::open_file(name, os::file_access::read_only, false);
                if (opened.error != os::sys_error::none) {
                    console_.message("cannot read " + name + ": " + describe(opened.error));
                    status_ = 1;
                    continue;
                }
                in = {name, opened.handle, true, false};
            }
            const os::kind_result kind = os::kind_of(in.handle);
            in.regular = kind.error == os::sys_error::none && kind.kind == os::handle_kind::disk;
            inputs_.push_back(in);
        }
        return true;
    }
    void close_inputs() {
        for (const input& in : inputs_)
            if (in.owned) os::close_file(in.handle);
        inputs_.clear();
    }

    // The lines and cases of a regular file from where it stands, read without moving it,
    // as read_inputs will take them; `before` lines come before it.
    input_count count_input(const input& in, std::int64_t before) {
        input_count count;
        const os::size_result at = os::current_offset(in.handle);
        if (at.error != os::sys_error::none) return count;
        std::uint64_t offset = at.value;
        std::vector<unsigned char> block(1 << 20);
        std::string line;
        bool long_line = false, any = false, header_seen = false;
        const auto end_line = [&] {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++count.lines;
            const std::int64_t number = before + count.lines;
            if (long_line || !passed_over(line)) {
                bool is_case = true;
                if (!header_seen && !long_line) {
                    header_seen = true;
                    const header_line header = read_header_line(line);
                    if (header.is_header && header.fault.kind != line_kind::malformed) is_case = false;
                }
                header_seen = true;
                if (is_case && options_.shard.takes(number)) ++count.cases;
            }
            line.clear();
            long_line = false;
            any = false;
        };
        for (;;) {
            const os::transfer_result got = os::read_at(in.handle, offset, block.data(), block.size());
            if (got.error != os::sys_error::none) return {};
            if (got.count == 0) break;
            offset += got.count;
            for (std::size_t i = 0; i < got.count; ++i) {
                const char c = static_cast<char>(block[i]);
                if (c == '\n') {
                    end_line();
                    continue;
                }
                any = true;
                if (line.size() < longest_line + 1)
                    line += c;
                else
                    long_line = true;
                if (line.size() > longest_line) long_line = true;
            }
        }
        if (any) end_line();
        return count;
    }

    enum class read_status { data, end, stopped };

    // One read of what the input has: before a pipe or a terminal is waited on, the lines
    // read so far go to the workers and the cases done meanwhile are written out, so that
    // each line is answered as soon as it is done, not when a block fills.
    read_status refill(input& in) {
        filled_ = 0;
        if (!in.regular) {
            if (!cut_block()) return read_status::stopped;
            publish();
            for (;;) {
                if (os::stop_signal() != 0) return read_status::stopped;
                if (!write_done(false)) return read_status::stopped;
                write_out();
                const os::wait_outcome waited =
                    os::wait_for_input(in.handle, in_flight() > 0 ? 2 : 100);
                if (waited != os::wait_outcome::timed_out) break;
            }
        }
        const os::transfer_result got = os::read_file(
            in.handle, reinterpret_cast<unsigned char*>(buffer_.data()), buffer_.size());
        if (got.error == os::sys_error::operation_aborted) return read_status::stopped;
        if (got.error != os::sys_error::none) {
            console_.message("cannot read " + in.name + ": " + describe(got.error));
            status_ = 1;
            return read_status::end;
        }
        if (got.count == 0) return read_status::end;
        filled_ = got.count;
        return read_status::data;
    }

    // Cuts the inputs into lines (LF, or CR LF) and the lines into blocks. Only what tells
    // where the cases start is read here: the blank and remark lines before an input's
    // first other line, and whether that line is a header.
    void read_inputs() {
        for (input& in : inputs_) {
            header_seen_ = false;
            order_ = usual_order;
            std::string& partial = partial_;  // a line whose end has not come yet
            partial.clear();
            bool open_line = false;
            for (;;) {
                const read_status got = refill(in);
                if (got == read_status::stopped) return act_on_stop();
                if (got == read_status::end) break;
                const char* at = buffer_.data();
                const char* const end = at + filled_;
                while (at < end) {
                    const char* lf = static_cast<const char*>(
                        std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
                    const char* stop = lf != nullptr ? lf : end;
                    const std::size_t count = static_cast<std::size_t>(stop - at);
                    if (lf != nullptr && !open_line) {
                        if (!take_line(std::string_view(at, count))) return act_on_stop();
                    } else {
                        const std::size_t room = longest_line + 1 - std::min(longest_line + 1, partial.size());
                        partial.append(at, std::min(count, room));
                        open_line = true;
                        if (lf != nullptr) {
                            if (!take_line(partial)) return act_on_stop();
                            partial.clear();
                            open_line = false;
                        }
                    }
                    at = lf != nullptr ? lf + 1 : end;
                }
            }
            if (open_line && !take_line(partial)) return act_on_stop();
            // A block holds the lines of one input: the next has its own header.
            if (!cut_block()) return act_on_stop();
        }
    }

    // One line, without its LF (a CR before it kept): put into the block being filled.
    bool take_line(std::string_view raw) {
        if (!open_block(line_number_ + 1)) return false;
        ++line_number_;
        block& b = blocks_[index(filled_seq_)];
        if (!header_seen_) {
            if (raw.size() > longest_line) {
                header_seen_ = true;
            } else {
                const std::string_view text = without_cr(raw);
                if (!passed_over(text)) {
                    header_seen_ = true;
                    header_line header = read_header_line(text);
                    if (header.is_header) {
                        b.header_at = line_number_;
                        if (header.fault.kind == line_kind::malformed)
                            b.header_fault = std::move(header.fault);
                        else
                            order_ = header.order;
                    }
                }
            }
        }
        b.text.append(raw.data(), std::min(raw.size(), longest_line + 1));
        b.text += '\n';
        ++b.lines;
        if (b.lines >= block_lines_ || b.text.size() >= block_bytes) return cut_block();
        return true;
    }

    void read_grid() {
        for (std::int64_t n = options_.shard.index == 0 ? options_.shard.count : options_.shard.index;
             n <= grid_total_; n += options_.shard.count) {
            if (!open_block(n)) return act_on_stop();
            block& b = blocks_[index(filled_seq_)];
            b.grid = true;
            ++b.lines;
            if (b.lines >= block_lines_ && !cut_block()) return act_on_stop();
        }
        if (!cut_block()) return act_on_stop();
    }

    // The values of the grid's case n (counted from 1): the first axis varies slowest.
    run_values grid_case(std::int64_t n) const {
        run_values values = options_.fixed;
        std::int64_t rest = n - 1;
        for (std::size_t a = options_.axes.size(); a-- > 0;) {
            const grid_axis& axis = options_.axes[a];
            const std::int64_t i = rest % axis.count;
            rest /= axis.count;
            double real = axis.from;
            std::int32_t integer = static_cast<std::int32_t>(axis.from);
            if (axis.count > 1) {
                const double share = static_cast<double>(i) / static_cast<double>(axis.count - 1);
                real = i == axis.count - 1 ? axis.to : axis.from + (axis.to - axis.from) * share;
                integer = static_cast<std::int32_t>(std::llround(real));
            }
            set_value(values, axis.value_index, real, integer);
        }
        return values;
    }

    static std::string_view without_cr(std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        return raw;
    }

    // --- the window -------------------------------------------------------------------
    // The reading thread fills blocks and hands them over (next_seq_, under the mutex); a
    // worker takes a block, runs it and marks it done (an atomic flag, its last touch of
    // the block); the reading thread writes the blocks done in order and only then fills
    // them again. filled_seq_, next_to_write_ and the block being filled (the one at
    // filled_seq_, while block_open_) are the reading thread's alone.
    static constexpr std::size_t block_bytes = 16384;  // a block is cut once it holds as much
    // Blocks in the window: room for each worker to take dozens while the reading thread
    // waits for a core, or for the block at the head, on a machine shared with other work.
    static std::size_t window_blocks(unsigned jobs) {
        const std::size_t workers = jobs;
        return std::max<std::size_t>({64, 16 * workers, std::min<std::size_t>(64 * workers, 1024)});
    }
    static constexpr std::size_t window_bytes = 4 << 20;  // of lines in the blocks not written
    std::size_t index(std::int64_t seq) const {
        return static_cast<std::size_t>(seq % std::ssize(blocks_));
    }
    std::int64_t in_flight() const { return filled_seq_ - next_to_write_; }
    bool head_done() const {
        return next_to_write_ < filled_seq_ && blocks_[index(next_to_write_)].done.load();
    }

    // Makes sure a block is being filled, its first line `first_line` when it is new,
    // waiting for room with the blocks done written out meanwhile. False when a stop
    // request came.
    bool open_block(std::int64_t first_line) {
        if (block_open_) return true;
        while (in_flight() == std::ssize(blocks_) || text_in_flight_ > window_bytes) {
            publish();
            if (!write_done(false)) return false;
            write_out_soon();
            if (in_flight() < std::ssize(blocks_) && text_in_flight_ <= window_bytes) break;
            wait_for_head(std::ssize(blocks_) / 4);
            if (os::stop_signal() != 0) return false;
        }
        block& b = blocks_[index(filled_seq_)];
        b.first_line = first_line;
        b.lines = 0;
        b.grid = false;
        b.text.clear();
        b.order = order_;
        b.header_at = 0;
        b.header_fault = {};
        b.done.store(false);
        block_open_ = true;
        return true;
    }

    // Ends the block being filled and, now and then, hands the blocks over. A block is
    // as many lines as a share of those waiting for a worker, so that while few wait (a
    // start, or expensive cases) every worker gets some, and while many wait the handing
    // over costs little against them.
    bool cut_block() {
        if (!block_open_) return true;
        block& b = blocks_[index(filled_seq_)];
        block_open_ = false;
        b.order = order_;
        text_in_flight_ += b.text.size();
        lines_cut_ += b.lines;
        unpublished_lines_ += b.lines;
        ++filled_seq_;
        const std::int64_t waiting = lines_cut_ - lines_taken_.load(std::memory_order_relaxed);
        block_lines_ = std::clamp<std::int64_t>(waiting / (2 * std::int64_t{options_.jobs}), 1, 64);
        if (unpublished_lines_ >= 32) publish();
        if (os::stop_signal() != 0) return false;
        // Blocks finished meanwhile go out now and then.
        if ((filled_seq_ & 15) == 0 && !write_done(false)) return false;
        if (console_.buffer().size() >= 65536) write_out();
        return true;
    }

    // Hands the blocks cut so far to the workers.
    void publish() {
        unpublished_lines_ = 0;
        {
            std::lock_guard lock(mutex_);
            if (next_seq_ == filled_seq_) return;
            next_seq_ = filled_seq_;
        }
        // One worker is woken; each one that takes work wakes the next while work is left.
        work_ready_.notify_one();
    }

    // Waits a moment for the block `later` blocks after the next in order to be done, or
    // for the next one when that one is done already, so that a full window is refilled
    // in a stretch rather than block by block.
    void wait_for_head(std::int64_t later = 0) {
        if (in_flight() == 0) return;
        std::int64_t target = std::min(next_to_write_ + later, filled_seq_ - 1);
        if (blocks_[index(target)].done.load()) target = next_to_write_;
        std::unique_lock lock(mutex_);
        wake_at_.store(target);
        writer_waiting_.store(true);
        if (!blocks_[index(target)].done.load())
            case_done_.wait_for(lock, std::chrono::milliseconds(50));
        writer_waiting_.store(false);
    }

    // Writes the output when enough of it waits, or it has waited long enough.
    void write_out_soon() {
        const auto now = std::chrono::steady_clock::now();
        if (console_.buffer().size() < 65536 && now - last_write_ < std::chrono::milliseconds(200))
            return;
        last_write_ = now;
        write_out();
    }

    // The block at the head, done, goes into the output: its messages first.
    void write_head(bool tell) {
        block& b = blocks_[index(next_to_write_)];
        if (tell) {
            for (const std::string& message : b.messages) console_.message(message);
            if (!b.messages.empty()) status_ = 1;
        }
        console_.buffer() += b.out;
        text_in_flight_ -= b.text.size();
        cases_written_ += b.cases;
        // A block that once held long lines does not keep their room.
        if (b.text.capacity() > 2 * block_bytes) std::string().swap(b.text);
        if (b.out.capacity() > 8 * block_bytes) std::string().swap(b.out);
        ++next_to_write_;
    }

    // Moves the blocks done, in input order, into the output buffer. With `all`, waits
    // for every block; returns false when nothing is left (all) or a stop came.
    bool write_done(bool all) {
        if (all) publish();
        for (;;) {
            bool moved = false;
            while (head_done()) {
                write_head(true);
                if (console_.buffer().size() >= 65536) write_out();
                moved = true;
            }
            show_progress();
            if (os::stop_signal() != 0) {
                if (all) act_on_stop();
                return false;
            }
            if (!all) return true;
            if (in_flight() == 0) return false;
            if (moved) write_out_soon();
            wait_for_head();
        }
    }

    void write_out() {
        const int error = console_.flush();
        if (error == os::sys_error::none) return;
        const std::string why = describe(error);
        if (folder_) folder_->stop();
        // Quiet, as a program that writes into a pipe whose reader left.
        if (error == os::sys_error::broken_pipe) os::end_by_broken_pipe();
        console_.message("cannot write the output: " + why);
        std::_Exit(1);
    }

    // A stop request: the lines of the cases done go out in order, the temporary files
    // go, and the process ends by the signal.
    [[noreturn]] void act_on_stop() {
        const int signal_number = os::stop_signal();
        if (folder_) folder_->stop();
        while (head_done()) write_head(false);
        console_.flush();
        console_.clear_progress();
        os::end_by_signal(signal_number);
    }

    void show_progress() {
        if (!options_.progress) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress_ < std::chrono::milliseconds(200)) return;
        last_progress_ = now;
        console_.show_progress(cases_written_, total_,
                               std::chrono::duration<double>(now - started_).count());
    }

    // --- the workers ------------------------------------------------------------------
    // One thread starts the others, one after the other, then works too: the reading
    // thread starts reading at once, and on a busy machine no worker waits for another
    // to be given a core before it is started. A new thread has the signal mask of the
    // one that starts it: held back from the first one on. Where the system starts no more
    // threads (a process limit, say), the ones started do the work; the error number when
    // not even the first could be started, else 0.
    int start_workers() {
        try {
            std::thread([this] {
                os::keep_signals_off_this_thread();
                unsigned started = 1;
                try {
                    for (; started < options_.jobs; ++started)
                        std::thread([this] { serve(); }).detach();
                } catch (const std::system_error&) {
                }
                {
                    std::lock_guard lock(workers_parking().mutex);
                    workers_started_ = started;
                }
                serve();
            }).detach();
        } catch (const std::system_error& e) {
            return e.code().value() != 0 ? e.code().value() : EAGAIN;
        }
        return 0;
    }

    // A worker's life: the cases, then the wait for the end of the process.
    void serve() {
        work();
        parking& park = workers_parking();
        std::unique_lock lock(park.mutex);
        ++park.count;
        park.arrived.notify_all();
        for (;;) park.never.wait(lock);
    }

    // Until every worker is out of the batch, waiting for the end of the process.
    void wait_for_workers() {
        parking& park = workers_parking();
        std::unique_lock lock(park.mutex);
        park.arrived.wait(lock, [&] {
            return workers_started_ != 0 && park.count - parked_before_ == workers_started_;
        });
    }

    void work() {
        worker_room room;
        for (;;) {
            std::int64_t seq;
            bool more;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [this] { return next_to_take_ < next_seq_ || input_ended_; });
                if (next_to_take_ == next_seq_) return;
                seq = next_to_take_++;
                more = next_to_take_ < next_seq_;
            }
            if (more) work_ready_.notify_one();
            block& b = blocks_[index(seq)];
            lines_taken_.fetch_add(b.lines, std::memory_order_relaxed);
            run_block(b, room);
            b.done.store(true);
            // The writer is told only when it waits; the lock makes sure it is either
            // not yet looking (and then sees the flag) or already waiting.
            if (writer_waiting_.load() && seq == wake_at_.load()) {
                { std::lock_guard lock(mutex_); }
                case_done_.notify_one();
            }
        }
    }

    // The block's cases: read from its lines (or made from the grid), run, and their
    // outcome lines and messages formed in line order.
    void run_block(block& b, worker_room& room) {
        std::vector<block_case>& cases = room.cases;
        std::vector<p03_values>& values = room.values;
        cases.clear();
        values.clear();
        const auto add = [&](std::int64_t line_number, const run_values& case_values) {
            block_case& c = cases.emplace_back();
            c.line_number = line_number;
            values.push_back(library_values(case_values));
        };
        const auto add_bad = [&](std::int64_t line_number, int column, const std::string& text) {
            block_case& c = cases.emplace_back();
            c.line_number = line_number;
            c.bad = true;
            c.message = "line " + std::to_string(line_number) + ", column " +
                        std::to_string(column) + ": " + text;
        };
        if (b.grid) {
            for (std::int64_t i = 0; i < b.lines; ++i) {
                const std::int64_t n = b.first_line + i * options_.shard.count;
                add(n, grid_case(n));
            }
        } else {
            std::int64_t line_number = b.first_line;
            for (std::size_t at = 0; at < b.text.size(); ++line_number) {
                const std::size_t lf = b.text.find('\n', at);
                const std::string_view raw(b.text.data() + at, lf - at);
                at = lf + 1;
                if (raw.size() > longest_line) {
                    if (options_.shard.takes(line_number))
                        add_bad(line_number, longest_line + 1,
                                "a line longer than " + std::to_string(longest_line) + " bytes");
                    continue;
                }
                const std::string_view text = without_cr(raw);
                if (line_number == b.header_at) {
                    if (b.header_fault.kind == line_kind::malformed &&
                        options_.shard.takes(line_number))
                        add_bad(line_number, b.header_fault.column, b.header_fault.message);
                    continue;
                }
                if (passed_over(text) || !options_.shard.takes(line_number)) continue;
                const case_line read = read_case_line(text, b.order);
                if (read.kind == line_kind::malformed)
                    add_bad(line_number, read.column, read.message);
                else
                    add(line_number, read.values);
            }
        }

        // The results' room only grows: each result is made whole by its run.
        if (room.results.size() < values.size()) room.results.resize(values.size());
        const std::span<p03_result> results = std::span(room.results).first(values.size());
        if (folder_) {
            std::size_t next = 0;
            for (block_case& c : cases)
                if (!c.bad) {
                    c.message = folder_->run(c.line_number, values[next], results[next]);
                    ++next;
                }
        } else if (values.size() == 1) {
            run_case(values[0], nullptr, results[0]);
        } else if (values.size() > 1) {
            // Made together (in the vector unit's lanes where the processor has them),
            // each with its own lines.
            run_cases_together(values, results);
        }

        b.out.clear();
        b.messages.clear();
        b.cases = std::ssize(cases);
        std::size_t next = 0;
        for (const block_case& c : cases) {
            for (std::size_t from = 0; from < c.message.size();) {
                const std::size_t nl = std::min(c.message.find('\n', from), c.message.size());
                b.messages.push_back(c.message.substr(from, nl - from));
                from = nl + 1;
            }
            append_outcome(b.out, options_.format, c.line_number,
                           c.bad ? nullptr : &results[next++]);
        }
    }

  public:
    std::int64_t grid_total_ = 0;

  private:
    const batch_options& options_;
    console console_;
    std::unique_ptr<result_folder> folder_;
    std::vector<input> inputs_;
    std::vector<char> buffer_ = std::vector<char>(65536);
    std::size_t filled_ = 0;

    // The reading thread's.
    std::string partial_;
    std::int64_t line_number_ = 0;
    bool header_seen_ = false;
    column_order order_ = usual_order;
    bool block_open_ = false;
    std::int64_t block_lines_ = 1;  // the lines at which the block being filled is cut
    std::int64_t lines_cut_ = 0, unpublished_lines_ = 0;
    std::size_t text_in_flight_ = 0;

    std::vector<block> blocks_;
    // What the workers share with the reading thread, apart from what only the reading
    // thread touches.
    alignas(64) std::mutex mutex_;
    std::condition_variable work_ready_, case_done_;
    std::int64_t next_seq_ = 0, next_to_take_ = 0;  // under the mutex
    alignas(64) std::atomic<std::int64_t> lines_taken_{0};  // by the workers
    std::atomic<bool> writer_waiting_{false};
    std::atomic<std::int64_t> wake_at_{0};  // the block whose end the waiting writer wants
    alignas(64) std::int64_t filled_seq_ = 0, next_to_write_ = 0;  // the reading thread's
    std::uint64_t parked_before_ = 0;  // workers_parking().count before this batch's
    unsigned workers_started_ = 0;     // once all are started (under the parking's mutex)
    std::chrono::steady_clock::time_point last_write_{};
    bool input_ended_ = false;

    int status_ = 0;
    std::int64_t cases_written_ = 0, total_ = 0;
    std::chrono::steady_clock::time_point started_, last_progress_{};
};

}  // namespace

int run_batch(const batch_options& options) {
    batch work(options);
    if (options.grid) {
        std::int64_t total = 1;
        for (const grid_axis& axis : options.axes) total *= axis.count;
        work.grid_total_ = total;
    }
    return work.run();
}
