#pragma once
// Capability groups of a bus's generating units and the sharing of the bus
// totals among them by the bus's joint control mode; regrouping of imported
// units; commitment of imported plants given as plain group data.
//
// Units of one bus with the same GROUP are taken as identical machines whose
// limits and MINUNITS are those of the group's first unit in chain order.

#include "network/generator/gen.h"

namespace kelvora {

inline constexpr int GEN_MAX_GROUPS = 40;        // capability groups per bus
inline constexpr int GEN_REGROUP_MAX_GROUPS = 100;  // group numbers per bus while regrouping
inline constexpr int GEN_COMMIT_MAX_GROUPS = 5;  // groups the plant commitment is given

// "Minimize": fewest units per group carry the group's share of P and Q.
void GEN_GROUPS_CHECK_RESET(int i, double p, double q, GenUnitTable& units);
// "Maximize": every unblocked unit in service, shares by unit limits.
void GEN_GROUPS_CHECK_WARN(int i, double p, double q, GenUnitTable& units);
// Shares PG and QG of bus i among its units according to MODE.
void GEN_SPREAD_TO_UNITS(int i, bool force);
// Before a power flow: swing buses checked, other buses with a unit in service shared and re-totalled.
void GEN_CHECK_UNITS(bool force);
void GEN_SET_MAXIMIZE(int i);

// Renumbers groups so that every group of every bus holds units of equal limits.
void GEN_REGROUP_UNITS();

// One group of an imported plant: NU units to commit, PU/QU per unit (pu).
void GEN_COMMIT_ONE_GROUP(int bus_number, int un, int ux, double p, double q, double pmin, double pmax,
                          double qmin, double qmax, int& nu, double& pu, double& qu);
// Up to GEN_COMMIT_MAX_GROUPS groups given as arrays of n entries (0-based C arrays).
void GEN_COMMIT_BY_GROUPS(int bus_number, const int* un, const int* ux, double p, double q,
                          const double* pmin, const double* pmax, const double* qmin, const double* qmax,
                          int n, int* ui, double* pgi, double* qgi, int& status);

}  // namespace kelvora
