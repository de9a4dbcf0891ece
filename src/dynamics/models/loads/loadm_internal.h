#pragma once
// Pieces the load model's files share.

namespace kelvora {

// Modes 1, -2, -1 and -3 of LOADM_MODEL (the data records); n is the status.
void LOADM_DATA_MODE(int mode, int& n, int sel);
// Modes 13 to 17 and 25 (the load events).
void LOADM_EVENT_MODE(int mode, int n, int sel, double x1, double x2, double x3);

}  // namespace kelvora
