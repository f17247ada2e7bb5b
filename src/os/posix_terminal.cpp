/*
 * Asks isatty about descriptor 2; errors count as no terminal.
 */
#include <unistd.h>

#include "os/terminal.h"

namespace os {

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace os
