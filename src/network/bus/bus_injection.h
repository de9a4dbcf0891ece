#pragma once
// Calculated injections of a bus from its shunts and the flows of its
// branches at the present voltages: the power flow and the generator
// balance read them.

namespace kelvora {

struct BranchTerms;

// Recomputes the calculated reactive injection of bus i (shunt terms times
// V^2 plus the reactive branch flows leaving the bus), stores it in the bus
// record and returns it in q.
void BUS_INJECTION_SUM(int i, double& q);
// The same sum, the same bits, while the packed terms' last flow evaluation
// describes the present inputs (voltages, shunt terms, live taps and
// shifts): the bus's branches taken from the terms' list of them in the
// adjacency order (made once per solution), each closed branch's mutual
// term from that evaluation (BRANCHF) instead of being worked out again.
// Neither the adjacency list nor the far ends' records are read. A bus the
// terms do not list takes BUS_INJECTION_SUM. Stored and returned like it.
void BUS_INJECTION_SUM_FROM_FLOWS(int i, const BranchTerms& terms, double& q);
// The active counterpart: shunt conductance times V^2 plus the active flows.
void BUS_P_INJECTION_SUM(int i, double& p);

}  // namespace kelvora
