// Bus load totals from the load units, the carrying of changed totals back to
// the units, and the ZIP load law with its low-voltage rule.
//
// Above the threshold Vmin a load draws
//   PC * ((1 - fI - fZ) + fI*V + fZ*W),   W = V^2 as the bus record keeps it;
// below it every part is the constant impedance that draws the part's value
// at Vmin, so the law is continuous at V = Vmin:
//   PC * ((1 - fI - fZ)*W/Vmin^2 + fI*W/Vmin + fZ*W).

#include "network/load/load.h"
#include "network/load/load_internal.h"

namespace kelvora {

using load_detail::bus_ok;
using load_detail::walk_chain;

using load_detail::law;

void LOAD_SUM_UNITS(int i) {
  if (!bus_ok(i)) return;
  double sp = 0, sq = 0, sip = 0, szp = 0, siq = 0, szq = 0;
  walk_chain(i, [&](int u) {
    const LOADUNIT_REC& l = LOADUNIT[u];
    if (!IS_TRUE(l.STATUS)) return true;
    sp += l.PL;
    sq += l.QL;
    sip += l.PL * l.FIP;
    szp += l.PL * l.FZP;
    siq += l.QL * l.FIQ;
    szq += l.QL * l.FZQ;
    return true;
  });
  LOAD_REC& r = LOAD[i];
  r.PC = sp;
  r.FIP = sp != 0.0 ? sip / sp : 0.0;
  r.FZP = sp != 0.0 ? szp / sp : 0.0;
  r.QC = sq;
  r.FIQ = sq != 0.0 ? siq / sq : 0.0;
  r.FZQ = sq != 0.0 ? szq / sq : 0.0;
  LOAD_EVAL_AT_VOLTAGE(i);
}

void LOAD_SUM_UNITS_ALL() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) LOAD_SUM_UNITS(i);
}

namespace load_detail {

void spread_to_units(int i) {
  if (LOAD[i].LIST == 0) return;
  double sp = 0.0, sq = 0.0;
  walk_chain(i, [&](int u) {
    if (IS_TRUE(LOADUNIT[u].STATUS)) {
      sp += LOADUNIT[u].PL;
      sq += LOADUNIT[u].QL;
    }
    return true;
  });
  const double rp = sp != 0.0 ? LOAD[i].PC / sp : 1.0;
  const double rq = sq != 0.0 ? LOAD[i].QC / sq : 1.0;
  walk_chain(i, [&](int u) {
    LOADUNIT[u].PL *= rp;
    LOADUNIT[u].QL *= rq;
    return true;
  });
}

}  // namespace load_detail

void LOAD_SPREAD_TO_UNITS_ALL() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) load_detail::spread_to_units(i);
}

void LOAD_EVAL_AT_VOLTAGE(int i) {
  if (!bus_ok(i)) return;
  load_detail::eval_at(LOAD[i], load_detail::voltage(i), load_detail::voltage_squared(i), load_detail::threshold());
}

void LOAD_EVAL_ALL_BUSES() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::UM);
    LOAD_EVAL_AT_VOLTAGE(i);
  }
}

void LOAD_EVAL_PQ(int i) {
  if (!bus_ok(i)) return;
  LOAD_REC& r = LOAD[i];
  if (r.LIST < 1) {
    r.PCV = r.QCV = 0.0;
    return;
  }
  const double v = load_detail::voltage(i);
  const double w = load_detail::voltage_squared(i);
  const double vmin = load_detail::threshold();
  r.PCV = law(r.PC, r.FIP, r.FZP, v, w, vmin);
  r.QCV = law(r.QC, r.FIQ, r.FZQ, v, w, vmin);
}

}  // namespace kelvora
