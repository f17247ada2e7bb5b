#pragma once
// A folder that a process fills with files of its own while others may write in it too: each
// file is made under a fresh name that nothing else holds (never a link followed, never a
// FIFO or device opened), written, and only then given its final name in one step, so that
// a final name only ever shows a complete file. A lock on the folder keeps a second
// process of the same kind out while the first one writes there.

#include <cstdio>
#include <string>

#include "os/files.h"

namespace os {

struct folder_handle {
    std::intptr_t native = -1;  // the folder's descriptor (POSIX) or its lock file's handle
    std::string name;           // as given, for the names made in it
};

struct folder_result {
    folder_handle folder;
    int error;
};

// Opens the folder, making it and its missing parents first.
folder_result open_folder(const std::string& name);

// Takes the folder's lock without waiting: sys_error::lock_violation when another process
// holds it. The lock lasts until the folder is closed or the process ends.
int lock_folder(folder_handle& folder);

void close_folder(folder_handle& folder);

struct temporary_result {
    file_handle handle;
    std::string name;  // within the folder
    int planted = 0;   // names tried that were already there (made by someone else)
    int error;
};

// Creates a new, empty file for writing under an unused name made from `stem` (the name
// starts with a dot and ends in ".part"). A name that is already there, whatever it is, is
// never opened: another one is tried.
temporary_result create_temporary(const folder_handle& folder, const std::string& stem);

// Gives the temporary file its final name in one step, replacing a regular file of that
// name. Anything else under the final name (a link, a FIFO, a folder) is left as it is and
// the call fails with sys_error::file_exists.
int publish(const folder_handle& folder, const std::string& temporary,
            const std::string& final_name);

// Removes a file of the folder by its name.
int remove_from_folder(const folder_handle& folder, const std::string& name);

// A stdio stream over the handle, which it then owns (fclose closes both), or null.
std::FILE* stream_of(file_handle handle);

}  // namespace os
