// Load-model options of a run. A run may draw every bus load as constant Z,
// I or P instead of the entered model, for P and Q separately. Converting
// never changes what a load draws at the present voltage: the base value is
// recomputed so that, under the new fractions, the load draws the same.
//
//   LOAD_BACKUP_SAVE    entered fractions -> LOADBK first elements
//   LOAD_MODEL_APPLY    fractions in force -> LOADBK second elements, then convert
//   LOAD_BACKUP_RESTORE second elements back, base recomputed at the final voltage
//
// So after a run each load keeps the value it draws at the final voltage;
// the run then carries the recomputed bus totals to the units
// (LOAD_SPREAD_TO_UNITS_ALL).

#include <cmath>

#include "core/messages.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"
#include "network/load/load_solution.h"

namespace kelvora {

using load_detail::bus_ok;

namespace {

// One half (P or Q) of a bus load with its backup pairs.
struct Half {
  double& base;
  double& fi;
  double& fz;
  std::array<double, 2>& bk_i;
  std::array<double, 2>& bk_z;
};

Half half_p(int i) { return {LOAD[i].PC, LOAD[i].FIP, LOAD[i].FZP, LOADBK[i].FIP, LOADBK[i].FZP}; }
Half half_q(int i) { return {LOAD[i].QC, LOAD[i].FIQ, LOAD[i].FZQ, LOADBK[i].FIQ, LOADBK[i].FZQ}; }

double factor(double fi, double fz, double v) { return 1.0 + fi * (v - 1.0) + fz * (v * v - 1.0); }

bool usable(double d) { return d != 0.0 && std::isfinite(d); }

bool takes_part(int i) { return bus_ok(i) && i <= LOADBK.capacity() && LOAD[i].LIST >= 1; }

// Both factors of constant power at a voltage whose square is finite are
// exactly 1: the base stays as it is, and the arithmetic is left out (every
// solution converts and restores every load).
bool constant_power_both(double fi, double fz, double fi2, double fz2, double v) {
  return fi == 0.0 && fz == 0.0 && fi2 == 0.0 && fz2 == 0.0 && std::isfinite(v * v);
}

// Converts one half to option `option`. A load whose new model would draw
// nothing at its voltage (zero voltage) stays unconverted; its pairs then
// hold the model in force, so the restore leaves it as it is.
void apply_half(Half h, int option, double v) {
  if (option < 0 || option > 3) return;
  double fi = 0.0, fz = 0.0;
  switch (option) {
    case 0: fi = h.bk_i[0]; fz = h.bk_z[0]; break;
    case 1: fi = 0.0; fz = 1.0; break;
    case 2: fi = 1.0; fz = 0.0; break;
    default: fi = 0.0; fz = 0.0; break;
  }
  h.bk_i[1] = h.fi;
  h.bk_z[1] = h.fz;
  if (constant_power_both(h.fi, h.fz, fi, fz, v)) {
    h.fi = fi;
    h.fz = fz;
    return;
  }
  const double drawn = h.base * factor(h.fi, h.fz, v);
  const double d = factor(fi, fz, v);
  if (!usable(d)) return;
  h.fi = fi;
  h.fz = fz;
  h.base = drawn / d;
}

void restore_half(Half h, double v) {
  if (constant_power_both(h.fi, h.fz, h.bk_i[1], h.bk_z[1], v)) {
    h.fi = h.bk_i[1];
    h.fz = h.bk_z[1];
    return;
  }
  const double drawn = h.base * factor(h.fi, h.fz, v);
  h.fi = h.bk_i[1];
  h.fz = h.bk_z[1];
  const double d = factor(h.fi, h.fz, v);
  if (usable(d)) h.base = drawn / d;
}

void normalise(int& a, int& b) {
  const long long sum = static_cast<long long>(a) + b;
  a = static_cast<int>(100LL * a / sum);
  b = 100 - a;
}

void save_entered(int i) {
  LOADBK[i].FIP[0] = LOAD[i].FIP;
  LOADBK[i].FZP[0] = LOAD[i].FZP;
  LOADBK[i].FIQ[0] = LOAD[i].FIQ;
  LOADBK[i].FZQ[0] = LOAD[i].FZQ;
}

// The halves of a bus touch nothing of another bus, nor of each other: one
// walk does every step of a bus in turn (each solution converts every load).
void model_apply(bool save) {
  const PF_SETTINGS_SET& set = PF_SETTINGS[PF_SET_WORKING];
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::UM);
    if (!takes_part(i)) continue;
    if (save) save_entered(i);
    const double v = load_detail::voltage(i);
    apply_half(half_p(i), set.LOAD_MODEL_P, v);
    apply_half(half_q(i), set.LOAD_MODEL_Q, v);
  }
}

}  // namespace

void LOAD_BACKUP_SAVE() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (takes_part(i)) save_entered(i);
  }
}

void LOAD_MODEL_APPLY() { model_apply(false); }

void LOAD_BACKUP_SAVE_AND_APPLY() { model_apply(true); }

void LOAD_BACKUP_RESTORE() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!takes_part(i)) continue;
    const double v = load_detail::voltage(i);
    restore_half(half_p(i), v);
    restore_half(half_q(i), v);
  }
}

// The steps of a bus touch its own load and units alone, and neither step
// reads what the other writes of another bus: bus by bus in one walk gives
// what the two walks give.
void LOAD_BACKUP_RESTORE_AND_SPREAD() {
  bool spread = true;  // the spread's walk ends at the first bus beyond the table
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::UM);
    if (takes_part(i)) {
      const double v = load_detail::voltage(i);
      restore_half(half_p(i), v);
      restore_half(half_q(i), v);
    }
    spread = spread && bus_ok(i);
    if (spread) load_detail::spread_to_units(i);
  }
}

double LOAD_TAKE_P_SHARE(int i, double s) {
  if (!bus_ok(i)) return 0.0;
  const double share = s * LOAD[i].PC;
  LOAD[i].PC -= share;
  return share;
}

void LOAD_REDUCE_Q(int i, double q) {
  if (bus_ok(i)) LOAD[i].QC -= q;
}

void LOAD_NORMALISE_PERCENTS(const EXTNUM& bus, int& ip, int& zp, int& iq, int& zq) {
  const bool known = BUS_EXISTS(bus);
  const FText<9> label = EXTNUM_TO_TEXT(bus);
  if (static_cast<long long>(ip) + zp > 100) {
    normalise(ip, zp);
    if (known) {
      MSG_FORMAT_LINE("('Warning(Load): Percentages of bus',A9,' MW load > 100. They were normalized.')", {label});
    } else {
      MSG_LINE("Warning(Load): Percentages of area MW load > 100. They were normalized.");
    }
  }
  if (static_cast<long long>(iq) + zq > 100) {
    normalise(iq, zq);
    if (known) {
      MSG_FORMAT_LINE("('Warning(Load):Percentages of bus',A9,' MVAR load > 100. They were normalized')", {label});
    } else {
      MSG_LINE("Warning(Load):Percentages of area MVAR load > 100. They were normalized");
    }
  }
}

}  // namespace kelvora
