#include "principal03/principal.h"
#include "support/file_channels.h"
#include "support/fp_environment.h"
#include "support/os/signals.h"
#include "support/os/standard_streams.h"

// Start-up: the signals and standard streams the parent left, the floating-point environment and
// its fault handler, then the file channels with their exit-time closing, all before the driver
// runs. The command line and the environment are not consulted.
int main() {
    os::take_over_signals();
    os::bind_standard_streams();
    set_up_floating_point();
    set_up_file_channels();
    return principal();
}
