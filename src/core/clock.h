#pragma once
// Time of day, date stamps, elapsed time and waits.
//
// CLOCK_SECONDS is the time of day; a difference of two readings goes
// negative across midnight. Elapsed-time figures are taken with
// CLOCK_MONOTONIC_SECONDS, or mended with CLOCK_ELAPSED.

#include <array>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

// Seconds since local midnight, with milliseconds.
double CLOCK_SECONDS();
// Tests only: when set, CLOCK_SECONDS returns what this gives in place of the
// time of day. Set and cleared again by the test, on its own thread.
extern double (*CLOCK_SECONDS_SOURCE)();
// The same from the eight date-and-time values (year, month, day, minutes
// from UTC, hour, minute, second, millisecond).
double CLOCK_SECONDS_OF(const int values[8]);
// Seconds from an arbitrary fixed origin that never goes back.
double CLOCK_MONOTONIC_SECONDS();
// end - start of two CLOCK_SECONDS readings, a day added when the run crossed
// midnight (assumes the run took less than a day).
double CLOCK_ELAPSED(double start, double end);

// Hour, minute and second of the local time.
std::array<int, 3> CLOCK_TIME_VALUES();

// (I2,'/',I2,'/',I2): day, month, two-digit year; "00/00/00" when the date
// cannot be read.
FText<8> DATE_STAMP();
FText<8> DATE_STAMP_OF(std::string_view date_text);
// (I2,'/',I2,'/',I2,', ',I2,':',I2,':',I2); "00/00/00  00:00:00" when the
// time cannot be read.
FText<18> DATE_TIME_STAMP();
FText<18> DATE_TIME_STAMP_OF(std::string_view date_text, std::string_view time_text);

// Returns when the process has used the given milliseconds of processor time
// since the call (0 or negative: after one reading). The waiting thread keeps
// a processor busy meanwhile.
void WAIT_MILLISECONDS(int milliseconds);

}  // namespace kelvora
