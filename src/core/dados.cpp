/*
 * Runs the editor, then connects dados.txt and walks data_values, whose order decides which value
 * each read fills.
 */
#include "core/dados.h"

#include "runtime/command_launch.h"
#include "runtime/file_channels.h"
#include "runtime/value_reads.h"

void dados() {
    variaveis.istat = run_command("notepad dados.txt");
    connect_file(data_channel, "dados.txt", file_use::read);
    read_data_values();
}

void read_data_values() {
    for (const data_value& value : data_values) {
        if (value.real()) {
            read_real_value(data_channel, value.real_place(variaveis));
        } else {
            // Only niter comes here, the one entry whose real_place is null.
            read_integer_value(data_channel, value.integer_place(variaveis));
        }
    }
    disconnect_file(data_channel);
}
