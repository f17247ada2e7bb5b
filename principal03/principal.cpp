#include "principal03/principal.h"

#include "dados/dados.h"
#include "processamento/processamento.h"
#include "support/runtime/command_launch.h"
#include "variaveis/variaveis.h"

int principal() {
    create_solver_arrays();
    dados();
    processamento();
    // The editor's status is kept but never examined.
    variaveis.istat = run_command("notepad saida.txt");
    return 0;
}
