#pragma once

namespace os {

// Whether standard error is a terminal (a console on Windows), where a progress line that
// rewrites itself is seen rather than stored.
bool standard_error_is_terminal();

}  // namespace os
