#pragma once
// The optimal power flow data file (.opf): the objective type on line 1,
// then one BUS line per objective entry (bus and coefficient), then END.

namespace kelvora {

// Writes the objective in memory to a unit open for formatted writing.
void OPF_DATA_WRITE(int unit);
// Reads the file on an open unit into the objective data; the options go
// back to their defaults first. Status 0 (also after an unknown type or a
// file without a usable entry, which leave the table as it was); 7000 for a
// line that cannot be read; 9000 when the table cannot be allocated.
void OPF_DATA_READ(int unit, int& status);

}  // namespace kelvora
