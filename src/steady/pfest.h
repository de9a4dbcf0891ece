#pragma once
// Starting estimates of a flat start: bus angles from a DC solution of the
// network (series branches lossless, voltages at 1 pu, each island's surplus
// spread over its loads), then load-bus voltages from one linear solve with
// loads, generation and shunts of load buses as constant admittances and the
// held buses acting through equivalent current injections. Both borrow the
// network-matrix store of the simulation engine; the caller has prepared the
// network for a solution (equation codes, cached branch ends, island codes).

#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// Flat start: the DC angle estimate (switch off, mode 2, loss factor 0) and,
// when its status is 0, the initial voltage estimate. option is not used.
// Statuses: those of the two estimates.
void PF_START_ESTIMATE(int& status, int option);

// Installs the flat-start estimate and the one-time swing MW redistribution
// in the entries of the Newton driver. Called once at program start.
void PF_STEADY_SERVICES_INSTALL();

// ---- DC angle estimate
// Statuses: 0, 9000, 9001, DCPF_SINGULAR (a bus in service without coupling,
// or a solution that is not finite), or a status of the network-matrix store.
// With a non-zero status no angle, flow or generation value changes.
// voltage_dependent: branches enter with their tap and voltages; mode 3 and
// above: the island surplus becomes a loss allowance of loss_factor x load
// and generation is scaled to it; modes 3 and 4 spread that allowance in
// proportion to the branch losses of a first solve and solve again.
void PF_DC_ANGLE_ESTIMATE(int& status, LOGICAL voltage_dependent, int mode, double loss_factor);
// PT, PS have m = island count + 1 entries: entry k + 1 is island k (entry 1
// collects buses that no swing reached). status: 0, or 9000 when the
// per-island work sums cannot be allocated (nothing is built then).
void DCEST_BUILD_B_MATRIX(Table<double>& PR, Table<double>& PT, Table<double>& PP, Table<double>& PS, int m,
                          LOGICAL voltage_dependent, int mode, double loss_factor, int& status);
// Coefficient v of branch k between buses e and f; t receives the tap used
// (1 when the switch is off or the tap is 0).
double DCEST_BRANCH_COEFF(LOGICAL voltage_dependent, int k, int e, int f, double& t);
// status: 0, or 9000 when its per-island work array cannot be allocated.
void DCEST_LOSS_REDISTRIBUTE(Table<double>& PR, const Table<double>& DT, const Table<double>& PT,
                             Table<double>& PP, Table<double>& PS, int m, LOGICAL voltage_dependent, int mode,
                             double loss_factor, int& status);
// MW flow at the from end of every branch into MWFLOW slot (1..8); 0 for a
// branch not closed at both ends. A slot outside 1..8 writes nothing.
void DCEST_BRANCH_MW_FLOWS(int slot, LOGICAL voltage_dependent, const Table<double>& DT);

// ---- Initial voltage estimate
// Statuses: 0, 9000, 9001, or a status of the network-matrix store.
void PF_INITIAL_VOLTAGES(int& status);
// IR, II one entry per bus (at least the bus count).
void PF_INIT_ADMITTANCE_BUILD(Table<double>& IR, Table<double>& II);
// DT(2i-1), DT(2i): real and imaginary part of bus i. Load buses only; the
// magnitude is never stored below 0.5 pu.
void PF_INIT_SET_VOLTAGES(const Table<double>& DT);

}  // namespace kelvora
