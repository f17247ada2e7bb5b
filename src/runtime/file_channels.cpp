#include "runtime/file_channels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "failures/failure_report.h"
#include "failures/program_end.h"
#include "os/files.h"
#include "os/stop_requests.h"

namespace {

constexpr std::size_t buffer_size = 1024;
constexpr std::size_t longest_name = 259;

// A file's name as connected: at most longest_name bytes, held in place so that a
// connection needs nothing freed when its thread ends.
struct connection_name {
    std::array<char, longest_name> bytes{};
    std::size_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
    void assign(std::string_view name) {
        size = std::min(name.size(), bytes.size());
        std::copy_n(name.data(), size, bytes.data());
    }
};

struct file_connection {
    bool open = false;
    std::int32_t channel = 0;
    connection_name name;
    os::file_handle handle;
    os::handle_kind kind = os::handle_kind::unknown;
    int kind_error = os::sys_error::none;  // the system could not tell the kind
    bool created = false;
    bool writing = false;
    // Set once the file has handed out a byte: only then is a missing last LF supplied.
    bool any_byte_read = false;
    std::array<unsigned char, buffer_size> buffer{};
    std::size_t fill = 0;
    std::size_t position = 0;
    unsigned char last_byte = 0;
    // A connection over bytes in memory (connect_bytes) reads them instead of a file.
    bool in_memory = false;
    const unsigned char* memory = nullptr;
    std::size_t memory_left = 0;
    // Line ends handed out so far, and whether the end of the file was met.
    std::int32_t line_ends = 0;
    bool at_end = false;
};

// Channels 5 and 6 are the only ones this program connects, never at the same time; the
// spare slots keep the table from being the limit. Each thread has its own table, so that
// runs made as functions on many threads at once read their data apart; it has nothing to
// free when its thread ends, and the program's own is its one thread's.
thread_local constinit std::array<file_connection, 4> connections{};

file_connection* find(std::int32_t channel) {
    for (file_connection& c : connections)
        if (c.open && c.channel == channel) return &c;
    return nullptr;
}

// Reading or writing a channel that has no file is a fault of the program itself.
file_connection& connected(std::int32_t channel) {
    file_connection* c = find(channel);
    if (c == nullptr) std::abort();
    return *c;
}

failure connect_failure(int error) {
    namespace e = os::sys_error;
    switch (error) {
        case e::file_not_found:
        case e::path_not_found:
        case e::invalid_drive:
        case e::no_more_files:
        case e::bad_network_path:
        case e::bad_network_name:
        case e::bad_pathname:
        case e::filename_too_long:
            return failure::connect_not_found;
        case e::access_denied:
        case e::current_directory:
        case e::network_access_denied:
        case e::cannot_make:
        case e::fail_on_int24:
        case e::drive_locked:
        case e::seek_on_device:
        case e::not_locked:
        case e::lock_failed:
            return failure::connect_denied;
        case e::file_exists:
        case e::already_exists:
            return failure::connect_file_appeared;
        case e::too_many_open_files:
            return failure::connect_too_many_files;
        default:
            break;
    }
    if (error >= e::write_protect && error <= e::sharing_buffer_exceeded)
        return failure::connect_denied;
    return failure::connect_rejected;
}

// The failure of a write, a cut or a close that lost bytes, from the system's error: a
// write that stored nothing and named no error means a full disk too. A failed cut would
// leave the old contents past the new lines, so the run cannot go on as if they were gone.
failure write_failure(int error) {
    if (error == os::sys_error::none || error == os::sys_error::disk_full)
        return failure::disk_full;
    if (error == os::sys_error::access_denied || error == os::sys_error::lock_violation)
        return failure::write_refused;
    return failure::write_error;
}

[[noreturn]] void stop_run(int signal_number);

// Writes the held-back bytes. What the system did not take stays in the buffer, so
// that the exit-time closing offers it once more after a failure has been reported.
// A write given up for a request to stop ends the run there: the other end takes no
// bytes, and waiting for it would hold the run.
failure flush(file_connection& c) {
    const std::size_t size = c.position;
    const os::transfer_result result = os::write_file(c.handle, c.buffer.data(), size);
    std::memmove(c.buffer.data(), c.buffer.data() + result.count, size - result.count);
    c.position = size - result.count;
    if (result.error == os::sys_error::none && result.count == size) return failure::none;
    if (result.error == os::sys_error::operation_aborted && !exit_in_progress()) {
        c.position = 0;
        stop_run(os::stop_signal());
    }
    return write_failure(result.error);
}

// Every record the connections hold is whole when this runs (at the start of a record, or
// with no writing connection at all); a failure to write them changes nothing at this
// point, and the end stays the signal's.
void stop_run(int signal_number) {
    set_exit_in_progress();
    for (file_connection& c : connections) {
        if (!c.open) continue;
        if (c.writing && c.position > 0) {
            const std::size_t size = c.position;
            c.position = 0;
            os::write_file(c.handle, c.buffer.data(), size);
        }
        c.open = false;
        os::close_file(c.handle);
    }
    os::end_by_signal(signal_number);
}

std::string trimmed_name(std::string_view name) {
    name = name.substr(0, std::min(name.size(), longest_name));
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = name.find_last_not_of(' ');
    return std::string(name.substr(first, last - first + 1));
}

void close_at_exit() {
    if (exit_in_progress()) return;
    set_exit_in_progress();
    try {
        for (file_connection& c : connections)
            if (c.open) disconnect_file(c.channel);
    } catch (const closing_abandoned&) {
        // A failure while closing was reported; the remaining connections are left.
    }
}

// The next stretch of a connection over bytes in memory, a buffer at a time, as a read of
// a disk file hands it out.
os::transfer_result read_memory(file_connection& c) {
    const std::size_t n = std::min(c.memory_left, buffer_size);
    std::copy_n(c.memory, n, c.buffer.data());
    c.memory += n;
    c.memory_left -= n;
    return {n, os::sys_error::none};
}

// The accesses to try in turn for a file of the given kind.
std::span<const os::file_access> access_ladder(os::handle_kind kind, file_use use) {
    using enum os::file_access;
    static constexpr os::file_access full[] = {read_write, read_only, write_only};
    if (use == file_use::inspect) return {full + 1, 1};
    if (kind != os::handle_kind::character && kind != os::handle_kind::pipe) return full;
    switch (use) {
        case file_use::read:
            return {full + 1, 1};
        case file_use::write:
            return {full + 2, 1};
        case file_use::read_and_write:
        case file_use::inspect:
            break;
    }
    return {full, 1};
}

}  // namespace

void connect_file(std::int32_t channel, std::string_view given_name, file_use use) {
    honour_stop_request();
    std::string name = trimmed_name(given_name);
    disconnect_file(channel);

    const bool exists = os::file_exists(name);
    // A file about to be created is a disk file.
    const os::handle_kind kind = exists ? os::kind_of_file(name) : os::handle_kind::disk;
    os::open_result opened{};
    for (os::file_access access : access_ladder(kind, use)) {
        opened = os::open_file(name, access, !exists);
        if (opened.error == os::sys_error::none) break;
    }
    if (opened.error == os::sys_error::operation_aborted) honour_stop_request();
    if (opened.error != os::sys_error::none)
        report_failure(connect_failure(opened.error), operation_kind::connect, name);

    file_connection* slot = nullptr;
    for (file_connection& c : connections)
        if (!c.open) {
            slot = &c;
            break;
        }
    if (slot == nullptr) {
        os::close_file(opened.handle);
        report_failure(failure::connect_too_many_files, operation_kind::connect, name);
    }
    *slot = file_connection{};
    slot->open = true;
    slot->channel = channel;
    slot->name.assign(name);
    slot->handle = opened.handle;
    const os::kind_result kind_of_handle = os::kind_of(opened.handle);
    slot->kind = kind_of_handle.kind;
    slot->kind_error = kind_of_handle.error;
    slot->created = !exists;
}

void disconnect_file(std::int32_t channel) {
    file_connection* found = find(channel);
    if (found == nullptr) return;
    file_connection& c = *found;
    // A failure here leaves the connection in the table, as it was: the exit-time closing
    // then tries it once more.
    if (c.writing && c.position > 0) {
        const failure unwritten = flush(c);
        if (unwritten != failure::none)
            report_failure(unwritten, operation_kind::disconnect, c.name.view());
    }
    c.open = false;
    if (c.in_memory) return;
    const int close_error = os::close_file(c.handle);
    // A write error the system held back until the close is still a lost write.
    if (c.writing && close_error != os::sys_error::none)
        report_failure(write_failure(close_error), operation_kind::disconnect, c.name.view());
}

unsigned char next_char(std::int32_t channel) {
    file_connection& c = connected(channel);
    if (c.position >= c.fill) {
        // A long data file does not hold back a request to stop.
        honour_stop_request();
        const os::transfer_result result = c.in_memory ? read_memory(c)
                                                       : os::read_file(c.handle, c.buffer.data(), buffer_size);
        if (result.error == os::sys_error::operation_aborted) honour_stop_request();
        if (result.error != os::sys_error::none)
            report_failure(failure::read_error, operation_kind::read, c.name.view());
        c.fill = result.count;
        c.position = 0;
        if (c.fill == 0) {
            // A last line without its line end still ends with one LF, supplied once.
            if (c.any_byte_read && c.last_byte != '\n') {
                c.last_byte = '\n';
                ++c.line_ends;
                return '\n';
            }
            c.at_end = true;
            report_failure(failure::end_of_file, operation_kind::read, c.name.view());
        }
        c.any_byte_read = true;
    }
    c.last_byte = c.buffer[c.position++];
    if (c.last_byte == '\n') ++c.line_ends;
    return c.last_byte;
}

void skip_line(std::int32_t channel) {
    while (next_char(channel) != '\n') {
    }
}

void start_write(std::int32_t channel) {
    // Every record before this one is whole: the place where a stop loses nothing.
    honour_stop_request();
    file_connection& c = connected(channel);
    if (c.writing) return;
    c.fill = 0;
    c.position = 0;
    // A file whose kind the system could not tell may be a disk file with old contents:
    // it is not taken for one that has none.
    if (!c.created && c.kind_error != os::sys_error::none)
        report_failure(write_failure(c.kind_error), operation_kind::write, c.name.view());
    if (!c.created && c.kind == os::handle_kind::disk) {
        // Old contents go at the first write, not at the connection. A file that holds
        // nothing past the write offset needs no cut, so an empty read-only file only
        // fails when its bytes are written. Every failure of the cut is reported: an old
        // tail left behind the new lines would be a wrong result.
        const os::size_result offset = os::current_offset(c.handle);
        if (offset.error != os::sys_error::none)
            report_failure(write_failure(offset.error), operation_kind::write, c.name.view());
        const os::size_result size = os::file_size(c.handle);
        if (size.error != os::sys_error::none)
            report_failure(write_failure(size.error), operation_kind::write, c.name.view());
        if (size.value > offset.value) {
            const int error = os::set_end_of_file(c.handle);
            if (error != os::sys_error::none)
                report_failure(write_failure(error), operation_kind::write, c.name.view());
        }
    }
    c.writing = true;
}

void put_bytes(std::int32_t channel, std::string_view bytes) {
    file_connection& c = connected(channel);
    while (!bytes.empty()) {
        // The full buffer goes out only when one more byte must be stored.
        if (c.position == buffer_size) {
            const failure unwritten = flush(c);
            if (unwritten != failure::none)
                report_failure(unwritten, operation_kind::write, c.name.view());
        }
        const std::size_t n = std::min(bytes.size(), buffer_size - c.position);
        std::memcpy(c.buffer.data() + c.position, bytes.data(), n);
        c.position += n;
        bytes.remove_prefix(n);
    }
}

std::string_view connected_file_name(std::int32_t channel) {
    const file_connection* c = find(channel);
    return c == nullptr ? std::string_view{} : c->name.view();
}

void connect_bytes(std::int32_t channel, std::string_view name,
                   std::span<const unsigned char> bytes) {
    disconnect_file(channel);
    file_connection* slot = nullptr;
    for (file_connection& c : connections)
        if (!c.open) {
            slot = &c;
            break;
        }
    if (slot == nullptr)
        report_failure(failure::connect_too_many_files, operation_kind::connect, name);
    *slot = file_connection{};
    slot->open = true;
    slot->channel = channel;
    slot->name.assign(trimmed_name(name));
    slot->in_memory = true;
    slot->kind = os::handle_kind::disk;
    slot->memory = bytes.data();
    slot->memory_left = bytes.size();
}

std::int32_t current_line(std::int32_t channel) {
    const file_connection* c = find(channel);
    if (c == nullptr) return 0;
    // A line end belongs to the line it ends; at the end of the file, the last line is the
    // one the read came from (none, 0, for an empty file).
    const bool after_line_end = c->any_byte_read && c->last_byte == '\n';
    return after_line_end || c->at_end ? c->line_ends : c->line_ends + 1;
}

void abandon_connections() {
    for (file_connection& c : connections) {
        if (!c.open) continue;
        c.open = false;
        if (!c.in_memory) os::close_file(c.handle);
    }
}

void honour_stop_request() {
    const int signal_number = os::stop_signal();
    if (signal_number == 0 || exit_in_progress()) return;
    stop_run(signal_number);
}

void set_up_file_channels() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(close_at_exit);
}
