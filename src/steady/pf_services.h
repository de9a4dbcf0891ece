#pragma once
// Services of the Newton power flow that the network tables call.

namespace kelvora {

// Recomputes the calculated reactive injection of bus i (shunt terms times
// V^2 plus the reactive branch flows leaving the bus), stores it in the bus
// record and returns it in q.
void BUS_INJECTION_SUM(int i, double& q);

}  // namespace kelvora
