#pragma once
// DC power flow: bus angles from one linear solve of the active-power
// equations linearised about the present operating point, voltage magnitudes
// held. The matrix is built in the network-matrix store of the simulation
// engine and solved by its one-shot susceptance solve; swing buses keep
// angle 0 and take up each island's imbalance.

#include "core/table.h"

namespace kelvora {

// A bus in service that is not a swing bus has no coupling at all (its row
// of the susceptance matrix is empty), or the solve gave a value that is not
// a number: the matrix is singular and no angle is changed.
inline constexpr int DCPF_SINGULAR = 5201;

// Statuses: 0, 9000, 9001, DCPF_SINGULAR, or a status of the network-matrix
// store (allocation, ordering). With a non-zero status no angle, flow or
// generation value changes (the DC-link refresh stays done).
void DCPF_SOLVE(int& status);
// Fills the network-matrix store and PR (one entry per bus, cleared by the caller).
void DCPF_BUILD_B_MATRIX(Table<double>& PR);
// Every bus 1..bus count takes angle DT(i); nothing else changes.
void DCPF_STORE_ANGLES(const Table<double>& DT);

// True when a bus in service that is not a swing bus has a zero susceptance
// diagonal in the store, or DT holds a value that is not finite. Shared with
// the angle estimate, which builds the same kind of matrix.
bool DCPF_SYSTEM_SINGULAR(const Table<double>& DT);

namespace dcpf_detail {
// Couples buses e and f by v in the store (next: the next free off-diagonal
// entry), with the swing rows fixed at angle 0: a swing end gets a unit
// diagonal and both couplings are stored as zeros, so the pattern of the
// store is the same in every case.
void stamp_coupling(int e, int f, double v, int& next);
}  // namespace dcpf_detail

}  // namespace kelvora
