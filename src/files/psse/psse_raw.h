#pragma once
// PSS/E raw data files, revisions 26, 28, 29 and 30: three header lines,
// then sections of free-format records, each ended by a record whose first
// field is 0. The revision comes from the file name's extension only.
//
// Three-winding transformers enter the network as a star-point bus
// (numbered from 99916 upward, marked as a star point) and three branches
// that carry the winding number 1..3 and a common group number.
//
// The caller opens and closes the unit; the network build after a read is
// the opener's.

#include <string_view>

#include "core/ftext.h"

namespace kelvora {

namespace status {
// A three-winding transformer found no free star-point number between 99916
// and 999999: the file is refused and the case in memory kept.
inline constexpr int RAW_STAR_NUMBERS_EXHAUSTED = 7002;
}  // namespace status

// The revision read for a three-letter extension code: "RAW" 26, "R27" and
// "R28" 28, "R29" 29, "R30" 30; 0 for any other code.
int RAW_REVISION_OF_EXTENSION(std::string_view code);

// The bus main number a 19-character bus field designates: a number, or a
// 12-character name followed by 6 columns of base voltage (kV), optionally
// after a minus sign that negates the result; 0 when none. Names are looked
// up among the buses already in the tables.
int RAW_BUS_FIELD(const FText<19>& field);

// Reads the whole file on the unit (open for reading at its start) as the
// given revision (26, 28, 29 or 30). Every line is read and parsed before
// the tables are touched, so a damaged file gives 7000 (the line number in
// the message) with the case in memory unchanged. Then the tables are
// allocated afresh and filled.
// The impedance correction, multi-terminal DC, multi-section line, transfer
// and FACTS records are kept in the raw-only tables (files/psse/psse_raw_kept.h)
// for the raw writer.
// Two-terminal DC links become poles of the DC-pole table.
// Statuses: 0; 6201 records left out (invalid or absent buses, duplicates,
// DC links refused by the pole check, VSC DC links, which are not modelled,
// records beyond the capacity of a raw-only table: the case is usable and
// may be built, but is not the whole file); 7000; 7002; 9000/9001.
void RAW_READ_CASE(int unit, int revision, int& status);

// Writes the case in memory on the unit (open for formatted writing) as the
// given revision (26, 28, 29 or 30). Buses with a sub-number are written
// under plain numbers from 99998 upward; revisions 28 to 30 leave out star
// points and write their three windings as one transformer record.
// Statuses: 0; 7000 for another revision (nothing written); 9000/9001 when
// the plain-number table cannot be built (the header lines only) or
// released; rt::IOSTAT_IO_ERROR (7) when a line could not be written.
void RAW_WRITE_CASE(int unit, int revision, int& status);

}  // namespace kelvora
