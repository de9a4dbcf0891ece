#pragma once
// The network tables as a whole: their sizing and allocation for a case
// read, their release, the empty one-bus case of File > New, the network
// build after a read or an edit, the check after an edit, and the openers
// of the network file formats.

#include "core/ftext.h"

namespace kelvora {

namespace status {
// A kind whose reader or writer is not in this build (the assessment case
// set): nothing is read or written.
inline constexpr int CASE_SERVICE_NOT_AVAILABLE = 5901;
}  // namespace status

// Capacities set from the counts of a read (count + 10 for buses, units,
// shunts and load units, + 20 for branches, + 5 for DC poles; zones 1000,
// owners 200; remote-control chains those of units and shunts, at least 10).
void CASE_SET_READ_SIZES(int buses, int units, int shunts, int load_units, int branches, int poles);
// The capacities last set.
struct CaseSizes {
  int buses = 0, units = 0, shunts = 0, load_units = 0, branches = 0, poles = 0;
  int zones = 0, owners = 0, rmtgen = 0, rmtsht = 0;
};
CaseSizes CASE_READ_SIZES();

// Empties every network table and allocates it afresh at the capacities last
// set; clears the case date and title and sets the base to 100 MVA.
// Statuses: 0, 9000, 9001.
void NETWORK_ALLOCATE(int& status);
// Releases every network table. Status 0 or 9001.
void NETWORK_FREE_ALL(int& status);

// Rebuilds the network after a read or an edit: bus checks, load evaluation,
// generator voltage control, swing list, branch links and checks, tap-changer
// checks, swing margins, shunt checks, islands, area and substation chains.
// Statuses: 0, 4103 (swing list full), 4701, 4702, 4703 (islands). The
// converged flag is cleared before anything else, so a build that stops
// never leaves a solved case claimed.
void NETWORK_BUILD_AFTER_READ(int& status);
// Removes the buses marked deleted and compacts the bus and branch tables.
void CASE_DATA_CHECK(int& status);
// Releases the dynamic data that refers to elements of the old network.
void NETWORK_DYN_DATA_FREE(int& status);

// Names the file being read (INPUT_FILE_NAME) as the case's network file,
// once its case stands in the tables; says which dynamic data and events,
// read for another network, stay loaded with it.
void NETWORK_FILE_REMEMBER_READ();

// Openers: read the network file named by INPUT_FILE_NAME and build it.
// Status 0, the reader's data-class status (6000s) for a case read with
// records left out and built all the same, or the status that stopped the
// read (the case in memory is then kept) or the build.
void FILE_OPEN_NTW(int& status);
void FILE_OPEN_SAV(int& status);
void FILE_OPEN_RAW(int& status, int version);
void FILE_OPEN_IEEE(int& status);
void FILE_OPEN_ANAREDE(int& status);

// Saves the operating point of every table into slot k (1..8); declared with
// the other slot operations in files/case_slots.h.
void CASE_STATE_SAVE(int k);

}  // namespace kelvora
