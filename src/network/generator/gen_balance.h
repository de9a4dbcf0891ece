#pragma once
// Generator outputs from the bus balance over a given set of buses.

#include <span>

namespace kelvora {

// GEN_Q_FROM_BALANCE over the given buses only, in their order: a superset
// of the buses holding a voltage-controlling code (a Newton solution's
// controlled buses).
void GEN_Q_FROM_BALANCE(std::span<const int> buses, bool flows_current);

}  // namespace kelvora
