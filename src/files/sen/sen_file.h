#pragma once
// The sensitivity data file (.sen): the study type on line 1, the control
// set and the sensitivity functions, each section ended by END.

namespace kelvora {

// Writes the sensitivity data in memory to a unit open for formatted writing.
void SENS_DATA_WRITE(int unit);
// Reads the file on an open unit into the sensitivity data. Status 0; 7000
// for a line that cannot be read (the tables are then empty); 9000/9001
// from the tables. An element that the network does not have, or a line
// the type does not allow, ends its section with a message and status 0.
void SENS_DATA_READ(int unit, int& status);

}  // namespace kelvora
