#pragma once
// Case-wide operations of the case-file subsystem that the bus edits call:
// the network build after a read or an edit, the whole-case data check and
// the save of an operating point.
//
// The case-file subsystem is not built yet: each of these reports that it is
// not available and changes nothing.

namespace kelvora {

namespace status {
inline constexpr int CASE_SERVICE_NOT_AVAILABLE = 5901;  // the case-file operation does not exist yet
}  // namespace status

// Rebuilds the network after a read or an edit (checks, swing list, branch
// links and checks, islands, area and substation chains).
void NETWORK_BUILD_AFTER_READ(int& status);
// Removes the buses marked deleted, compacts the bus and branch tables and
// checks the DC-link terminals.
void CASE_DATA_CHECK(int& status);
// Saves the operating point of every table into slot k (1..8).
void CASE_STATE_SAVE(int k);

}  // namespace kelvora
