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

// The records of a formatted write whose values are read back list-directed:
// when one overflows, they are written again under the widened format
// (every value whole) and, the first time for a file (`warned` false), the
// user is told, naming `first_line`, the line number of the first record.
// With `exact`, records whose fields would cut a value's digits (a
// resistance of 0.000035 pu in an F9.5 field) are written in full as well,
// so that the file gives the case's values back. The iostat of the write.
// `state_fields` names the fields (counted from 0, as RECORDS_CUT_VALUES
// counts them) that hold a solved state rather than data, which are not
// looked at for that.
int FORMAT_WRITE_IN_FULL(std::string_view format, std::span<const rt::Value> items, std::vector<std::string>& records,
                         int first_line, bool& warned, bool exact = false, std::span<const int> state_fields = {});

// The first record of FORMAT_WRITE_IN_FULL (empty when the write failed),
// for a writer that adds to the line.
std::string FORMAT_RECORD_IN_FULL(std::string_view format, std::initializer_list<rt::Value> items, int first_line,
                                  bool& warned);
std::string FORMAT_RECORD_IN_FULL(std::string_view format, std::span<const rt::Value> items, int first_line,
                                  bool& warned);
// The records of FORMAT_WRITE_IN_FULL written to the unit, a line each.
void UNIT_WRITE_IN_FULL(int unit, std::string_view format, std::initializer_list<rt::Value> items, int first_line,
                        bool& warned);

// True when a number of the fixed records reads back further from the same
// number of the records written in full (field for field, the fields
// separated by commas outside apostrophes) than a relative 1e-9 and an
// absolute 1e-12: the fixed field has cut its digits.
bool RECORDS_CUT_VALUES(const std::vector<std::string>& fixed, const std::vector<std::string>& full,
                        std::span<const int> state_fields = {});

// Degrees of an angle held in radians, as the case writers put it in a file:
// the value next to radians * 180 / pi that the readers' degree factor turns
// back into the very same radians, so that a file written in full keeps its
// angles through any number of saves.
double FILE_DEGREES(double radians);

}  // namespace kelvora
