#pragma once
// The program's main routine: runs the whole job once and returns 0.
int principal();
