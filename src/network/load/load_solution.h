#pragma once
// The loads' part of the end of a power-flow solution in one walk.

namespace kelvora {

// LOAD_BACKUP_RESTORE followed by LOAD_SPREAD_TO_UNITS_ALL, bus by bus: each
// load back in the model in force before the run's option, its base
// recomputed at the final voltage, and the new totals carried to its units.
// For a solution that reads neither the units nor writes the bus totals
// between the two.
void LOAD_BACKUP_RESTORE_AND_SPREAD();

}  // namespace kelvora
