/*
 * Fills the shared variaveis with the six values of a run, read in file order once the editor
 * command has returned.
 */
#include "dados/dados.h"

#include "support/runtime/command_launch.h"
#include "support/runtime/file_channels.h"
#include "support/runtime/value_reads.h"
#include "variaveis/variaveis.h"

void dados() {
    constexpr int data_channel = 5;
    variaveis.istat = run_command("notepad dados.txt");
    connect_file(data_channel, "dados.txt", file_use::read);
    read_real_value(data_channel, variaveis.c1);
    read_real_value(data_channel, variaveis.c2);
    // Needs the solver arrays to exist already: principal calls create_solver_arrays before this
    // stage.
    read_real_value(data_channel, variaveis.x(1));
    read_real_value(data_channel, variaveis.x(2));
    read_integer_value(data_channel, variaveis.niter);
    read_real_value(data_channel, variaveis.delta);
    disconnect_file(data_channel);
}
