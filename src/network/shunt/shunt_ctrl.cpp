// Switched-shunt voltage control: the set-up before a solution, the test
// whether a device may take control, engaging and releasing devices, the
// conversions back to a susceptance and the block-switching rules.
//
// A controlling device is not a susceptance inside the Newton solution: its
// bus takes equation code 11 (local control) or 12 (remote, the regulated bus
// taking 14) and its reactive generation stands for the device's output.

#include <algorithm>
#include <cmath>

#include "core/status.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/shunt/shunt_internal.h"
#include "network/branch/tapctrl.h"

namespace kelvora {

namespace {

bool in_service(int b) { return b > 0 && !BUS_IS_INACTIVE(b); }

int device_count() { return std::min(SHUNT_COUNT, SHUNT.capacity()); }

// Entries of the remote-shunt chain of bus o, first to last, bounded by the
// table size so that a damaged chain cannot loop.
template <class F>
void for_each_entry(int o, F&& f) {
  if (o < 1 || o > BUS.capacity()) return;
  int guard = RMTSHTCNTRL.capacity();
  for (int e = BUS[o].RMTSHT; e > 0 && e <= RMTSHTCNTRL.capacity() && guard-- > 0; e = RMTSHTCNTRL[e].NEXT) f(e);
}

double bus_v2(int b) { return BUS[b].UM * BUS[b].UM; }

}  // namespace

// An entry is registered as not engaged: only SHUNT_ENGAGE_CONTROL engages
// it, so a registered device that never took control cannot keep the
// regulated bus at code 14 after the others were released.
void SHUNT_REMOTE_SETUP(int& status) {
  status = status::OK;
  for (int b = 1; b <= BUS.capacity(); ++b) BUS[b].RMTSHT = 0;
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) {
    RMTSHTCNTRL[e].NEXT = 0;
    RMTSHTCNTRL[e].CBUS = 0;
  }
  int k = 1;
  for (int v = 1; v <= BUS_COUNT(); ++v) {
    const int f = shunt_at_bus_index(v);
    if (f == 0 || !in_service(v)) continue;
    SHUNT_REC& dev = SHUNT[f];
    dev.BOINIT = dev.BO;
    dev.DISCR = L_TRUE;
    if (dev.MODE < 1 || !IS_TRUE(dev.STATUS)) continue;
    const int c = BUS_FIND_INDEX(dev.CTRLBUS);
    if (!in_service(c) || c == v || BUS[v].TIPO != eq::LOAD) continue;
    const int t = shunt_at_bus_index(c);
    if (t != 0 && SHUNT[t].MODE != 0 && !(SHUNT[t].MODE == SHUNT_MODE_DISCRETE && dev.MODE == SHUNT_MODE_CONTINUOUS)) {
      continue;
    }
    if (BUS[c].TIPO != eq::LOAD) continue;
    while (k >= RMTSHTCNTRL.capacity()) {
      RMTSHTCNTRL_GROW(status);
      if (status != status::OK) return;
    }
    RMTSHTCNTRL[k].CBUS = v;
    RMTSHTCNTRL[k].ENGAGED = L_FALSE;
    RMTSHT_CHAIN_INSERT(c, v, k);
    ++k;
  }
  for (int i = 1; i <= device_count(); ++i) {
    if (SHUNT[i].MODE == SHUNT_MODE_CONTINUOUS && IS_TRUE(SHUNT[i].STATUS) && SHUNT_CAN_CONTROL(i, true)) {
      SHUNT_ENGAGE_CONTROL(i, SHUNT_MODE_CONTINUOUS);
    }
  }
}

bool SHUNT_CAN_CONTROL(int i, bool range_only) {
  if (!shunt_valid_index(i)) return false;
  const SHUNT_REC& r = SHUNT[i];
  if (r.MODE <= 0 || !IS_TRUE(r.STATUS)) return false;
  const int e = BUS_FIND_INDEX(r.SHTBUS);
  if (!in_service(e) || (BUS[e].TIPO != eq::LOAD && BUS[e].TIPO != eq::SHUNT_REMOTE)) return false;
  const int o = BUS_FIND_INDEX(r.CTRLBUS);
  if (!in_service(o)) return false;
  if (o != e) {
    const int t = shunt_at_bus_index(o);
    if (t != 0 && SHUNT[t].MODE != 0 &&
        !(SHUNT[t].MODE == SHUNT_MODE_DISCRETE && r.MODE == SHUNT_MODE_CONTINUOUS)) {
      return false;
    }
  }
  bool reached = BUS[o].TIPO == eq::LOAD;
  if (!reached && BUS[o].TIPO == eq::SHUNTS_HELD) {
    for_each_entry(o, [&](int entry) {
      if (RMTSHTCNTRL[entry].CBUS == e) reached = true;
    });
  }
  if (!reached) return false;
  if (range_only) return r.BMIN < r.BO && r.BO < r.BMAX;
  const double v = BUS[o].UM;
  const double lo = r.MODE == SHUNT_MODE_DISCRETE ? BUS[o].VCLO : BUS[o].VSPEC;
  const double hi = r.MODE == SHUNT_MODE_DISCRETE ? BUS[o].VCHI : BUS[o].VSPEC;
  if (v > hi + 0.00001) return r.BO > r.BMIN;
  if (v < lo - 0.00001) return r.BO < r.BMAX;
  return false;
}

void SHUNT_ENGAGE_CONTROL(int i, int m) {
  if (!shunt_valid_index(i)) return;
  const int o = BUS_FIND_INDEX(SHUNT[i].CTRLBUS);
  const int e = BUS_FIND_INDEX(SHUNT[i].SHTBUS);
  if (o == 0 || e == 0) return;
  OLTC_RELEASE_AT_BUS(o);
  OLTC_RELEASE_AT_BUS(e);
  const LOGICAL move = TO_LOGICAL(SHUNT[i].MODE != SHUNT_MODE_CONTINUOUS);
  double change = 0.0;
  if (e == o) {
    BUS_VOLT_INTO_BAND(o, move, change);
    BUS[o].TIPO = eq::SHUNT_HELD;
    BUS[o].BSHT = 0.0;
    const int d = shunt_at_bus_index(o);
    if (d != 0) SHUNT[d].DISCR = L_FALSE;
    return;
  }
  if (BUS[o].TIPO != eq::LOAD) return;
  bool any = false;
  for_each_entry(o, [&](int entry) {
    const int key = RMTSHTCNTRL[entry].CBUS;
    const int d = shunt_at_bus_index(key);
    if (d == 0 || SHUNT[d].MODE != m) return;
    SHUNT[d].DISCR = L_FALSE;
    RMTSHTCNTRL[entry].ENGAGED = L_TRUE;
    BUS[key].TIPO = eq::SHUNT_REMOTE;
    BUS[key].BSHT = 0.0;
    any = true;
  });
  if (any) {
    BUS[o].TIPO = eq::SHUNTS_HELD;
    BUS_VOLT_INTO_BAND(o, move, change);
  }
}

void SHUNT_RELEASE_CONTROL(int i) {
  if (!shunt_valid_index(i)) return;
  SHUNT_REC& r = SHUNT[i];
  const int e = BUS_FIND_INDEX(r.SHTBUS);
  if (!in_service(e) || r.MODE <= 0 || !IS_TRUE(r.STATUS)) return;
  r.DISCR = L_TRUE;
  BUS[e].TIPO = eq::LOAD;
  BUS[e].BSHT = r.BO;
  if (e <= GEN.capacity()) GEN[e].QG = 0.0;
  const int o = BUS_FIND_INDEX(r.CTRLBUS);
  if (o == 0) return;
  bool engaged = false;
  for_each_entry(o, [&](int entry) {
    if (RMTSHTCNTRL[entry].CBUS == e) RMTSHTCNTRL[entry].ENGAGED = L_FALSE;
  });
  for_each_entry(o, [&](int entry) {
    if (IS_TRUE(RMTSHTCNTRL[entry].ENGAGED)) engaged = true;
  });
  if (!engaged) BUS[o].TIPO = eq::LOAD;
}

void SHUNT_CONTROL_ENTRY(int i) { SHUNT_RELEASE_CONTROL(i); }

void SHUNT_ENGAGE_DISCRETE_ALL() {
  for (int i = 1; i <= device_count(); ++i) {
    if (SHUNT[i].MODE == SHUNT_MODE_DISCRETE && IS_TRUE(SHUNT[i].STATUS) && SHUNT_CAN_CONTROL(i, false)) {
      SHUNT_ENGAGE_CONTROL(i, SHUNT_MODE_DISCRETE);
    }
  }
}

bool SHUNT_ANY_DISCRETE() {
  for (int i = 1; i <= device_count(); ++i) {
    if (SHUNT[i].MODE == SHUNT_MODE_DISCRETE && IS_TRUE(SHUNT[i].STATUS)) return true;
  }
  return false;
}

namespace {

bool controlling(const SHUNT_REC& r) { return !IS_TRUE(r.DISCR) && IS_TRUE(r.STATUS); }

double gen_q(int e) { return e <= GEN.capacity() ? GEN[e].QG : 0.0; }

}  // namespace

namespace {

// Every controlling device of a mode that `takes` accepts gets the
// susceptance that carries its bus's generated Q at the bus voltage, and is
// released. A bus at 0 pu gives the device its largest susceptance instead
// of a division by zero.
template <class Takes>
void b_from_gen_q(Takes&& takes) {
  for (int i = 1; i <= device_count(); ++i) {
    SHUNT_REC& r = SHUNT[i];
    if (!takes(r.MODE) || !controlling(r)) continue;
    const int e = BUS_FIND_INDEX(r.SHTBUS);
    if (e == 0) continue;
    r.BO = BUS[e].UM != 0.0 ? gen_q(e) / bus_v2(e) : r.BMAX;
    SHUNT_RELEASE_CONTROL(i);
  }
}

}  // namespace

void SHUNT_CONTINUOUS_TO_B() {
  b_from_gen_q([](int mode) { return mode == SHUNT_MODE_CONTINUOUS; });
}

void SHUNT_FROM_GEN_Q() {
  b_from_gen_q([](int mode) { return mode > 0; });
}

void SHUNT_BLOCK_DISCRETE() {
  for (int i = 1; i <= device_count(); ++i) {
    SHUNT_REC& r = SHUNT[i];
    if (r.MODE != SHUNT_MODE_DISCRETE || !controlling(r)) continue;
    const int e = BUS_FIND_INDEX(r.SHTBUS);
    if (e == 0) continue;
    double qg = BUS[e].QCALC + BUS[e].QSCHED;
    if (e <= LOAD.capacity()) qg += LOAD[e].QCV - LOAD[e].QEQ;
    if (e <= GEN.capacity()) GEN[e].QG = qg;
    r.BO = SHUNT_BLOCKS_NEAREST(i, bus_v2(e), qg);
    SHUNT_RELEASE_CONTROL(i);
  }
}

double SHUNT_Q_AT_BUS_VOLTAGE(int b) {
  const int i = shunt_at_bus_index(b);
  return i == 0 ? 0.0 : SHUNT[i].BMIN * bus_v2(b);
}

double SHUNT_QMAX_AT_BUS_VOLTAGE(int b) {
  const int i = shunt_at_bus_index(b);
  return i == 0 ? 0.0 : SHUNT[i].BMAX * bus_v2(b);
}

namespace {

// First capacitor set (0-based), SHUNT_SETS when there is none.
std::size_t first_capacitor(const SHUNT_REC& r) {
  for (std::size_t j = 0; j < SHUNT_SETS; ++j) {
    if (r.B[j] > 0.0) return j;
  }
  return SHUNT_SETS;
}

// Switches units one at a time in the direction of q until stop(B) holds;
// before and after are the totals around the last unit switched.
template <class Stop>
bool switch_units(const SHUNT_REC& r, double q, Stop stop, double& before, double& after) {
  const std::size_t p = first_capacitor(r);
  const std::size_t from = q > 0.0 ? p : 0;
  const std::size_t to = q > 0.0 ? SHUNT_SETS : p;
  double total = 0.0;
  bool any = false;
  before = 0.0;
  after = 0.0;
  for (std::size_t j = from; j < to; ++j) {
    for (int u = 0; u < r.NB[j]; ++u) {
      before = total;
      total += r.B[j];
      after = total;
      any = true;
      if (stop(total)) return true;
    }
  }
  return any;
}

}  // namespace

double SHUNT_BLOCKS_FOR_Q(int i, double q, double f) {
  if (!shunt_valid_index(i) || q == 0.0) return 0.0;
  double before = 0.0;
  double after = 0.0;
  if (q > 0.0) {
    switch_units(SHUNT[i], q, [&](double b) { return b * f >= q; }, before, after);
  } else {
    switch_units(SHUNT[i], q, [&](double b) { return b * f <= q; }, before, after);
  }
  return after;
}

double SHUNT_BLOCKS_NEAREST(int i, double f, double q) {
  if (!shunt_valid_index(i) || q == 0.0) return 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  bool any = false;
  if (q > 0.0) {
    any = switch_units(SHUNT[i], q, [&](double b) { return b * f > q; }, b1, b2);
  } else {
    any = switch_units(SHUNT[i], q, [&](double b) { return b * f < q; }, b1, b2);
  }
  if (!any) return 0.0;
  return std::fabs(b1 * f - q) > std::fabs(b2 * f - q) ? b2 : b1;
}

}  // namespace kelvora
