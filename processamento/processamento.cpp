/*
 * Newton's iteration, its steps passing fx, jac and dx along through variaveis to move x.
 */
#include "processamento/processamento.h"

#include "support/file_channels.h"
#include "support/x87_arithmetic.h"

namespace {
constexpr std::int32_t result_channel = 6;
}

void processamento() {
    connect_file(result_channel, "saida.txt");
    write_header_line();

    vector2& x = variaveis.x;
    const vector2& dx = variaveis.dx;
    std::int32_t it = 0;
    // A niter of zero or less leaves just the header line.
    for (std::int32_t remaining = variaveis.niter; remaining > 0; --remaining) {
        ++it;
        funcoes(x, variaveis.fx);
        jacobiana();
        gauss_seidel();
        // dx solves for minus fx, so it is added.
        x(1) = store(ext(x(1)) + dx(1));
        x(2) = store(ext(x(2)) + dx(2));
        write_result_line(it, x(1), x(2));
    }
    disconnect_file(result_channel);
}
