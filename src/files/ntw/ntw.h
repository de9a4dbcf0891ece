#pragma once
// The ASCII network file (.ntw, and .stm for state-estimator cases): three
// header lines, then twelve sections of records (bus, load, generator,
// switched shunt, line, transformer, series capacitor, DC link, area, zone,
// owner, substation), each ended by a line whose first value is 0.
//
// The caller opens and closes the unit; the network build after a read is
// the opener's.

namespace kelvora {

// Writes the whole case on the unit (opened for formatted writing).
// Status 0, or rt::IOSTAT_IO_ERROR (7) when a line could not be written or
// held a number too wide for its field (reported with its line number).
void NTW_WRITE(int unit, int& status);

// Reads the whole file on the unit (open for reading at its start) into
// freshly allocated network tables. The file is read three times: a count of
// the records, a check of every line, and the pass that fills the tables; a
// file with a damaged line therefore changes nothing in memory.
// Statuses: 0; 7000 a line that cannot be read (reported with its number);
// 4103 more swing buses than the swing list holds (the read goes on);
// 9000/9001 from the allocation or an add routine.
void NTW_READ(int unit, int& status);

}  // namespace kelvora
