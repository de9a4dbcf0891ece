// Control steps of the Newton iteration: tap changers under voltage control
// and their limits, phase shifters under MW control, generator reactive
// limits with remote voltage control, and switched shunts. They change bus
// equation codes, branch control states and device settings in place, in
// index order, each decision on the state left by the ones before.

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <span>
#include <vector>

#include "core/clock.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/branch/tapctrl.h"
#include "steady/pf_controls.h"
#include "steady/pf_newton.h"

namespace kelvora {

std::int64_t PF_OLTC_ENGAGE_REQUESTS = 0;

namespace {

struct ControlSet {
  bool valid = false;
  int buses = 0;                 // BUS.count() at the build
  std::vector<int> voltage;      // see PF_CONTROL_SET_VOLTAGE_BUSES
  std::vector<PfShuntBus> shunt;
  std::vector<char> member;      // per bus: in `voltage`
  // Per switched-shunt device: the index of its bus and of the bus it
  // regulates (0 when not in use), looked up once.
  std::vector<int> device_bus, device_ctrl;
};
ControlSet control_set;

bool logging() { return PRM_CONTROL_LOG; }
const PF_SETTINGS_SET& working() { return PF_SETTINGS[PF_SET_WORKING]; }

template <class F>
void for_each_entry(Table<RmtCtrlEntry>& t, int head, F&& f) {
  int guard = t.capacity();
  for (int e = head; e > 0 && e <= t.capacity() && guard-- > 0; e = t[e].NEXT) f(t[e]);
}

bool controlling_code(int c) { return c == eq::PV || c == eq::SWING || c == eq::REMOTE_PV || c == eq::AREA_SWING || c == eq::AREA_SWING_REMOTE || c == eq::SWING_REMOTE; }
bool on_limit_code(int c) { return c == eq::PV_LIMIT || c == eq::SWING_LIMIT || c == eq::AREA_SWING_LIMIT || c == eq::PV_LIMIT_HELD || c == eq::SWING_LIMIT_HELD || c == eq::AREA_SWING_LIMIT_HELD; }
// The codes with which the generator outputs, the reactive limits or the
// swing check act on a bus.
bool voltage_code(int c) {
  return controlling_code(c) || on_limit_code(c) || c == eq::SHUNT_HELD || c == eq::SHUNT_REMOTE;
}

bool set_in_use() { return control_set.valid && control_set.buses == BUS.count(); }

// The buses a walk of the generator controls visits: the set of the
// solution, or every bus outside a solution.
template <class F>
void for_each_voltage_bus(F&& f) {
  if (set_in_use()) {
#ifndef NDEBUG
    // Every bus holding such a code must be in the set: a control that gives
    // one to a bus outside it would be skipped from then on.
    for (int i = 1; i <= control_set.buses; ++i) {
      if (voltage_code(BUS[i].TIPO)) assert(control_set.member[static_cast<std::size_t>(i)] != 0);
    }
#endif
    // The codes lie one to a bus record, far apart: those a few buses ahead
    // are asked for early.
    constexpr std::size_t kAhead = 8;
    const std::vector<int>& v = control_set.voltage;
    for (std::size_t j = 0; j < v.size(); ++j) {
      if (j + kAhead < v.size()) __builtin_prefetch(&BUS[v[j + kAhead]].TIPO);
      f(v[j]);
    }
  } else {
    const int n = BUS.count();
    for (int i = 1; i <= n; ++i) f(i);
  }
}

// The buses with a switched shunt and the shunt's index: those of the set,
// or, outside a solution, every bus's index (a compact array, where the bus
// records of a large network would be read from far memory).
template <class F>
void for_each_shunt_bus(F&& f) {
  if (set_in_use()) {
    for (const PfShuntBus& x : control_set.shunt) f(x.bus, x.device);
  } else {
    const int n = std::min(BUS.count(), SHT.capacity());
    for (int i = 1; i <= n; ++i) {
      if (SHT[i] != 0) f(i, SHT[i]);
    }
  }
}

// Offers a reactive excess (upper, remaining > 0) or deficit (lower,
// remaining < 0) to switched shunts at a fixed setting; true when absorbed.
bool absorb_by_shunts(std::span<const int> devices, bool upper, double remaining) {
  for (int d : devices) {
    SHUNT_REC& s = SHUNT[d];
    if (upper ? !(s.BO < s.BMAX) : !(s.BMIN < s.BO)) continue;
    const int b = BUS_FIND_INDEX_ALT(s.SHTBUS);
    if (!bus_in_use(b)) continue;
    const double v2 = BUS[b].U2;
    const double request = s.BO * v2 + remaining;
    const double bnew = SHUNT_BLOCKS_FOR_Q(d, request, v2);
    BUS[b].BSHT = bnew;
    remaining -= (bnew - s.BO) * v2;
    s.BO = bnew;
    if (upper ? remaining <= 0.0 : remaining >= 0.0) return true;
  }
  return false;
}

// Calls f(b) for the branches a tap or shift control can act on, in index
// order: within a solution the live branches of the packed terms (tap
// changers, phase shifters and whatever was engaged at its start: the only
// ones these controls touch), otherwise every branch.
template <class F>
void for_each_controllable_branch(F&& f) {
  if (const BranchTerms* terms = branch_terms_in_use()) {
    // The records lie far apart: the control fields of one a few places
    // ahead are asked for early.
    constexpr std::size_t kAhead = 8;
    const std::vector<int>& live = terms->live;
    for (std::size_t j = 0; j < live.size(); ++j) {
      if (j + kAhead < live.size()) {
        const BRANCH_REC& r = BRANCH[live[j + kAhead]];
        __builtin_prefetch(&r.ACTIVE);
        __builtin_prefetch(&r.TAP);
      }
      f(live[j]);
    }
  } else {
    for (int b = 1; b <= BRANCH_COUNT; ++b) f(b);
  }
}

}  // namespace

// ------------------------------------------------------------ tap changers

void PF_OLTC_VCTRL(int k, LOGICAL taps_rounded) {
  if (IS_TRUE(taps_rounded)) return;
  const int limit = working().BOUNCE_LIMIT;
  for_each_controllable_branch([&](int b) {
    BRANCH_REC& r = BRANCH[b];
    if (r.ACTIVE <= 0 || r.TIPO != BRANCH_CTL_RELEASED || r.KIND != BRANCH_KIND_TAP_CHANGER || r.CHGMODE > limit) {
      return;
    }
    ++PF_OLTC_ENGAGE_REQUESTS;
    OLTC_ENGAGE(b, true, false);
    if (r.TIPO == BRANCH_CTL_TAP && logging()) {
      MSG_FORMAT_LINE("('Warning(Flow): Iter.: ',I2,' transf: ',A20,' resume V control of ',A9)",
                      {k, BRANCH_LABEL_TEXT(b), EXTNUM_TO_TEXT(r.BC)});
    }
  });
}

void PF_OLTC_LIMITS(int k) {
  for_each_controllable_branch([&](int b) {
    BRANCH_REC& r = BRANCH[b];
    if (r.ACTIVE <= 0 || r.TIPO != BRANCH_CTL_TAP) return;
    const char* text = nullptr;
    if (r.TAP > r.TAPMAX + 0.000001) {
      text = "('Warning(Flow): Iter.: ',I2,' transf: ',A20,' with tap fixed in lower lmt')";
      r.TAP = r.TAPMAX;
    } else if (r.TAP < r.TAPMIN - 0.000001) {
      text = "('Warning(Flow): Iter.: ',I2,' transf: ',A20,' with tap fixed in upper lmt')";
      r.TAP = r.TAPMIN;
    } else {
      return;
    }
    if (logging()) MSG_FORMAT_LINE(text, {k, BRANCH_LABEL_TEXT(b)});
    ++r.CHGMODE;
    OLTC_RELEASE(b);
  });
}

// ------------------------------------------------------------ phase shifters

void PF_PHSHIFT_CTRL(int k) {
  const int limit = working().BOUNCE_LIMIT;
  for_each_controllable_branch([&](int b) {
    BRANCH_REC& r = BRANCH[b];
    if (r.ACTIVE <= 0) return;
    if (r.TIPO == BRANCH_CTL_SHIFT) {
      const char* text = nullptr;
      if (r.DEF > r.DEFMAX + 0.000001) {
        text = "('Warning(Flow): Iter.: ',I2,' transf: ',A20,' with Shift fixed in lower lmt')";
        r.DEF = r.DEFMAX;
      } else if (r.DEF < r.DEFMIN - 0.000001) {
        text = "('Warning(Flow): Iter.: ',I2,' transf: ',A20,' with Shift fixed in upper lmt')";
        r.DEF = r.DEFMIN;
      } else {
        return;
      }
      if (logging()) MSG_FORMAT_LINE(text, {k, BRANCH_LABEL_TEXT(b)});
      r.TIPO = BRANCH_CTL_RELEASED;
      ++r.CHGMODE;
    } else if (r.TIPO == BRANCH_CTL_RELEASED && r.KIND == BRANCH_KIND_PHASE_SHIFTER && r.CHGMODE <= limit) {
      PHSHIFT_MW_CHECK(b);
      if (r.TIPO == BRANCH_CTL_SHIFT && logging()) {
        MSG_FORMAT_LINE("('Warning(Flow): Iter.: ',I2,' transf: ',A20,' resume MW control of ',A9)",
                        {k, BRANCH_LABEL_TEXT(b), EXTNUM_TO_TEXT(r.BC)});
      }
    }
  });
}

// ------------------------------------------------------------ generator reactive limits

bool RMTGEN_ANY_ACTIVE(int r) {
  if (!bus_in_use(r)) return false;
  bool any = false;
  for_each_entry(RMTGENCNTRL, BUS[r].RMTGEN, [&](const RmtCtrlEntry& e) {
    if (IS_TRUE(e.ENGAGED)) any = true;
  });
  return any;
}

bool RMTGEN_DROP_CONTROLLER(int i) {
  const int r = BUS[i].REGBUS;
  if (!bus_in_use(r)) return true;
  bool other = false;
  for_each_entry(RMTGENCNTRL, BUS[r].RMTGEN, [&](RmtCtrlEntry& e) {
    if (e.CBUS == i) {
      e.ENGAGED = L_FALSE;
    } else if (IS_TRUE(e.ENGAGED)) {
      other = true;
    }
  });
  if (other) return false;
  int& c = BUS[r].TIPO;
  if (c == eq::PV || c == eq::SWING || c == eq::AREA_SWING) return false;
  if (c == eq::REMOTE_HELD) c = eq::LOAD;
  else if (c == eq::PV_LIMIT_HELD) c = eq::PV_LIMIT;
  else if (c == eq::SWING_LIMIT_HELD) c = eq::SWING_LIMIT;
  else if (c == eq::AREA_SWING_LIMIT_HELD) c = eq::AREA_SWING_LIMIT;
  return true;
}

void GEN_QLIMIT_RELEASE(int i) {
  const int r = BUS[i].REGBUS;
  if (!bus_in_use(r)) return;
  for_each_entry(RMTGENCNTRL, BUS[r].RMTGEN, [&](RmtCtrlEntry& e) {
    e.ENGAGED = L_TRUE;
    if (!bus_in_use(e.CBUS)) return;
    int& c = BUS[e.CBUS].TIPO;
    if (c == eq::AREA_SWING_LIMIT) c = eq::AREA_SWING_REMOTE;
    else if (c == eq::SWING_LIMIT) c = eq::SWING_REMOTE;
    else if (c == eq::PV_LIMIT) c = eq::REMOTE_PV;
  });
  int& c = BUS[r].TIPO;
  if (c == eq::PV_LIMIT || c == eq::PV_LIMIT_HELD) c = eq::PV;
  else if (c == eq::AREA_SWING_LIMIT || c == eq::AREA_SWING_LIMIT_HELD) c = eq::AREA_SWING;
  else if (c == eq::SWING_LIMIT || c == eq::SWING_LIMIT_HELD) c = eq::SWING;
  else if (c == eq::LOAD) c = eq::REMOTE_HELD;
  double change = 0.0;
  BUS_VOLT_INTO_BAND(r, L_FALSE, change);
}

bool GEN_QLIMIT_ENGAGE(int i) {
  BusRecord& b = BUS[i];
  const int c = b.TIPO;
  if (c == eq::PV || c == eq::SWING || c == eq::AREA_SWING) {
    const int at_limit = c == eq::PV ? eq::PV_LIMIT : (c == eq::SWING ? eq::SWING_LIMIT : eq::AREA_SWING_LIMIT);
    const int still_held = c == eq::PV ? eq::PV_LIMIT_HELD : (c == eq::SWING ? eq::SWING_LIMIT_HELD : eq::AREA_SWING_LIMIT_HELD);
    b.TIPO = at_limit;
    if (b.RMTGEN == 0) return false;
    if (!RMTGEN_ANY_ACTIVE(i)) return true;
    b.TIPO = still_held;
    return false;
  }
  b.TIPO = c == eq::REMOTE_PV ? eq::PV_LIMIT : (c == eq::AREA_SWING_REMOTE ? eq::AREA_SWING_LIMIT : eq::SWING_LIMIT);
  return RMTGEN_DROP_CONTROLLER(i);
}

void PF_GEN_QLIMIT_CTRL(int k, LOGICAL&, double) {
  const PF_SETTINGS_SET& w = working();
  if (k >= w.ITER_GEN_QLIM) {
    for_each_voltage_bus([&](int i) {
      BusRecord& b = BUS[i];
      // The code first: the status lies in another cache line of the record.
      const int c = b.TIPO;
      if (!controlling_code(c) && !on_limit_code(c)) return;
      if (!IS_TRUE(b.STATUS)) return;
      if (controlling_code(c)) {
        const double qmax = GEN[i].QMAX, qmin = GEN[i].QMIN;
        const double excess = -GEN_MVAR_MARGIN_UP(i, 1.0);
        const double deficit = GEN_MVAR_MARGIN_DOWN(i);
        bool upper = false, lower = false;
        if (excess > 0.0001) {
          upper = !(k <= 0 && qmax > 1.0) || excess / qmax < 1.0;
        } else if (deficit < -0.0001) {
          lower = !(k <= 0 && qmin < -1.0) || deficit / qmin < 1.0;
        }
        if (!upper && !lower) return;
        if (!IS_TRUE(w.BLOCK_SHUNT)) {
          int count = 0;
          std::array<int, SHUNT_LIST_MAX> list{};
          SHUNT_FIND_BY_BUS_ID(i, b.CNTRB, count, std::span<int, SHUNT_LIST_MAX>(list));
          if (absorb_by_shunts(std::span<const int>(list.data(), static_cast<std::size_t>(count)), upper,
                               upper ? excess : deficit)) {
            return;
          }
        }
        if (logging()) {
          MSG_FORMAT_LINE("('Warning(Flow): Iter.: ',I2,' generator at bus ',A9,' on MVAR limit')",
                          {k, BUS_LABEL_TEXT(i)});
        }
        ++b.BOUNCE;
        const bool none_left = GEN_QLIMIT_ENGAGE(i);
        if (none_left && logging()) {
          MSG_FORMAT_LINE("('Warning(Flow): Iter.: ',I2,' no MVAR margin to contol bus ',A9)",
                          {k, EXTNUM_TO_TEXT(b.CNTRB)});
        }
        GEN_Q_TO_LIMIT(i);
      } else if (on_limit_code(c)) {
        if (b.BOUNCE > w.BOUNCE_LIMIT || !(GEN_MVAR_RANGE(i) > 0.001)) return;
        const int r = b.REGBUS;
        if (!bus_in_use(r)) return;
        const double vr = BUS[r].UM, vs = BUS[r].VSPEC;
        const bool release = GEN[i].QG < GEN[i].QMAX - 0.0001 ? vr <= vs - 0.0001 : vr >= vs + 0.0001;
        if (!release) return;
        GEN_QLIMIT_RELEASE(i);
        if (logging()) {
          MSG_FORMAT_LINE("('Warning(Flow): Iter.: ',I2,' Gen at bus ',A9,' off limit')", {k, BUS_LABEL_TEXT(i)});
        }
      }
    });
  }
  PF_ISLAND_SWING_BACK();
}

bool PF_GEN_QLIMIT_ANY_WRONG_SIDE() {
  bool any = false;
  for_each_voltage_bus([&](int i) {
    const BusRecord& b = BUS[i];
    if (any || !on_limit_code(b.TIPO) || !IS_TRUE(b.STATUS) || !(GEN_MVAR_RANGE(i) > 0.001)) return;
    const int r = b.REGBUS;
    if (!bus_in_use(r)) return;
    // The release test of the limit step, which the bounce limit stopped.
    const double vr = BUS[r].UM, vs = BUS[r].VSPEC;
    any = GEN[i].QG < GEN[i].QMAX - 0.0001 ? vr <= vs - 0.0001 : vr >= vs + 0.0001;
  });
  return any;
}

void PF_ISLAND_SWING_BACK() {
  // A swing at its limit that is the last voltage reference of its island
  // takes its voltage back.
  for_each_voltage_bus([](int i) {
    if (BUS[i].TIPO != eq::SWING_LIMIT) return;
    const int island = BUS[i].ISLAND;
    bool other = false;
    for_each_voltage_bus([&](int j) {
      if (!other) other = j != i && BUS[j].ISLAND == island && controlling_code(BUS[j].TIPO);
    });
    if (other) return;
    BUS[i].BOUNCE = std::max(0, BUS[i].BOUNCE - 1);
    GEN_QLIMIT_RELEASE(i);
  });
}

// ------------------------------------------------------------ switched shunts

void PF_SHUNT_CTRL(int k, LOGICAL& more, LOGICAL near) {
  const PF_SETTINGS_SET& w = working();
  if (k < w.ITER_SHUNT) return;
  const bool early = !IS_TRUE(w.BLOCK_SHUNT) && !IS_TRUE(near);
  // Pass 1: devices under control whose output left their range.
  for_each_shunt_bus([&](int i, int d) {
    if (d < 1 || d > SHUNT_COUNT) return;
    BusRecord& b = BUS[i];
    if (!IS_TRUE(b.STATUS) || (b.TIPO != eq::SHUNT_HELD && b.TIPO != eq::SHUNT_REMOTE)) return;
    const double q = GEN[i].QG;
    const double qmax = SHUNT_QMAX_AT_BUS_VOLTAGE(i);
    const double qmin = SHUNT_Q_AT_BUS_VOLTAGE(i);
    const bool upper = q > qmax;
    const bool lower = !upper && q < qmin;
    if (!upper && !lower) return;
    more = L_TRUE;
    if (b.TIPO == eq::SHUNT_HELD) {
      int count = 0;
      std::array<int, SHUNT_LIST_MAX> list{};
      SHUNT_LIST_SAME_CTRL(i, count, std::span<int, SHUNT_LIST_MAX>(list));
      if (count > 0 && absorb_by_shunts(std::span<const int>(list.data(), static_cast<std::size_t>(count)), upper,
                                        upper ? q - qmax : q - qmin)) {
        return;
      }
      ++b.BOUNCE;
      if (upper) {
        SHUNT_SET_BMAX_RELEASE(i);
      } else {
        SHUNT_SET_BMIN_RELEASE(i);
      }
      if (logging()) {
        MSG_FORMAT_LINE(upper ? "('Warning(Flow): Iter.: ',I2,' Shunt at bus: ',A9,' reached maximum MVAR limit')"
                              : "('Warning(Flow): Iter.: ',I2,' Shunt at bus: ',A9,' reached minimum MVAR limit')",
                        {k, BUS_LABEL_TEXT(i)});
      }
    } else {
      ++b.BOUNCE;
      SHUNT_REC& s = SHUNT[d];
      s.BO = upper ? s.BMAX : s.BMIN;
      s.DISCR = L_TRUE;
      b.TIPO = eq::LOAD;
      b.BSHT = s.BO;
      GEN[i].QG = 0.0;
      const int r = BUS_FIND_INDEX_ALT(s.CTRLBUS);
      if (!bus_in_use(r)) return;
      bool engaged = false;
      for_each_entry(RMTSHTCNTRL, BUS[r].RMTSHT, [&](RmtCtrlEntry& e) {
        if (e.CBUS == i) e.ENGAGED = L_FALSE;
      });
      for_each_entry(RMTSHTCNTRL, BUS[r].RMTSHT, [&](const RmtCtrlEntry& e) {
        if (IS_TRUE(e.ENGAGED)) engaged = true;
      });
      if (!engaged) BUS[r].TIPO = eq::LOAD;
    }
  });
  // Passes 2 (continuous devices) and 3 (discrete ones, only early):
  // devices taken out of control come back when their voltage left its target.
  for (int mode : {SHUNT_MODE_CONTINUOUS, SHUNT_MODE_DISCRETE}) {
    if (mode == SHUNT_MODE_DISCRETE && !early) break;
    const int devices = std::min(SHUNT_COUNT, SHUNT.capacity());
    // The end buses as the set looked them up, when it describes these devices.
    const bool looked_up =
        set_in_use() && control_set.device_bus.size() == static_cast<std::size_t>(std::max(devices, 0)) + 1;
    for (int d = 1; d <= devices; ++d) {
      SHUNT_REC& s = SHUNT[d];
      if (s.MODE != mode || !IS_TRUE(s.STATUS)) continue;
      const int b = looked_up ? control_set.device_bus[static_cast<std::size_t>(d)] : BUS_FIND_INDEX_ALT(s.SHTBUS);
      if (!bus_in_use(b) || !IS_TRUE(BUS[b].STATUS) || BUS[b].TIPO != eq::LOAD || BUS[b].BOUNCE > w.BOUNCE_LIMIT) continue;
      if (!SHUNT_CAN_CONTROL(d, false)) continue;
      const int r = looked_up ? control_set.device_ctrl[static_cast<std::size_t>(d)] : BUS_FIND_INDEX_ALT(s.CTRLBUS);
      if (!bus_in_use(r)) continue;
      OLTC_RELEASE_AT_BUS(r);
      OLTC_RELEASE_AT_BUS(b);
      const LOGICAL band = TO_LOGICAL(mode != SHUNT_MODE_CONTINUOUS);
      double change = 0.0;
      if (r == b) {
        BUS_VOLT_INTO_BAND(r, band, change);
        BUS[r].TIPO = eq::SHUNT_HELD;
        BUS[r].BSHT = 0.0;
        s.DISCR = L_FALSE;
        more = L_TRUE;
        continue;
      }
      if (BUS[r].TIPO != eq::LOAD) continue;
      bool any = false;
      bool listed = false;
      for_each_entry(RMTSHTCNTRL, BUS[r].RMTSHT, [&](RmtCtrlEntry& e) {
        listed = true;
        const int cb = e.CBUS;
        const int sd = bus_in_use(cb) && cb <= SHT.capacity() ? SHT[cb] : 0;
        if (sd < 1 || sd > SHUNT_COUNT) return;
        SHUNT_REC& other = SHUNT[sd];
        if (!(other.MODE == SHUNT_MODE_CONTINUOUS || (other.MODE == SHUNT_MODE_DISCRETE && early))) return;
        other.DISCR = L_FALSE;
        e.ENGAGED = L_TRUE;
        BUS[cb].TIPO = eq::SHUNT_REMOTE;
        BUS[cb].BSHT = 0.0;
        any = true;
      });
      if (listed && any) {
        BUS[r].TIPO = eq::SHUNTS_HELD;
        BUS_VOLT_INTO_BAND(r, band, change);
        more = L_TRUE;
      }
    }
  }
}

// ------------------------------------------------------------ control set of a solution

void PF_CONTROL_SET_BUILD() {
  const PfPhaseScope phase(&PfPhaseTimes::control_setup);
  ControlSet& c = control_set;
  c.valid = false;
  const int n = BUS.count();
  c.buses = n;
  c.voltage.clear();
  c.shunt.clear();
  c.member.assign(static_cast<std::size_t>(n) + 1, 0);
  const int with_index = std::min(n, SHT.capacity());
  for (int i = 1; i <= n; ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::TIPO);
    const int d = i <= with_index ? SHT[i] : 0;
    if (d != 0) c.shunt.push_back(PfShuntBus{i, d});
    if (d != 0 || voltage_code(BUS[i].TIPO)) c.member[static_cast<std::size_t>(i)] = 1;
  }
  // A device's own bus takes its code, whether or not the bus's index
  // names the device.
  const int devices = std::min(SHUNT_COUNT, SHUNT.capacity());
  c.device_bus.assign(static_cast<std::size_t>(std::max(devices, 0)) + 1, 0);
  c.device_ctrl.assign(c.device_bus.size(), 0);
  for (int d = 1; d <= devices; ++d) {
    const int b = BUS_FIND_INDEX_ALT(SHUNT[d].SHTBUS);
    const int r = BUS_FIND_INDEX_ALT(SHUNT[d].CTRLBUS);
    if (bus_in_use(b)) c.member[static_cast<std::size_t>(b)] = 1;
    c.device_bus[static_cast<std::size_t>(d)] = bus_in_use(b) ? b : 0;
    c.device_ctrl[static_cast<std::size_t>(d)] = bus_in_use(r) ? r : 0;
  }
  for (int i = 1; i <= n; ++i) {
    if (c.member[static_cast<std::size_t>(i)] != 0) c.voltage.push_back(i);
  }
  c.valid = true;
}

void PF_CONTROL_SET_DROP() { control_set.valid = false; }

bool PF_CONTROL_SET_VALID() { return set_in_use(); }

std::span<const int> PF_CONTROL_SET_VOLTAGE_BUSES() { return control_set.voltage; }

std::span<const PfShuntBus> PF_CONTROL_SET_SHUNT_BUSES() { return control_set.shunt; }

}  // namespace kelvora
