#pragma once
// One read of the data file: takes exactly one value from the channel, stores it into the
// target (a null value leaves the target as it is) and leaves the channel at the start of
// the following line. Every failure ends the run through report_failure.

#include <cstdint>

void read_real_value(std::int32_t channel, double& target);
void read_integer_value(std::int32_t channel, std::int32_t& target);
