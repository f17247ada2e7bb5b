#include "principal03/principal.h"

// The command line and the environment are not consulted.
int main() { return principal(); }
