#include "os/standard_streams.h"

// The host binds the module's standard streams before it starts (a page's capture, or
// node's own descriptors); there is no descriptor a later open could take.
namespace os {

unsigned bind_standard_streams() { return 0; }

}  // namespace os
