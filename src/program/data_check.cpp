#include "program/data_check.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "core/dados.h"
#include "program/run_prediction.h"
#include "program/standard_output.h"
#include "program/value_warnings.h"
#include "numbers/character_classes.h"
#include "numbers/number_rendering.h"
#include "os/files.h"
#include "os/os_layer.h"
#include "os/standard_streams.h"
#include "failures/failure_report.h"
#include "runtime/file_channels.h"
#include "runtime/value_reads.h"
#include "core/variaveis.h"

namespace {

constexpr unsigned char line_feed = 10;
constexpr unsigned char carriage_return = 13;
// The status of a check that read six values and gave warnings.
constexpr int warnings_status = 3;


// Line numbers: a data file may hold more lines than a 32-bit count reaches.
using line_number = std::int64_t;

// A text of the file as far as it is shown: its first bytes, how many more there were, and
// its last byte. A remark of hundreds of megabytes is passed over by a run in a few
// kilobytes of memory, and so is it here.
class bounded_text {
  public:
    static constexpr std::size_t shown_bytes = 200;

    void push_back(char c) {
        if (kept_.size() < shown_bytes) {
            kept_.push_back(c);
        } else {
            ++more_;
        }
        if (c != ' ' && c != '\t') ++non_blank_;
        last_ = c;
    }
    bool empty() const { return kept_.empty(); }
    std::uint64_t size() const { return kept_.size() + more_; }
    char back() const { return last_; }
    const std::string& kept() const { return kept_; }
    // Bytes other than blanks and tabs, the last one left out when it is `unless_last`.
    bool any_non_blank_but(char unless_last) const {
        return non_blank_ > (last_ == unless_last && size() > 0 ? 1u : 0u);
    }

  private:
    std::string kept_;
    std::uint64_t more_ = 0;
    std::uint64_t non_blank_ = 0;
    char last_ = 0;
};

// What one read took from the file, as its observer saw it.
struct read_record {
    bounded_text source;          // from the first byte that is not a blank or line end on
    line_number first_line = 0;   // the line of that byte (0: none yet)
    line_number last_line = 0;    // the line of the last byte handed to the scanner
    bounded_text remark;          // the rest of the line passed over after the value
    line_number hidden_line = 0;  // a line whose CR hid bytes up to the next LF (0: none)
    bounded_text hidden;
    bool null_value = false;
    failure error = failure::none;  // set when the scanner or a conversion failed
};

class check_observer final : public read_observer {
  public:
    void begin_read() { record_ = {}; }
    const read_record& record() const { return record_; }
    line_number line_of_last_byte() const { return last_byte_line_; }
    bool any_byte() const { return last_byte_line_ != 0; }

    void scanned(unsigned char c) override {
        last_byte_line_ = line_;
        record_.last_line = line_;
        const bool starts = record_.first_line == 0;
        if (starts && (is_blank(c) || c == line_feed || c == carriage_return)) {
            if (c == line_feed) ++line_;
            return;
        }
        if (starts) record_.first_line = line_;
        record_.source.push_back(static_cast<char>(c));
        if (c == line_feed) ++line_;
    }

    void passed_over(unsigned char c, passed_over_reason reason) override {
        last_byte_line_ = line_;
        if (reason == passed_over_reason::rest_of_line) {
            if (c != line_feed) record_.remark.push_back(static_cast<char>(c));
        } else if (c != line_feed) {
            record_.hidden_line = line_;
            record_.hidden.push_back(static_cast<char>(c));
        }
        if (c == line_feed) ++line_;
    }

    void value_ended(bool null_value) override { record_.null_value = null_value; }
    void read_failed(failure name) override { record_.error = name; }

  private:
    read_record record_;
    line_number line_ = 1;
    line_number last_byte_line_ = 0;
};

check_observer observer;
std::string_view read_in_progress;  // the value whose read has not finished (empty: none)

void print(std::string_view text) { write_output(text); }

// What the look at dados.txt before the reads found.
os::file_facts data_file;

// Bytes shown in double quotes, control bytes and bytes above 127 as escapes.
std::string quoted(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The first `count` bytes of the text (all of them when it is shorter), quoted, with what
// is not shown counted after them.
std::string quoted(const bounded_text& text, std::uint64_t count) {
    const std::uint64_t shown = std::min<std::uint64_t>(count, text.kept().size());
    std::string out = quoted(std::string_view(text.kept()).substr(0, shown));
    if (count > shown) out += "\xE2\x80\xA6 " + std::to_string(count - shown) + " more bytes";
    return out;
}

std::string quoted(const bounded_text& text) { return quoted(text, text.size()); }

// The double exactly as read, to 17 significant digits: d.dddddddddddddddd E+dd.
std::string seventeen_digits(double value) {
    const decimal_intermediate d = decimal_digits(value);
    std::string out = std::signbit(value) ? "-" : "";
    out += d.digits[0];
    out += '.';
    for (int i = 1; i < 17; ++i) out += i < d.digit_count ? d.digits[i] : '0';
    const int exponent = d.digit_count == 1 && d.digits[0] == '0' ? 0 : d.decimal_exponent - 1;
    out += exponent < 0 ? "E-" : "E+";
    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    if (magnitude.size() < 2) out += '0';
    return out + magnitude;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string_view first_line_of(std::string_view source) {
    const std::size_t end = source.find_first_of("\r\n");
    return end == std::string_view::npos ? source : source.substr(0, end);
}

int warnings = 0;

// The length of an exponent (a letter, an optional sign, digits) at the start of `text`.
std::size_t exponent_after(std::string_view text) {
    if (text.empty() || std::string_view("eEdD").find(text[0]) == std::string_view::npos) return 0;
    std::size_t n = 1;
    if (n < text.size() && (text[n] == '+' || text[n] == '-')) ++n;
    const std::size_t digits_from = n;
    while (n < text.size() && is_digit(static_cast<unsigned char>(text[n]))) ++n;
    return n > digits_from ? n : 0;
}

void warn(const std::string& text) {
    print("       warning: " + text + "\n");
    ++warnings;
}

// The row of one finished read, then what was passed over and the warnings.
void show_read(std::string_view name, const std::string& value_as_read,
               std::string_view value_of_null, bool real, double value) {
    const read_record& r = observer.record();
    // The last byte handed to the scanner ended the value; the text before it was taken.
    const bounded_text& source = r.source;
    const unsigned char ender = source.empty() ? ' ' : static_cast<unsigned char>(source.back());
    // The text taken, as far as it is kept (a value is at most 259 bytes, so a value
    // that was read is kept whole).
    const std::uint64_t text_size = source.empty() ? 0 : source.size() - 1;
    const std::string_view text =
        std::string_view(source.kept())
            .substr(0, std::min<std::uint64_t>(text_size, source.kept().size()));
    const bool null_value = value_as_read.empty();

    std::string row =
        padded(std::string(name), 6) + " line " + padded(std::to_string(r.last_line), 5);
    if (null_value) {
        row += padded("null value", 16) + " keeps " + std::string(value_of_null);
    } else {
        row += padded(quoted(source, text_size), 16) + " = " + value_as_read;
    }
    print(row + "\n");
    if (r.hidden_line != 0)
        warn("a CR without its LF on line " + std::to_string(r.hidden_line) + " hides " +
             quoted(r.hidden) + " up to the next line end");
    // The remark without the CR of its CR LF.
    if (r.remark.any_non_blank_but('\r'))
        print("       passed over: " +
              quoted(r.remark, r.remark.size() - (r.remark.back() == '\r' ? 1 : 0)) + "\n");
    const std::string& remark = r.remark.kept();
    if (ender == ',' && !remark.empty() && is_digit(static_cast<unsigned char>(remark[0]))) {
        std::size_t digits = 0;
        while (digits < remark.size() && is_digit(static_cast<unsigned char>(remark[digits])))
            ++digits;
        digits += exponent_after(std::string_view(remark).substr(digits));
        const std::string written = std::string(text) + "," + remark.substr(0, digits);
        const std::string meant = std::string(text) + "." + remark.substr(0, digits);
        if (null_value) {
            warn(quoted(written) +
                 " is a null value: a comma ends a value and is never a "
                 "decimal mark; did you mean " +
                 meant + "?");
        } else {
            warn(quoted(written) + " is read as " + std::string(text) +
                 ": a comma ends a value and is never a decimal mark; did you mean " + meant + "?");
        }
    }
    if (!null_value)
        for (const std::string& w : value_warnings(text, ender, r.remark.kept(), real, value))
            warn(w);
    if (null_value)
        warn("a null value: " + std::string(name) + " keeps the value it had, " +
             std::string(value_of_null));
    // A line holding only "1*" (or an open parenthesis) is passed over while the read goes
    // on: the value then comes from a later line and every value after it shifts.
    if (r.first_line != 0 && r.first_line != r.last_line)
        warn("line " + std::to_string(r.first_line) + " is passed over: " + std::string(name) +
             " begins there with " + quoted(first_line_of(r.source.kept())) +
             " and is taken from line " + std::to_string(r.last_line) +
             ", so the values after it shift");
    flush_output();
}

// One read as the data stage makes it, then its row and its warnings.
void check_value(const data_value& value) {
    observer.begin_read();
    read_in_progress = value.name;
    std::string as_read;
    double real = 0;
    if (value.real()) {
        double& target = value.real_place(variaveis);
        read_real_value(data_channel, target);
        real = target;
        as_read = seventeen_digits(target);
    } else {
        std::int32_t& target = value.integer_place(variaveis);
        read_integer_value(data_channel, target);
        as_read = std::to_string(target);
    }
    read_in_progress = {};
    show_read(value.name, observer.record().null_value ? std::string() : as_read, as_read,
              value.real(), real);
}

// What a run on the values read would do, made in memory.
void show_prediction() {
    const run_values values{variaveis.c1,   variaveis.c2,    variaveis.x(1),
                            variaveis.x(2), variaveis.niter, variaveis.delta};
    const run_prediction prediction = predict_run(values);
    print("What a run would do (made in memory: no file written, no editor run):\n");
    for (const std::string& line : prediction.lines) print(line + "\n");
    for (const std::string& w : prediction.warnings) warn(w);
}

// At the exit after a failure report: the line on which the read failed.
void note_failed_read() {
    if (read_in_progress.empty()) return;
    try {
        std::string note = "principal03 --check: the read of " + std::string(read_in_progress);
        const read_record& r = observer.record();
        if (r.error != failure::none) {
            note += " failed on line " + std::to_string(observer.line_of_last_byte());
            if (!r.source.empty()) note += ", having taken " + quoted(r.source);
        } else if (observer.any_byte()) {
            // The file itself gave out: its end, or a system failure to read it.
            note +=
                " found no further byte after line " + std::to_string(observer.line_of_last_byte());
        } else if (data_file.kind != os::handle_kind::disk) {
            note += " found no byte at all: nothing came through it";
        } else if (data_file.size == 0) {
            note += " found no byte at all: the file is empty";
        } else {
            // A file that holds bytes the system would not hand out is not an empty one.
            note += " found no byte at all: the system did not read the file";
        }
        os::write_standard_error(note + "\n");
    } catch (const std::bad_alloc&) {
        os::write_standard_error(
            "principal03 --check: no memory left to tell where the read failed\n");
    }
}

[[noreturn]] void tell_and_end(std::string_view prediction) {
    print(prediction);
    end_output(1);
}

// What a run would meet before its first read, where the check cannot meet it the same
// way without creating or writing the file.
void predict_connect() {
    if (!data_file.present && data_file.name_taken)
        tell_and_end(
            "dados.txt is a link to a file that does not exist: a run would fail with F6415 "
            "(file already exists) when it creates the file.\n");
    if (!data_file.present)
        tell_and_end(
            "dados.txt does not exist here: a run would create it empty and fail with "
            "F6501 (end of file).\n");
    if (data_file.kind == os::handle_kind::disk && !data_file.readable && data_file.writable)
        tell_and_end(
            "dados.txt may be written but not read here: a run would open it for writing only "
            "and fail with F6500 (system error while reading file) at its first read.\n");
}

[[noreturn]] void check_the_reads() {
    data_file = os::facts_of("dados.txt");
    predict_connect();
    tell_output_failure_at_exit();
    create_solver_arrays();
    std::atexit(note_failed_read);
    // Read only: the check changes nothing, not even by opening for writing. A file that
    // cannot be read that way is connected as a run connects it, so that the run's own
    // report for it is shown.
    connect_file(data_channel, "dados.txt",
                 data_file.readable ? file_use::inspect : file_use::read);
    observe_reads(&observer);
    print("dados.txt as a run reads it (value, line, text taken, value as read):\n");
    flush_output();  // ahead of a failure report on standard error
    for (const data_value& value : data_values) check_value(value);
    observe_reads(nullptr);
    disconnect_file(data_channel);
    show_prediction();
    print("Six values read; lines after line " + std::to_string(observer.line_of_last_byte()) +
          " are never looked at. " + std::to_string(warnings) +
          (warnings == 1 ? " warning.\n" : " warnings.\n"));
    // Warnings alone have a status of their own, for scripts to act on.
    end_output(warnings == 0 ? 0 : warnings_status);
}

}  // namespace

void check_data_file() {
    try {
        check_the_reads();
    } catch (const std::bad_alloc&) {
        report_failure(failure::not_enough_memory);
    }
}
