#pragma once
// The events file (.evt): the total simulation time, then one block per
// dynamic contingency with its name and its events, each block ended by
// " -99 /" and the file by " -999 /".

namespace kelvora {

// Writes the whole dynamic contingency table to a unit open for formatted
// writing.
void TDS_EVENTS_WRITE(int unit);
// Reads the file on an open unit into the table (emptied first), checking
// every event; closes the unit. Status 0; 6500 when events were refused
// (the others are kept); 9500 beyond 200 contingencies and 7000 for a line
// that cannot be read, both leaving the table, its current contingency and
// the total simulation time as they were before the file.
void TDS_EVENTS_READ(int unit, int& status);

}  // namespace kelvora
