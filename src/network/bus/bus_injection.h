#pragma once
// Calculated injections of a bus from its shunts and the flows of its
// branches at the present voltages: the power flow and the generator
// balance read them.

namespace kelvora {

// Recomputes the calculated reactive injection of bus i (shunt terms times
// V^2 plus the reactive branch flows leaving the bus), stores it in the bus
// record and returns it in q.
void BUS_INJECTION_SUM(int i, double& q);
// The active counterpart: shunt conductance times V^2 plus the active flows.
void BUS_P_INJECTION_SUM(int i, double& p);

}  // namespace kelvora
