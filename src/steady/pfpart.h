#pragma once
// Sharing of active generation between generators: the participation
// factors KPG that a continuation step divides among the generators (kept
// feasible at Pmax and at the lower limit), the placement of a MW change on
// the generators of an island within their margins, and the one-time
// distributed-slack step of the Newton power flow.

#include <array>

#include "core/ftext.h"

namespace kelvora {

// ------------------------------------------------------------ participation factors
namespace kpg {
// Per generation group 1..3 (index g - 1), cleared at every KPG_REDEFINE:
extern std::array<double, 3> RES;     // participation cut off at the limits
extern std::array<double, 3> TOTKPG;  // sum of the factors still free
}  // namespace kpg

// Redefines the factors of groups 1..3 for a step lambda (pu). changed: some
// group had more than 0.001 cut off (false when nothing was cut, or when a
// group ran out of free generators). A generator of a group above 3 cannot
// take part and keeps its factor. No status; conditions go to message lines.
void KPG_REDEFINE(double lambda, LOGICAL& changed, LOGICAL use_pmin);
// The same for the generators of island n (island code 3n); changed when the
// cut-off participation times lambda exceeds 0.001 pu. PG is never moved.
void KPG_PREDICT_LIMITS(int island, double lambda, LOGICAL& changed, LOGICAL use_pmin);
// The fraction (0..1) of the change dp that the generators of island n can take in total.
double KPG_MAX_STEP_FRACTION(int island, double dp, LOGICAL use_pmin);
double GEN_GET_PART_FACTOR(int bus);
// First generating unit of the bus (below 1 when it has none).
int GEN_FIRST_UNIT(int bus);
// Voltage-control participation of the bus's generation (fraction).
double GEN_GET_VCTRL_PART(int bus);

// ------------------------------------------------------------ MW placement
inline constexpr int GEN_MW_MARGIN_BAD_MODE = 1;  // mode other than 1 and 2: nothing changed

// Places change (pu, positive for more generation) on the generating buses
// of bus's island (mode 2) or of its island and area (mode 1), in proportion
// to their Pmax and within their margins. On return change holds what was
// not placed. Statuses: 0, 1, 9000 (nothing changed), 9001.
void GEN_MW_MARGIN(int bus, double& change, int mode, int& status);
void GEN_MW_MARGIN_ENTRY(int bus, double& change, int mode, int& status);
// The one-time distributed-slack step: each swing bus's generation from its
// balance, and what exceeds its recorded generation by more than 0.1 pu
// spread over its island. status: as the last placement left it, untouched
// when none was made.
void PF_SWING_MW_REDISTRIBUTE(int& status);

}  // namespace kelvora
