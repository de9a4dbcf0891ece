// Continuation load increments: every bus load grows by KPC (KQC) per unit of
// the continuation parameter, as load drawn at the present voltage. Also the
// load decrease tests (against operating point 1, and of the total over a
// step) and island sums.

#include <cmath>

#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"

namespace kelvora {

using load_detail::bus_ok;
using load_detail::has_units;

void LOAD_CLEAR_INCREMENTS() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) LOAD[i].KPC = LOAD[i].KQC = 0.0;
}

void LOAD_SET_INCREMENT(int i, double p, double q) {
  if (!bus_ok(i)) return;
  LOAD_REC& r = LOAD[i];
  if (r.LIST >= 1 && r.PC > 0.0) {
    r.KPC = p / 100.0 * r.PC;
    r.KQC = q / 100.0 * r.QC;
  } else {
    r.KPC = r.KQC = 0.0;
  }
}

void LOAD_SET_INCREMENTS_ALL(double p, double q) {
  for (int i = 1; i <= BUS_COUNT(); ++i) LOAD_SET_INCREMENT(i, p, q);
}

void LOAD_APPLY_CPF_STEP(double dlambda) {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    LOAD_REC& r = LOAD[i];
    if (r.LIST == 0) continue;
    const double a = load_detail::voltage(i) - 1.0;
    const double b = load_detail::voltage_squared(i) - 1.0;
    // The base grows so that the load drawn at the present voltage grows by
    // exactly the increment; the floor keeps the step finite.
    double dp = 1.0 + r.FIP * a + r.FZP * b;
    if (std::abs(dp) < 1e-7) dp = 1e-7;
    r.PC += dlambda * r.KPC / dp;
    // A decreasing load stops at zero instead of turning into a generation.
    if (r.KPC < 0.0 && r.PC <= 1e-6) r.KPC = 0.0;
    double dq = 1.0 + r.FIQ * a + r.FZQ * b;
    if (std::abs(dq) < 1e-7) dq = 1e-7;
    r.QC += dlambda * r.KQC / dq;
    LOAD_EVAL_AT_VOLTAGE(i);
  }
}

LOGICAL LOAD_BELOW_BASE_CASE(double lambda) {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    if (!has_units(i)) continue;
    const LOAD_REC& r = LOAD[i];
    const double x = BUSST_GET_SLOT_V(i, 1);
    const double y = load_detail::voltage(i);
    const double a = r.PC * (r.FIP * x + r.FZP * x * x);
    const double b = lambda * r.KPC + r.PC * (r.FIP * y + r.FZP * y * y);
    if (a - b > 1e-6) return L_TRUE;
  }
  return L_FALSE;
}

double LOAD_SUM_P_OF_ISLAND(int n) {
  double s = 0.0;
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i)
    if (BUS_GET_ISLAND_CODE(i) == 3 * n) s += LOAD[i].PCV;
  return s;
}

// Any fall counts: past the maximum-power point the load falls slowly at
// first, and a margin would let the run go on down the curve.
bool LOAD_MW_DECREASE_CHECK(double load, double last_load) { return load < last_load; }

double LOAD_ISLAND_KPC_SUM(int c) {
  double s = 0.0;
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i)
    if (BUS_GET_ISLAND_CODE(i) == c) s += LOAD[i].KPC;
  return s;
}

}  // namespace kelvora
