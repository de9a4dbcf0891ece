#pragma once
// The network of a simulation rebuilt from the case before a run: bus
// voltages and shunts, branch two-ports, the pattern entries of the DC
// poles; and the removal of one branch's stamp by a model that takes the
// branch over (the tap changers).
//
// The fixed parts of the bus loads are stamped between the bus and the
// branch steps; the loads proper enter with the load model's build in the
// initialisation pass.

namespace kelvora {

// Next free position of the simulation network's off-diagonal store; 1 at
// the start of the branch step, passed on by every later caller.
extern int DYN_NET_OFFDIAG_NEXT;

void DYN_REFRESH_NETWORK();
void DYN_BUS_REFRESH();
void DYN_BRANCH_REFRESH();
void DYN_DCPOLE_REFRESH();
void BUS_FREQ_RESET();

// Removes branch k's stamp, judged on the case's end statuses. Right after
// the refresh the matrix is left bit for bit as if the branch had never been
// stamped (the pattern entries stay, with value 0). A branch is removed once.
void BRANCH_NET_RESTAMP(int k);
// True when branch k's stamp has been removed since the last refresh: a
// model carries the branch, and breaker events leave the matrix to it
// (apart from the end shunts of BRANCH_NET_CARRIED_SHUNTS).
bool BRANCH_NET_REMOVED(int k);
// Takes branch k's series path out of the network matrix for a model that
// carries it (the tap changers) and leaves the shunts at its ends (line
// charging, end shunts, magnetising admittance) in the matrix while both
// ends are closed. Judged on the case's end statuses; once per refresh.
void BRANCH_NET_CARRY_SERIES(int k);
// The end shunts of a branch carried since BRANCH_NET_CARRY_SERIES put in
// (in) or taken out as its ends close or open; nothing for other branches,
// or when they already are so.
void BRANCH_NET_CARRIED_SHUNTS(int k, bool in);

}  // namespace kelvora
