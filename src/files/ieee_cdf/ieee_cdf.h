#pragma once
// IEEE common data format (.iee): the fixed-column text format of the IEEE
// test systems. Title line, then bus, branch, loss-zone, interchange and
// tie-line sections, each with a header line and an end line.
//
// The caller opens and closes the unit; the network build after a read is
// the opener's.

#include <string_view>

#include "core/extnum.h"

namespace kelvora {

namespace status {
// The file was read, but records that name invalid buses were left out (or
// duplicates refused): the case holds everything else and the opener may
// build it, but the read is not clean.
inline constexpr int FOREIGN_RECORDS_SKIPPED = 6201;
}  // namespace status

// Reads the whole file on the unit (open for reading at its start). Every
// line is read and checked before the tables are touched: a line that cannot
// be read is reported with its number and gives 7000 with the case in memory
// unchanged. Then the tables are allocated afresh and filled.
// Statuses: 0; 6201 records left out (see above); 7000; 9000/9001 from the
// allocation or an add routine.
void IEEE_CDF_READ(int unit, int& status);

// Writes the case in memory on the unit (open for formatted writing). Buses
// with a sub-number are written under plain numbers of their own from 9998
// upward. Statuses: 0; 9000/9001 when the plain-number table cannot be built
// (nothing written); rt::IOSTAT_IO_ERROR (7) when a line could not be written;
// status::NUMBER_TOO_WIDE (6202) when a bus, controlled-bus, area or zone
// number does not fit its columns (said in a message; the file is not whole).
void IEEE_CDF_WRITE(int unit, int& status);

// Section writers, header to end line (used by IEEE_CDF_WRITE; BUSNO must be
// built). Each returns false when a line could not be written.
bool IEEE_CDF_WRITE_BUSES(int unit);
bool IEEE_CDF_WRITE_BRANCHES(int unit);
bool IEEE_CDF_WRITE_ZONES(int unit);
bool IEEE_CDF_WRITE_AREAS(int unit);

}  // namespace kelvora
