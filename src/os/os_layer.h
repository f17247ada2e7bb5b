#pragma once
// The operating-system layer: everything the program asks of the system goes through
// these few operations. Failures come back as Windows system error numbers
// (2 file not found, 3 path not found, 5 access denied, 80 file exists, 112 disk full,
// ...), so that the tables mapping them to failure numbers are written once, in
// platform-free code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

namespace sys_error {
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int invalid_drive = 15;
inline constexpr int current_directory = 16;
inline constexpr int no_more_files = 18;
inline constexpr int write_protect = 19;  // the first of the sharing and access group
inline constexpr int sharing_violation = 32;
inline constexpr int lock_violation = 33;
inline constexpr int sharing_buffer_exceeded = 36;  // the last of that group
inline constexpr int bad_network_path = 53;
inline constexpr int network_access_denied = 65;
inline constexpr int bad_network_name = 67;
inline constexpr int file_exists = 80;
inline constexpr int cannot_make = 82;
inline constexpr int fail_on_int24 = 83;
inline constexpr int invalid_parameter = 87;
inline constexpr int drive_locked = 108;
inline constexpr int broken_pipe = 109;
inline constexpr int disk_full = 112;
inline constexpr int invalid_name = 123;
inline constexpr int seek_on_device = 132;
inline constexpr int not_locked = 158;
inline constexpr int bad_pathname = 161;
inline constexpr int lock_failed = 167;
inline constexpr int already_exists = 183;
inline constexpr int filename_too_long = 206;
// A call given up because a signal asked the run to stop.
inline constexpr int operation_aborted = 995;
inline constexpr int io_device = 1117;
}  // namespace sys_error

}  // namespace os
