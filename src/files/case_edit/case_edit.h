#pragma once
// Case-wide edits: bus renumbering, split and merge, and the removal of
// jumpers by merging their buses. They carry along every element at the bus,
// with its dynamic models, DC poles and controls, and build the network again;
// the EMS conversion that runs after a read uses them, so they sit with the
// case services of the file layer.

#include <span>
#include <vector>

#include "core/ftext.h"
#include "network/shunt/shunt.h"

namespace kelvora {

// ---------------------------------------------------------------- buses
// The old number must name a bus and the new main number lie in 1..999999;
// anything else changes nothing.
void BUS_RENUMBER(const EXTNUM& old_num, EXTNUM& new_num);
void BUS_RESEQUENCE_SUBNUMBERS();
// units, loads, branches: 0 entries skipped; dclinks: flags ended by the first 0;
// list_shunt: eight logicals, one per block set.
void BUS_SPLIT_NEW(const EXTNUM& old_num, EXTNUM& new_num, const std::vector<int>& units,
                   const std::vector<int>& loads, const LOGICAL list_shunt[8], const std::vector<int>& branches,
                   const std::vector<int>& dclinks, int branch_count, LOGICAL add_jumper, int& status);
void BUS_MERGE(const EXTNUM& kept, const EXTNUM& removed, LOGICAL rebuild, int& status);

// ---------------------------------------------------------------- branches
// Merges the end buses of every closed jumper into the one with the lower
// extended number, then runs the case data check and the network build. A
// jumper whose buses cannot be merged is kept. Statuses: 0, a severe status
// of the check or build, or the status of a case-file service that is not
// available.
void BRANCH_REMOVE_JUMPERS(int& status);
// branches: branch indexes, 0 entries skipped.
// Statuses: 0, or the growth status of the jumper append.
void BRANCH_SPLIT_MOVE(const EXTNUM& old_bus, const EXTNUM& new_bus, bool add_jumper, int area,
                       int zone, std::span<const int> branches, int& status);
void BRANCH_RECONNECT_BUS(const EXTNUM& keep, const EXTNUM& remove, bool report);

// ------------------------------------------------ shunts, units and loads
void SHUNT_SPLIT_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus,
                        std::span<const LOGICAL, SHUNT_SETS> listshunt, int& status);
void SHUNT_AGGREGATE_BUSES(const EXTNUM& kept, const EXTNUM& given_up);
// list: unit indices, entries below 1 skipped.
void GEN_SPLIT_MOVE_UNITS(const EXTNUM& old_bus, const EXTNUM& new_bus, const int* list, int n_list,
                          bool no_branch, int& status);
void GEN_RECONNECT_BUS(const EXTNUM& target, const EXTNUM& source, bool warn);
// list: unit indices, entries below 1 skipped.
void LOADUNIT_MOVE_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus, const int* list, int n_list);

}  // namespace kelvora
