#pragma once
// The pieces the hydro governors share: the non-elastic water column, whose
// flow q follows the gate opening g through Tw dq/dt = 1 - (q/g)^2, and the
// turbine power At (q/g)^2 (q - qnl) it gives.

#include <string_view>

namespace kelvora {

// The flow at rated head that carries p0: p0/At + qnl. At = 0, or a flow
// (and so a gate opening) that is not positive, cannot start: status 6600
// and 1.0 in place of the flow.
double GOV_HYDRO_FLOW0(std::string_view tag, double at, double qnl, double p0);

// 1 - (q/g)^2, the head deficit that drives the flow.
double GOV_WATER_F(double q, double g);
// Its partials at the columns of g and q (flag 0) into the row being built.
void GOV_WATER_ENTRIES(double q, double g, int g_col, int q_col);
// At (q/g)^2 (q - qnl).
double GOV_TURBINE_POWER(double at, double q, double g, double qnl);
// k times the partials of the turbine power at g and q (flag 0).
void GOV_TURBINE_ENTRIES(double k, double at, double q, double g, double qnl, int g_col, int q_col);

}  // namespace kelvora
