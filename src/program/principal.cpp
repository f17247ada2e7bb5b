#include "program/principal.h"

#include "core/dados.h"
#include "core/processamento.h"
#include "runtime/command_launch.h"
#include "core/variaveis.h"

int principal() {
    create_solver_arrays();
    dados();
    processamento();
    // The editor's status is kept but never examined.
    variaveis.istat = run_command("notepad saida.txt");
    return 0;
}
