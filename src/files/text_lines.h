#pragma once
// The lines of a text case file: read whole before it is parsed, as the
// readers of the foreign formats do, and written with values too wide for
// their fields in full where the records are read list-directed.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/rt.h"

namespace kelvora {

namespace status {
// A bus, area, zone or DC number of the case does not fit its columns in a
// fixed-column file: the file is not saved.
inline constexpr int NUMBER_TOO_WIDE = 6202;
// A value of the case is not a finite number (NaN, infinite), which no
// reader takes back: the file is not saved.
inline constexpr int VALUE_NOT_FINITE = 6203;
}  // namespace status

// Says that `what` does not fit the columns of the named format and that the
// file is not saved; status becomes status::NUMBER_TOO_WIDE.
void REFUSE_TOO_WIDE(std::string_view format, const std::string& what, int& status);

// Reads every line left on the unit, without its line end: files written on
// other systems carry a carriage return per line, some an end-of-file mark,
// some a UTF-8 byte-order mark before the first line (dropped).
// False when a line could not be read (the lines before it are kept).
bool READ_TEXT_LINES(int unit, std::vector<std::string>& lines);

// True when a written record holds a number too wide for its field: its
// asterisks outside the texts written between apostrophes.
bool RECORD_OVERFLOWED(std::string_view record);

// The records of a formatted write whose values are read back list-directed
// (rt::FORMAT_WRITE_EXACT): a value its field would cut or could not hold is
// written whole, in its field's place, and the first time for a file
// (`warned` false) the user is told, naming `first_line`, the line number of
// the first record. `state_fields` names the fields (counted from 0, between
// commas outside apostrophes) that hold a solved state rather than data,
// which keep their format unless they overflow; `tolerance` is that of
// rt::ExactWrite (NETWORK_READ_BACK for the network records).
// The iostat of the write.
int FORMAT_WRITE_IN_FULL(std::string_view format, std::span<const rt::Value> items, std::vector<std::string>& records,
                         int first_line, bool& warned, std::span<const int> state_fields = {},
                         double tolerance = 0.0);
// Network records pass values through conversions on each read and write (R
// and X from the stored admittance, powers on the case base) that their
// Values do not name: a text within this relative distance of the value
// written reads back to it.
inline constexpr double NETWORK_READ_BACK = 1e-9;

// The first record of FORMAT_WRITE_IN_FULL (empty when the write failed),
// for a writer that adds to the line.
std::string FORMAT_RECORD_IN_FULL(std::string_view format, std::initializer_list<rt::Value> items, int first_line,
                                  bool& warned);
std::string FORMAT_RECORD_IN_FULL(std::string_view format, std::span<const rt::Value> items, int first_line,
                                  bool& warned);
// The records of FORMAT_WRITE_IN_FULL written to the unit, a line each.
void UNIT_WRITE_IN_FULL(int unit, std::string_view format, std::initializer_list<rt::Value> items, int first_line,
                        bool& warned);

// Degrees of an angle held in radians, as the case writers put it in a file:
// the value next to radians * 180 / pi that the readers' degree factor turns
// back into the very same radians, so that a file written in full keeps its
// angles through any number of saves.
double FILE_DEGREES(double radians);
// FILE_DEGREES(radians) * sign as an item of a record written in full,
// naming the reader's conversion: widened, it takes the shortest text that
// gives back the very radians.
rt::Value FILE_DEGREES_VALUE(double radians, double sign = 1.0);

}  // namespace kelvora
