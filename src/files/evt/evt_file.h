#pragma once
// The events file (.evt): the total simulation time, then one block per
// dynamic contingency with its name and its events, each block ended by
// " -99 /" and the file by " -999 /".

#include <filesystem>

namespace kelvora {

// Writes the whole dynamic contingency table to a unit open for formatted
// writing.
void TDS_EVENTS_WRITE(int unit);
// Reads the file on an open unit into the table (emptied first), checking
// every event; closes the unit. Status 0; 6500 when events were refused
// (the others are kept); 9500 beyond 200 contingencies, the first 200 kept;
// 7000 for a line that cannot be read, leaving the table, its current
// contingency and the total simulation time as they were before the file.
void TDS_EVENTS_READ(int unit, int& status);

// The built list of fault contingencies: "TDCTGBuild.evt" in the program
// directory.
inline constexpr const char* TDS_EVENTS_BUILD_NAME = "TDCTGBuild.evt";
std::filesystem::path TDS_EVENTS_BUILD_PATH();
// Writes one contingency per branch of the area (0: every area) with an end
// at a bus whose base voltage lies within [kv_min, kv_max]: a fault through
// r + jx at the from bus at 0.2 s, removed after `duration` together with
// the opening of the branch. The list is not loaded into the table; the
// result is reported by a message line only.
void TDS_EVENTS_SAVE_BUILD(int area, double kv_min, double kv_max, double r, double x, double duration);

}  // namespace kelvora
