// Small operations on one bus's generation record: reads, margins, reactive
// limits, MW conversions and unit-group shares.

#include <algorithm>

#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"
#include "platform/rt/rt.h"

namespace kelvora {

using gen_detail::bus_ok;
using gen_detail::walk_chain;

namespace {
// An index outside the table reads as an all-zero record, so the getters and margins below return
// 0 for it without a check of their own.
const GEN_REC& rec(int i) {
  static const GEN_REC none{};
  return bus_ok(i) ? GEN[i] : none;
}
}  // namespace

double GEN_GET_P(int i) { return rec(i).PG; }
double GEN_GET_Q(int i) { return rec(i).QG; }
double GEN_GET_QMAX(int i) { return rec(i).QMAX; }
double GEN_GET_QMIN(int i) { return rec(i).QMIN; }
double GEN_GET_PMAX(int i) { return rec(i).PMAX; }
double GEN_GET_PMIN(int i) { return rec(i).PMIN; }
double GEN_MVAR_RANGE(int i) { return rec(i).QMAX - rec(i).QMIN; }
double GEN_MVAR_MARGIN_DOWN(int i) { return rec(i).QG - rec(i).QMIN; }
double GEN_MVAR_MARGIN_UP(int i, double f) { return f * rec(i).QMAX - rec(i).QG; }
double GEN_MW_MARGIN_UP(int i) { return rec(i).PMAX - rec(i).PG; }
double GEN_MW_MARGIN_DOWN(int i) { return rec(i).PG - rec(i).PMIN; }

// Only a QG above QMAX goes to QMAX; any other value, even one inside the limits, drops to QMIN.
// Call it once a limit is known to be passed.
void GEN_Q_TO_LIMIT(int i) {
  if (!bus_ok(i)) return;
  GEN_REC& r = GEN[i];
  r.QG = r.QG - r.QMAX > 0.0 ? r.QMAX : r.QMIN;
}

// Loading is measured against the limit on QG's own side, so absorbing within range is positive
// too: QG -0.2 with QMIN -0.4 gives 0.5. With no limit on that side the result is 9.99 or -9.99.
double GEN_MVAR_LOADING(int i) {
  const GEN_REC& r = rec(i);
  double ratio = 0.0;
  if (r.QG > 0.0) {
    ratio = r.QMAX > 0.0 ? r.QG / r.QMAX : 9.99;
  } else if (r.QG < 0.0) {
    ratio = r.QMIN < 0.0 ? r.QG / r.QMIN : -9.99;
  }
  return std::clamp(ratio, -9.99, 9.99);
}

void GEN_SET_STATE_ALL() {
  // Runs to the table's capacity, so records beyond the buses in use are set too.
  for (int i = 1; i <= GEN.capacity(); ++i) GEN[i].MODE = genmode::FIX;
}

void GEN_CAPACITY_MW(int i, double& p_mw, double& pmax_mw, double& pmin_mw) {
  const GEN_REC& r = rec(i);
  if (r.LIST <= 0) {
    p_mw = pmax_mw = pmin_mw = 0.0;
    return;
  }
  const double base = SYSTEM_MVA_BASE;
  p_mw = r.PG * base;
  // A zero PMAX sum is replaced by the present output: PG 0.5 on a base of 100 gives 50 MW, not 0.
  pmax_mw = r.PMAX == 0.0 ? p_mw : r.PMAX * base;
  pmin_mw = r.PMIN * base;
}

void GEN_OUTPUT_TEXT(const EXTNUM& bus, int kind, std::string& text) {
  // Stays in place for an unknown bus or a kind other than 1 or 2.
  text = " Invalid";
  const int i = BUS_FIND_INDEX(bus);
  if (i < 1 || !bus_ok(i)) return;
  if (kind == 1) text = rt::FMT("(F12.1,' MW')", {GEN[i].PG * SYSTEM_MVA_BASE});
  if (kind == 2) text = rt::FMT("(F12.1,' MVAR')", {GEN[i].QG * SYSTEM_MVA_BASE});
}

// Shares are fractions of the in-service output: units at 0.6 and 0.2, the second in group g, give
// 0.25.
int GEN_SUM_GROUP_PQ(int i, int g, double& p_share, double& q_share) {
  double p_all = 0.0, q_all = 0.0, p_g = 0.0, q_g = 0.0;
  int n = 0;
  walk_chain(i, [&](int u) {
    const GENUNIT_REC& unit = GENUNIT[u];
    if (!IS_TRUE(unit.STAT)) return true;
    p_all += unit.PGEN;
    q_all += unit.QGEN;
    if (unit.GROUP == g) {
      p_g += unit.PGEN;
      q_g += unit.QGEN;
      ++n;
    }
    return true;
  });
  // Outputs of opposite sign can cancel to a zero total, which gives share 0 even when n is
  // positive.
  p_share = p_all != 0.0 ? p_g / p_all : 0.0;
  q_share = q_all != 0.0 ? q_g / q_all : 0.0;
  return n;
}

// Counts units out of service too; the result is never below 0.
double GEN_MAX_UNIT_PMAX(int i) {
  double best = 0.0;
  walk_chain(i, [&](int u) {
    best = std::max(best, GENUNIT[u].PMAX);
    return true;
  });
  return best;
}

void GEN_EQUALISE_UNIT_VSET(int i) {
  double best = 0.0;
  walk_chain(i, [&](int u) {
    best = std::max(best, GENUNIT[u].VSET);
    return true;
  });
  // A second walk, since the highest VSET is known only after the first.
  walk_chain(i, [&](int u) {
    GENUNIT[u].VSET = best;
    return true;
  });
}

}  // namespace kelvora
