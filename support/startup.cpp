#include "principal03/principal.h"
#include "support/fp_environment.h"

// Start-up: the floating-point environment and its fault handler are in place before
// the driver runs. The command line and the environment are not consulted.
int main() {
    set_up_floating_point();
    return principal();
}
