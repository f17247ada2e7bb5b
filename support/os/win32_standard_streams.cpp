#include "support/os/standard_streams.h"

namespace os {

// Standard handles are not numbered slots here: a file the program opens gets a handle of
// its own and can never take the place of standard error, so there is nothing to bind.
void bind_standard_streams() {}

}  // namespace os
