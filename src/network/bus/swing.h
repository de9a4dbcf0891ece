#pragma once
// The swing list: the swing buses of the case and those the island check
// chose, with the checks that make bus types agree with their generation.

#include <cstdint>

#include "core/table.h"

namespace kelvora {

struct SwingEntry {
  std::int32_t BUS = 0;  // internal index of the bus
  std::int32_t TYPE = 0; // bus type when it entered: 3 for a swing of the case
  double PG = 0.0;       // active generation of the bus when it entered, pu
};

inline constexpr int SWINGLIST_CAPACITY = 10000;
extern FixedTable<SwingEntry, SWINGLIST_CAPACITY> SWINGLIST;

// Statuses: 0, 4103 (list full).
void SWINGLIST_BUILD(int& status);
// Removes the entries of the case's swing buses (entry type 3) whose bus is
// no longer a swing bus, keeping the order of the others: an edit that made
// the swing bus a PV or PQ bus (or took its last unit) leaves the list as a
// read of the edited case would build it.
void SWINGLIST_DROP_FORMER_SWINGS();
int SWINGLIST_FIND(int island_code);
int SWINGLIST_COUNT();
void SWINGLIST_CLEAR();
void BUS_DEMOTE_PV_WITHOUT_GEN();
void SWING_CHECK_GEN();
// Appends bus i (entry type, generation P) when the list has room; false when full.
bool SWINGLIST_APPEND(int i, int entry_type, double pg);

}  // namespace kelvora
