// Changes of a bus's load as a whole, made on its load units (the bus totals
// are derived from them): rescaling, switching units by id, scaling an
// island, and changing the voltage dependence while keeping the load drawn
// at a given voltage.

#include <cmath>

#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"

namespace kelvora {

using load_detail::bus_ok;
using load_detail::walk_chain;

namespace {

double in_service_sum(int i, double LOADUNIT_REC::*field) {
  double s = 0.0;
  walk_chain(i, [&](int u) {
    if (IS_TRUE(LOADUNIT[u].STATUS)) s += LOADUNIT[u].*field;
    return true;
  });
  return s;
}

void rescale(int i, double x, double LOADUNIT_REC::*field) {
  if (i < 1 || i > BUS_COUNT() || !bus_ok(i)) return;
  const double s = in_service_sum(i, field);
  if (s != 0.0) {
    walk_chain(i, [&](int u) {
      if (IS_TRUE(LOADUNIT[u].STATUS)) LOADUNIT[u].*field *= x / s;
      return true;
    });
  } else {
    if (x == 0.0) return;
    int n_in = 0, n_all = 0;
    walk_chain(i, [&](int u) {
      ++n_all;
      if (IS_TRUE(LOADUNIT[u].STATUS)) ++n_in;
      return true;
    });
    if (n_all > 0) {
      // No unit carries load: the new load is spread evenly, over every unit
      // (put in service) when none is in service.
      const bool all = n_in == 0;
      const double h = x / (all ? n_all : n_in);
      walk_chain(i, [&](int u) {
        if (all) LOADUNIT[u].STATUS = L_TRUE;
        if (IS_TRUE(LOADUNIT[u].STATUS)) LOADUNIT[u].*field = h;
        return true;
      });
    }
  }
  LOAD_SUM_UNITS(i);
}

void switch_units(int i, const FText<2>& id, LOGICAL on, int& status) {
  status = 0;
  if (!load_detail::has_units(i)) {
    status = LOAD_STATUS_NO_UNITS;
    return;
  }
  const bool every = id.blank();
  walk_chain(i, [&](int u) {
    if (every || LOADUNIT[u].ID == id) LOADUNIT[u].STATUS = on;
    return true;
  });
  LOAD_SUM_UNITS(i);
}

// Base value that draws, under fractions (fi, fz), at voltage v what
// `drawn` is; false when the law's factor vanishes at v.
bool base_for(double drawn, double fi, double fz, double v, double& base) {
  const double d = 1.0 + fi * (v - 1.0) + fz * (v * v - 1.0);
  if (d == 0.0 || !std::isfinite(d)) return false;
  base = drawn / d;
  return true;
}

}  // namespace

double LOADUNIT_SUM_P(int i) { return in_service_sum(i, &LOADUNIT_REC::PL); }
double LOADUNIT_SUM_Q(int i) { return in_service_sum(i, &LOADUNIT_REC::QL); }

void LOAD_SET_BUS_P(int i, double x) {
  if (load_detail::has_units(i)) LOADUNIT_RESCALE_P(i, x);
}

void LOAD_SET_BUS_Q(int i, double x) {
  if (load_detail::has_units(i)) LOADUNIT_RESCALE_Q(i, x);
}

void LOADUNIT_RESCALE_P(int i, double x) { rescale(i, x, &LOADUNIT_REC::PL); }
void LOADUNIT_RESCALE_Q(int i, double x) { rescale(i, x, &LOADUNIT_REC::QL); }

void LOADUNIT_SWITCH_ON(int i, const FText<2>& id, int& status) { switch_units(i, id, L_TRUE, status); }
void LOADUNIT_SWITCH_OFF(int i, const FText<2>& id, int& status) { switch_units(i, id, L_FALSE, status); }

void LOAD_SCALE_ISLAND(int i, double dp) {
  if (dp == 0.0 || !bus_ok(i)) return;
  const int c = BUS_GET_ISLAND_CODE(i);
  double s = 0.0;
  for (int b = 1; b <= BUS_COUNT() && bus_ok(b); ++b)
    if (BUS_GET_ISLAND_CODE(b) == c && LOAD[b].PCV > 0.0) s += LOAD[b].PCV;
  if (s <= 0.0) return;
  const double f = 1.0 + dp / s;
  for (int b = 1; b <= BUS_COUNT() && bus_ok(b); ++b) {
    if (BUS_GET_ISLAND_CODE(b) != c) continue;
    const double sp = LOADUNIT_SUM_P(b);
    if (!(sp > 0.0)) continue;
    const double sq = LOADUNIT_SUM_Q(b);
    LOAD_SET_BUS_P(b, f * sp);
    LOAD_SET_BUS_Q(b, f * sq);
    LOAD_EVAL_PQ(b);
  }
}

void LOADUNIT_SET_MODEL(int ip, int zp, int iq, int zq, double v, LOADUNIT_REC& u) {
  const double a = v - 1.0;
  const double b = v * v - 1.0;
  const double pv = u.PL * (1.0 + u.FIP * a + u.FZP * b);
  const double qv = u.QL * (1.0 + u.FIQ * a + u.FZQ * b);
  // A half whose new model draws nothing at v cannot keep its value there:
  // that half keeps its old model and base value.
  double pl = 0.0, ql = 0.0;
  if (base_for(pv, ip / 100.0, zp / 100.0, v, pl)) {
    u.FIP = ip / 100.0;
    u.FZP = zp / 100.0;
    u.PL = pl;
  }
  if (base_for(qv, iq / 100.0, zq / 100.0, v, ql)) {
    u.FIQ = iq / 100.0;
    u.FZQ = zq / 100.0;
    u.QL = ql;
  }
}

void LOAD_SET_BUS_MODEL(int i, int ip, int zp, int iq, int zq, double v) {
  if (!bus_ok(i)) return;
  walk_chain(i, [&](int u) {
    LOADUNIT_SET_MODEL(ip, zp, iq, zq, v, LOADUNIT[u]);
    return true;
  });
  LOAD_SUM_UNITS(i);
}

}  // namespace kelvora
