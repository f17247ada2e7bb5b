#pragma once
// File channels: named files connected to numbered channels, with buffered byte
// transport through one 1024-byte buffer per connection in either direction.
// Every failure ends the run through report_failure; these operations return only on
// success.

#include <cstdint>
#include <span>
#include <string_view>

// What a connection is used for. A disk file is opened read-write, else read-only, else
// write-only, whatever the use. Any other file (a FIFO, a device, a socket) is opened with
// the access its use needs and no more: a connection that held both ends of a FIFO would
// never see its writer finish or its reader leave.
// A file that is only looked at, never a run's own, is opened for reading only, whatever
// its kind.
enum class file_use { read_and_write, read, write, inspect };

// Connects the named file to the channel: a missing file is created, an existing one
// is opened as it is.
void connect_file(std::int32_t channel, std::string_view name,
                  file_use use = file_use::read_and_write);

// Writes out held-back output, closes the file and frees the channel. A channel with
// no connection is left alone.
void disconnect_file(std::int32_t channel);

// Read side. next_char hands out the next byte of the file; after a last line that
// lacks its LF it hands out one LF. The end of the file and a system read failure end
// the run with their read failures.
unsigned char next_char(std::int32_t channel);
// Passes over every byte up to and including the next LF.
void skip_line(std::int32_t channel);

// Write side. start_write begins every record; the first one on a connection cuts off
// the file's old contents. put_bytes appends bytes through the buffer.
void start_write(std::int32_t channel);
void put_bytes(std::int32_t channel, std::string_view bytes);

// When a signal has asked the run to stop (os::stop_signal): writes out the whole records
// the connections hold back, closes them and ends the process by that signal, with no
// report. Does nothing otherwise, and nothing once the exit after a failure has begun.
// Called where the run may stop without losing a completed record: at the start of every
// record, at a connect, after a wait for the editor; a read or write that the request
// interrupted stops the run there too.
void honour_stop_request();

// The name the channel's file was connected with (for failure reports).
std::string_view connected_file_name(std::int32_t channel);

// A run made as a function reads its data from bytes in memory: connects them to the
// channel for reading, under the name its reports give, as if they were a disk file's.
void connect_bytes(std::int32_t channel, std::string_view name,
                   std::span<const unsigned char> bytes);
// The line of the channel's file the last byte handed out belongs to (1 for the first; its
// line end belongs to it), the last line once the end of the file was met; 0 without a
// connection or a line.
std::int32_t current_line(std::int32_t channel);
// After a run made as a function failed: lets go of every connection of this thread without
// writing anything out.
void abandon_connections();

// Start-up: sets up the channel table and registers the exit-time closing, which
// writes out and closes whatever a failure left connected.
void set_up_file_channels();
