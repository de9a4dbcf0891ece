#pragma once
// Helpers shared by the load sources: index guards, the walk of a bus's
// load-unit chain (bounded, so a damaged chain cannot loop), the bus voltage
// and the load-law threshold of the active settings.

#include "core/params.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/point_bits.h"

namespace kelvora::load_detail {

inline bool bus_ok(int i) { return i >= 1 && i <= LOAD.capacity(); }

inline bool has_units(int i) { return bus_ok(i) && LOAD[i].LIST >= 1; }

// Calls f(u) for every unit of bus i's chain in chain order; f returns false to stop.
template <class F>
void walk_chain(int i, F&& f) {
  if (!bus_ok(i)) return;
  int u = LOAD[i].LIST;
  for (int steps = 0; u >= 1 && u <= LOADUNIT.capacity() && steps < LOADUNIT.capacity(); ++steps) {
    const int next = LOADUNIT[u].NEXT;
    if (!f(u)) return;
    u = next;
  }
}

inline double voltage(int i) { return i >= 1 && i <= BUS.capacity() ? BUS[i].UM : 0.0; }
inline double voltage_squared(int i) { return i >= 1 && i <= BUS.capacity() ? BUS[i].U2 : 0.0; }

// Voltage below which every part of a load is a constant impedance.
inline double threshold() { return PF_SETTINGS[PF_SET_WORKING].VCONST_P; }

// The load law (see load_law.cpp) of base value `base` with fractions fi, fz
// at voltage v, w = v * v as the bus record keeps it.
inline double law(double base, double fi, double fz, double v, double w, double vmin) {
  if (v < vmin) return base * ((1.0 - fi - fz) * w / (vmin * vmin) + fi * w / vmin + fz * w);
  return base * ((1.0 - fi - fz) + fi * v + fz * w);
}

// The load of record r at voltage v (w as for law): LOAD_EVAL_AT_VOLTAGE of
// its bus, for a caller that has the voltage at hand.
// A zero base draws +0 whatever the law gives; the law is made either way
// and kept by a mask, without a branch: loaded and unloaded buses come in no
// order a branch predictor could learn.
inline void eval_at(LOAD_REC& r, double v, double w, double vmin) {
  r.PCV = pick_bits(mask_of(r.PC != 0.0), law(r.PC, r.FIP, r.FZP, v, w, vmin), 0.0);
  r.QCV = pick_bits(mask_of(r.QC != 0.0), law(r.QC, r.FIQ, r.FZQ, v, w, vmin), 0.0);
}

// Carries bus i's total (PC, QC) to its units in service, each in the
// proportion it had (LOAD_SPREAD_TO_UNITS_ALL does it for every bus).
void spread_to_units(int i);

// Rebuilds every chain from the units' BUS fields in table order and
// re-totals every bus that gets a unit.
void relink_all();

}  // namespace kelvora::load_detail
