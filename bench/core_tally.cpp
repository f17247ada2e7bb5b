// Runs the Newton stage on the values of dados.txt in the current directory (read with
// strtod, one a line, as the data reader would give them) and prints what the exact
// shortcuts saved: a tool for bench/run.sh, not part of the program.

#include <cstdio>
#include <cstdlib>

#include "core/processamento.h"
#include "runtime/file_channels.h"
#include "runtime/fp_environment.h"

int main() {
    std::FILE* in = std::fopen("dados.txt", "rb");
    if (in == nullptr) return 2;
    double values[6] = {};
    char line[4096];
    int n = 0;
    while (n < 6 && std::fgets(line, sizeof line, in) != nullptr)
        values[n++] = std::strtod(line, nullptr);
    std::fclose(in);
    if (n != 6) return 2;

    set_up_floating_point();
    set_up_file_channels();
    create_solver_arrays();
    variaveis.c1 = values[0];
    variaveis.c2 = values[1];
    variaveis.x(1) = values[2];
    variaveis.x(2) = values[3];
    variaveis.niter = static_cast<std::int32_t>(values[4]);
    variaveis.delta = values[5];
    processamento();

    const shortcut_tally& t = core_shortcut_tally;
    const long long routed = t.powers_routed + 2 * t.residuals_in_core_arithmetic;
    const long long powers = t.powers_filtered + routed;
    std::printf(
        "replayed passes %lld\nskipped sweeps %lld\npowers filtered %lld\npowers routed %lld"
        "\nresidual calls in the core arithmetic %lld\nskip fraction %.6f\n",
        static_cast<long long>(t.replayed_passes), static_cast<long long>(t.skipped_sweeps),
        static_cast<long long>(t.powers_filtered), static_cast<long long>(t.powers_routed),
        static_cast<long long>(t.residuals_in_core_arithmetic),
        powers > 0 ? static_cast<double>(t.powers_filtered) / static_cast<double>(powers) : 0.0);
    return 0;
}
