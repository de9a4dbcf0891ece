/*
 * Gives the starting flow, the water column's right-hand side and the turbine power. The last two
 * have hand-derived partials, so a change to either formula must be carried into its entries
 * function; both divide by g, which callers must keep from 0.
 */
#include "dynamics/models/governors/hydro.h"

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/governors/gov_frame.h"

namespace kelvora {

double GOV_HYDRO_FLOW0(std::string_view tag, double at, double qnl, double p0, bool opening_unclamped) {
  if (GOV_INIT_REFUSED(tag, at == 0.0, "At = 0")) return 1.0;
  const double q0 = p0 / at + qnl;
  // The negated comparison refuses a NaN flow as well.
  if (opening_unclamped && GOV_INIT_REFUSED(tag, !(q0 > 0.0), "Initial gate opening not positive")) return 1.0;
  return q0;
}

double GOV_WATER_F(double q, double g) {
  const double h = q / g;
  return 1.0 - h * h;
}

void GOV_WATER_ENTRIES(double q, double g, int g_col, int q_col) {
  TDS_JAC_PUT(g_col, 0, 2.0 * q * q / (g * g * g));
  TDS_JAC_PUT(q_col, 0, -2.0 * q / (g * g));
}

double GOV_TURBINE_POWER(double at, double q, double g, double qnl) {
  const double h = q / g;
  return at * h * h * (q - qnl);
}

void GOV_TURBINE_ENTRIES(double k, double at, double q, double g, double qnl, int g_col, int q_col) {
  TDS_JAC_PUT(g_col, 0, -2.0 * k * at * q * q * (q - qnl) / (g * g * g));
  TDS_JAC_PUT(q_col, 0, k * at * q * (3.0 * q - 2.0 * qnl) / (g * g));
}

}  // namespace kelvora
