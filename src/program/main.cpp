#include "program/arguments.h"
#include "program/principal.h"
#include "program/standard_output.h"
#include "runtime/file_channels.h"
#include "runtime/fp_environment.h"
#include "os/signal_take_over.h"
#include "os/standard_streams.h"

// Start-up: the signals and standard streams the parent left, the floating-point environment and
// its fault handler, then the file channels with their exit-time closing, all before the driver
// runs. The command line is ignored except for --help, --version and --check alone, which are
// answered instead of a run.
int main(int argc, char** argv) {
    os::take_over_signals();
    const unsigned closed_streams = os::bind_standard_streams();
    // An answer on a standard output the parent closed is lost: a write error.
    if ((closed_streams & 2) != 0) standard_output_closed();
    set_up_floating_point();
    set_up_file_channels();
    answer_arguments(argc, argv);
    const int status = principal();
    // A request to stop that came after the last record still ends the run by its signal.
    honour_stop_request();
    return status;
}
