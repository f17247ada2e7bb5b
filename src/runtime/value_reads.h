#pragma once
// One read of the data file: takes exactly one value from the channel, stores it into the
// target (a null value leaves the target as it is) and leaves the channel at the start of
// the following line. Every failure ends the run through report_failure.

#include <cstdint>

#include "failures/failure_catalogue.h"

void read_real_value(std::int32_t channel, double& target);
void read_integer_value(std::int32_t channel, std::int32_t& target);

// Sees every byte a read takes from the file, for the data-file check; a run sets none.
// `scanned` is a byte handed to the scanner (a CR or LF before it becomes a blank);
// `passed_over` a byte passed over, either hidden behind a CR or the rest of the line
// after the value. A passed-over stretch always ends with its LF. `value_ended` comes when
// the scanner has found a value or a null value, before the value is converted;
// `read_failed` just before the scanner or a conversion ends the run with its failure.
enum class passed_over_reason { after_carriage_return, rest_of_line };
class read_observer {
  public:
    virtual void scanned(unsigned char c) = 0;
    virtual void passed_over(unsigned char c, passed_over_reason reason) = 0;
    virtual void value_ended(bool null_value) = 0;
    virtual void read_failed(failure name) = 0;

  protected:
    ~read_observer() = default;
};
void observe_reads(read_observer* observer);
