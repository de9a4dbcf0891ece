#pragma once
// The pieces the hydro governors share: the non-elastic water column, whose
// flow q follows the gate opening g through Tw dq/dt = 1 - (q/g)^2, and the
// turbine power At (q/g)^2 (q - qnl) it gives.

#include <string_view>

namespace kelvora {

// The flow at rated head that carries p0: p0/At + qnl. At = 0 cannot start:
// status 6600 and 1.0 in place of the flow. Where the head divides by an
// opening that starts at this flow unclamped (`opening_unclamped`), a flow
// that is not positive cannot start either: the opening would be 0, or have
// to pass 0 on its way to any gate position.
double GOV_HYDRO_FLOW0(std::string_view tag, double at, double qnl, double p0, bool opening_unclamped);

// 1 - (q/g)^2, the head deficit that drives the flow.
double GOV_WATER_F(double q, double g);
// Its partials at the columns of g and q (flag 0) into the row being built.
void GOV_WATER_ENTRIES(double q, double g, int g_col, int q_col);
// At (q/g)^2 (q - qnl).
double GOV_TURBINE_POWER(double at, double q, double g, double qnl);
// k times the partials of the turbine power at g and q (flag 0).
void GOV_TURBINE_ENTRIES(double k, double at, double q, double g, double qnl, int g_col, int q_col);

}  // namespace kelvora
