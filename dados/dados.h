#pragma once
// The data stage: lets the user edit dados.txt, then reads the six values of a run.
void dados();
