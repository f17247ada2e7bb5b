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
    std::string run(std::int64_t line_number, const run_values& values, case_report& report) {
        const std::string final_name = padded(line_number, width_) + ".txt";
        const std::string shown = folder_.name + "/" + final_name;
        os::temporary_result temporary;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                report = run_case(values, nullptr);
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
            report = run_case(values, nullptr);
            return join(problem, "cannot write " + shown + ": " + describe(temporary.error));
        }
        std::FILE* stream = os::stream_of(temporary.handle);
        if (stream == nullptr) {
            report = run_case(values, nullptr);
            forget(temporary.name, true);
            return join(problem, "cannot write " + shown + ": " + std::strerror(errno));
        }
        report = run_case(values, stream);
        errno = 0;
        const bool written = report.saida_written && std::fflush(stream) == 0;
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

struct source_case {
    std::int64_t line_number = 0;
    bool bad = false;
    run_values values;
};

// One case between reading and writing.
struct slot {
    std::int64_t line_number = 0;
    bool bad = false;
    run_values values;
    case_report report;
    std::string error;
    std::atomic<bool> done{false};
};

class batch {
  public:
    explicit batch(const batch_options& options)
        : options_(options), console_(options.progress),
          slots_(std::max<std::size_t>(256, 64 * std::size_t{options.jobs})) {}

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
        console_.buffer() += header_text(options_.format);
        started_ = std::chrono::steady_clock::now();

        std::vector<std::thread> workers;
        for (unsigned i = 0; i < options_.jobs; ++i) workers.emplace_back([this] { work(); });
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
        for (std::thread& worker : workers) worker.join();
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

    enum class read_status { line, end, stopped };

    // The next line of the current input, without its line end (LF, or CR LF).
    read_status next_line(input& in, std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        bool any = false;
        for (;;) {
            if (at_ == filled_) {
                const read_status got = refill(in);
                if (got == read_status::stopped) return got;
                if (got == read_status::end) {
                    if (!any) return read_status::end;
                    break;
                }
            }
            any = true;
            const char* begin = buffer_.data() + at_;
            const char* end = buffer_.data() + filled_;
            const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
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
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return read_status::line;
    }

    // One read of what the input has: a pipe or a terminal is waited on with the cases
    // done meanwhile written out, so that each is answered as soon as it is done.
    read_status refill(input& in) {
        at_ = filled_ = 0;
        if (!in.regular) {
            // What was read so far goes to the workers before the wait.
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
        return read_status::line;
    }

    void read_inputs() {
        std::string text;
        bool too_long = false;
        std::int64_t line_number = 0;
        for (input& in : inputs_) {
            at_ = filled_ = 0;
            column_order order = usual_order;
            bool header_seen = false;
            for (;;) {
                const read_status got = next_line(in, text, too_long);
                if (got == read_status::stopped) return act_on_stop();
                if (got == read_status::end) break;
                ++line_number;
                source_case entry;
                entry.line_number = line_number;
                if (too_long) {
                    header_seen = true;
                    if (!options_.shard.takes(line_number)) continue;
                    note_bad(line_number, longest_line + 1,
                             "a line longer than " + std::to_string(longest_line) + " bytes");
                    entry.bad = true;
                } else {
                    if (passed_over(text)) continue;
                    if (!header_seen) {
                        header_seen = true;
                        const header_line header = read_header_line(text);
                        if (header.is_header && header.fault.kind != line_kind::malformed) {
                            order = header.order;
                            continue;
                        }
                        if (header.is_header) {
                            if (!options_.shard.takes(line_number)) continue;
                            note_bad(line_number, header.fault.column, header.fault.message);
                            entry.bad = true;
                            if (!submit(entry)) return act_on_stop();
                            continue;
                        }
                    }
                    if (!options_.shard.takes(line_number)) continue;
                    const case_line read = read_case_line(text, order);
                    if (read.kind == line_kind::malformed) {
                        note_bad(line_number, read.column, read.message);
                        entry.bad = true;
                    } else {
                        entry.values = read.values;
                    }
                }
                if (!submit(entry)) return act_on_stop();
            }
        }
    }

    void read_grid() {
        run_values values = options_.fixed;
        for (std::int64_t n = options_.shard.index == 0 ? options_.shard.count : options_.shard.index;
             n <= grid_total_; n += options_.shard.count) {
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
            source_case entry;
            entry.line_number = n;
            entry.values = values;
            if (!submit(entry)) return act_on_stop();
        }
    }

    void note_bad(std::int64_t line_number, int column, const std::string& text) {
        console_.message("line " + std::to_string(line_number) + ", column " +
                         std::to_string(column) + ": " + text);
        status_ = 1;
    }

    // --- the window -------------------------------------------------------------------
    // The reading thread fills slots and hands them over a few at a time (next_seq_, under
    // the mutex); a worker takes a slot, runs it and marks it done (an atomic flag, its
    // last touch of the slot); the reading thread writes the slots done in order and only
    // then fills them again. next_to_write_ is the reading thread's alone.
    std::size_t index(std::int64_t seq) const {
        return static_cast<std::size_t>(seq % std::ssize(slots_));
    }
    std::int64_t in_flight() const { return filled_seq_ - next_to_write_; }
    bool head_done() const {
        return next_to_write_ < filled_seq_ && slots_[index(next_to_write_)].done.load();
    }

    // Hands the slots filled so far to the workers.
    void publish() {
        {
            std::lock_guard lock(mutex_);
            if (next_seq_ == filled_seq_) return;
            next_seq_ = filled_seq_;
        }
        // One worker is woken; each one that takes work wakes the next while work is left.
        work_ready_.notify_one();
    }

    // Waits a moment for the next case in order to be done, or (with `later`) for a case
    // further on, so that a full window is refilled in a stretch rather than case by case.
    void wait_for_head(std::int64_t later = 0) {
        if (in_flight() == 0) return;
        std::unique_lock lock(mutex_);
        const std::int64_t target = std::min(next_to_write_ + later, filled_seq_ - 1);
        wake_at_.store(target);
        writer_waiting_.store(true);
        if (!slots_[index(target)].done.load())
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

    // Puts the case in the window, waiting for room with the cases done written out
    // meanwhile. False when a stop request came.
    bool submit(const source_case& entry) {
        while (in_flight() == std::ssize(slots_)) {
            publish();
            if (!write_done(false)) return false;
            write_out_soon();
            if (in_flight() < std::ssize(slots_)) break;
            wait_for_head(std::ssize(slots_) / 4);
            if (os::stop_signal() != 0) return false;
        }
        slot& s = slots_[index(filled_seq_)];
        s.line_number = entry.line_number;
        s.bad = entry.bad;
        s.values = entry.values;
        s.error.clear();
        // A worker marks even a bad line done: a slot is the worker's from the moment it
        // is taken until it is marked, so that it is never filled again meanwhile.
        s.done.store(false);
        ++filled_seq_;
        // Handed over in small groups: one lock for several cases, yet few enough that a
        // few expensive cases go to as many threads.
        if (filled_seq_ - next_seq_ >= 32) publish();
        if (os::stop_signal() != 0) return false;
        // Cases finished meanwhile go out now and then.
        if ((filled_seq_ & 63) == 0 && !write_done(false)) return false;
        if (console_.buffer().size() >= 65536) write_out();
        return true;
    }

    // Moves the cases done, in input order, into the output buffer. With `all`, waits
    // for every case; returns false when nothing is left (all) or a stop came.
    bool write_done(bool all) {
        if (all) publish();
        for (;;) {
            bool moved = false;
            while (head_done()) {
                slot& s = slots_[index(next_to_write_)];
                if (!s.error.empty()) {
                    std::size_t from = 0;
                    for (;;) {
                        const std::size_t nl = s.error.find('\n', from);
                        console_.message(s.error.substr(from, nl - from));
                        if (nl == std::string::npos) break;
                        from = nl + 1;
                    }
                    status_ = 1;
                }
                append_outcome(console_.buffer(), options_.format, s.line_number,
                               s.bad ? nullptr : &s.report);
                ++next_to_write_;
                ++cases_written_;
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
        while (head_done()) {
            slot& s = slots_[index(next_to_write_)];
            append_outcome(console_.buffer(), options_.format, s.line_number,
                           s.bad ? nullptr : &s.report);
            ++next_to_write_;
        }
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
    void work() {
        os::keep_signals_off_this_thread();
        for (;;) {
            std::int64_t first, count;
            bool more;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [this] { return next_to_take_ < next_seq_ || input_ended_; });
                if (next_to_take_ == next_seq_) return;
                // One case at a time while few are waiting, so that every core has one of a
                // few expensive cases; a few at a time when many cheap ones are.
                const std::int64_t waiting = next_seq_ - next_to_take_;
                count = std::clamp<std::int64_t>(waiting / (2 * std::int64_t{options_.jobs}), 1, 64);
                first = next_to_take_;
                next_to_take_ += count;
                more = next_to_take_ < next_seq_;
            }
            if (more) work_ready_.notify_one();
            // Without result files the group's cases are made together (in the vector
            // unit's lanes where the processor has them), each with its own lines.
            if (!folder_ && count > 1) {
                std::vector<slot*> cases;
                for (std::int64_t seq = first; seq < first + count; ++seq)
                    if (!slots_[index(seq)].bad) cases.push_back(&slots_[index(seq)]);
                std::vector<run_values> values;
                for (const slot* s : cases) values.push_back(s->values);
                std::vector<case_report> reports(values.size());
                run_cases_together(values, reports);
                for (std::size_t i = 0; i < cases.size(); ++i) cases[i]->report = reports[i];
            }
            for (std::int64_t seq = first; seq < first + count; ++seq) {
                slot& s = slots_[index(seq)];
                if (!s.bad) {
                    if (folder_)
                        s.error = folder_->run(s.line_number, s.values, s.report);
                    else if (count == 1)
                        s.report = run_case(s.values, nullptr);
                }
                s.done.store(true);
                // The writer is told only when it waits; the lock makes sure it is either
                // not yet looking (and then sees the flag) or already waiting.
                if (writer_waiting_.load() && seq >= wake_at_.load()) {
                    { std::lock_guard lock(mutex_); }
                    case_done_.notify_one();
                }
            }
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
    std::size_t at_ = 0, filled_ = 0;

    std::vector<slot> slots_;
    std::mutex mutex_;
    std::condition_variable work_ready_, case_done_;
    std::int64_t next_seq_ = 0, next_to_take_ = 0;  // under the mutex
    std::int64_t filled_seq_ = 0, next_to_write_ = 0;  // the reading thread's
    std::atomic<bool> writer_waiting_{false};
    std::atomic<std::int64_t> wake_at_{0};  // the case whose end the waiting writer wants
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
