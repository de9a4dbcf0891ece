#pragma once
// The dynamic data file (.dyn): the model records of every registered
// instance (each written and read by its model's own routine), the dynamic
// load records and one line of assessment criteria, each section ended by a
// " -999 /" line.

namespace kelvora {

// Writes the whole file on the unit DYN_WRITE_UNIT names (the caller opened it).
void DYN_DATA_WRITE(int& status);
void CRITERIA_WRITE(int& status);
// Reads the whole file from unit 2 (the caller opened it). A read that fails
// (status 1 or 7000 and above) leaves the dynamic models and criteria that
// were loaded before it; data corrected on the way (6000s) are kept.
void DYN_DATA_READ_ENTRY(int& status);
void DYN_READ_MODELS(int& status);
void CRITERIA_READ(int unit, int& status);

}  // namespace kelvora
