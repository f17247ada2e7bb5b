#pragma once
// The data stage: lets the user edit dados.txt, then reads the six values of a run.

#include <cstdint>
#include <string_view>

#include "core/variaveis.h"

// One of the six values, as the data stage reads it and `--check` shows it: its name, its
// kind (a real value or the integer) and its place in the solver state. Exactly one of the
// two places is set, and it tells the kind.
struct data_value {
    std::string_view name;
    double& (*real_place)(solver_state&) = nullptr;
    std::int32_t& (*integer_place)(solver_state&) = nullptr;

    bool real() const { return real_place != nullptr; }
};

// The six values in the order dados.txt holds them.
inline constexpr data_value data_values[] = {
    {"c1", [](solver_state& s) -> double& { return s.c1; }},
    {"c2", [](solver_state& s) -> double& { return s.c2; }},
    {"x(1)", [](solver_state& s) -> double& { return s.x(1); }},
    {"x(2)", [](solver_state& s) -> double& { return s.x(2); }},
    {"niter", nullptr, [](solver_state& s) -> std::int32_t& { return s.niter; }},
    {"delta", [](solver_state& s) -> double& { return s.delta; }},
};

// The channel the six values are read on.
inline constexpr std::int32_t data_channel = 5;

void dados();
// The six reads of the data stage from the data channel, already connected, into the
// solver state; disconnects the channel after the last.
void read_data_values();
