// Checks of generating units as they enter the tables, and the ties between
// a unit's voltage control and the bus records.

#include <algorithm>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"

namespace kelvora {

using gen_detail::walk_chain;

void GEN_CHECK_LIMITS(int bus_type, int& status) {
  GENUNIT_REC& s = GENUNIT_STAGED;
  const double base = SYSTEM_MVA_BASE;
  s.PGEN /= base;
  s.QGEN /= base;
  s.PMIN /= base;
  s.PMAX /= base;
  s.QMIN /= base;
  s.QMAX /= base;
  status = status::OK;
  const FText<9> label = EXTNUM_TO_TEXT(s.BUS);

  if ((bus_type == 2 || bus_type == 3) && s.QMAX < s.QMIN) {
    MSG_FORMAT_LINE("('Warning(Gen): Invalid VAr limits for Gen at bus:',A9,' values exchanged')", {label});
    std::swap(s.QMAX, s.QMIN);
  }
  if (!IS_TRUE(s.STAT)) return;

  // An excess of 10 MW or less is tolerated; the test uses PMAX before any exchange below.
  if (s.PGEN - 10.0 / base > s.PMAX) {
    MSG_FORMAT_LINE("('Warning(Gen): Gen. of ',F9.2,' at bus ',A9,' > maximum (',F9.2,' MW)')",
                    {s.PGEN * base, label, s.PMAX * base});
    s.PGEN = s.PMAX;
  }
  if (s.PMAX < s.PMIN) {
    MSG_FORMAT_LINE("('Error(Gen): Pgmax < Pgmin for Unit ',A2,' - Bus ',A9,' values exchanged')", {s.ID, label});
    std::swap(s.PMAX, s.PMIN);
  }
}

void GENUNIT_ADD_CHECKED(const EXTNUM& bus, int group, double vset, double mvabase, double p_mw, double pmin_mw,
                         double pmax_mw, double q_mvar, double qmin_mvar, double qmax_mvar, int in_service,
                         int& status) {
  status = status::OK;
  GENUNIT_REC& s = GENUNIT_STAGED;
  s.PGEN = p_mw;
  s.PMIN = pmin_mw;
  s.PMAX = pmax_mw;
  s.QGEN = q_mvar;
  s.QMIN = qmin_mvar;
  s.QMAX = qmax_mvar;
  s.VSET = vset;
  s.MVABASE = mvabase;
  s.GROUP = group;
  s.CTRLBUS = bus;
  s.COMPBUS = EXTNUM{};
  s.BLCK = L_FALSE;
  s.PARTIC = 100.0;
  s.RSRC = s.RT = s.XT = 0.0;
  s.XSRC = 1.0;
  s.TAP = 1.0;
  s.OWNFRAC[0] = 1.0;
  s.OWNER[0] = 1;

  const FText<9> label = EXTNUM_TO_TEXT(bus);
  if (!BUS_NUMBER_IS_VALID(bus.main)) {
    MSG_FORMAT_LINE("('Warning(Gen): Invalid Bus Number: ',A9)", {label});
    return;
  }
  const int i = BUS_FIND_INDEX(bus);
  if (i < 1) {
    MSG_FORMAT_LINE("('Warning(Gen): Bus ',A9,' does not exist')", {label});
    return;
  }
  s.STAT = TO_LOGICAL(in_service == 1 && !BUS_IS_INACTIVE(i));
  s.BUS = bus;
  GEN_CHECK_LIMITS(BUS_GET_TYPE(i), status);
  if (MSG_IS_SEVERE(status)) return;
  GENUNIT_ADD_FROM_TEMP(status);
}

namespace {

// GEN_CHECK_VSET of unit u; bus and ctrl get the indices of its bus and of
// the bus it controls as the check leaves them (0 for none), or -1 when the
// check did not come to look them up.
// bus_at, ctrl_at: where the unit's bus and controlled bus may be (those
// of an earlier check), 0 when not known.
void check_vset(int u, int bus_at, int ctrl_at, int& bus, int& ctrl) {
  bus = ctrl = -1;
  if (u < 1 || u > GENUNIT.capacity()) return;
  GENUNIT_REC& g = GENUNIT[u];
  if (!IS_TRUE(g.STAT)) return;
  const int i = BUS_FIND_INDEX_FROM(bus_at, g.BUS);
  bus = i;

  // The label only for a warning: the check runs before every contingency.
  if (g.VSET < PRM_VCHECK_MIN) {
    g.VSET = PRM_VCHECK_MIN;
    MSG_FORMAT_LINE("('Warning(Gen): Controlled voltage at bus ',A9,' set to minimum voltage')",
                    {EXTNUM_TO_TEXT(g.BUS)});
  } else if (g.VSET > PRM_VCHECK_MAX) {
    g.VSET = PRM_VCHECK_MAX;
    MSG_FORMAT_LINE("('Warning(Gen): Controlled voltage at bus ',A9,' set to maximum voltage')",
                    {EXTNUM_TO_TEXT(g.BUS)});
  }

  // The controlled bus looked up once (a number 0 names no bus).
  int r = g.CTRLBUS.main != 0 ? BUS_FIND_INDEX_FROM(ctrl_at, g.CTRLBUS) : 0;
  if (g.CTRLBUS.main != 0 && r == 0) {
    MSG_FORMAT_LINE("('Warning(Gen): Controlled Bus',A9,' does not exist. Changed to zero.')",
                    {EXTNUM_TO_TEXT(g.CTRLBUS)});
    g.CTRLBUS = EXTNUM{};
  }
  if (g.CTRLBUS.main == 0) g.CTRLBUS = EXTNUM{};
  // A unit on no bus has nothing to control and no bus record to write.
  if (i < 1) return;
  if (r < 1) {
    g.CTRLBUS = BUS[i].NUM;
    r = BUS_FIND_INDEX_FROM(i, g.CTRLBUS);
  }
  ctrl = r;
  BUS[i].CNTRB = g.CTRLBUS;
  BUS[i].REGBUS = r;
  if (r != 0) BUS[r].VSPEC = g.VSET;
}

// GEN_CHECK_UNIT_VCONTROL of unit u; find(v) gives the index of the bus that
// unit v controls.
template <class Find>
void check_unit_vcontrol(int u, int b, Find&& find) {
  if (u < 1 || u > GENUNIT.capacity()) return;
  const GENUNIT_REC& g = GENUNIT[u];
  if (!IS_TRUE(g.STAT)) return;
  if (b < 1) return;
  const int ctrl = find(u);
  bool other_vset = false;
  bool other_ctrl = false;
  walk_chain(b, [&](int v) {
    const GENUNIT_REC& o = GENUNIT[v];
    if (!IS_TRUE(o.STAT)) return true;
    if (o.VSET != g.VSET) other_vset = true;
    if (find(v) != ctrl) other_ctrl = true;
    return true;
  });
  if (!other_vset && !other_ctrl) return;
  const FText<9> label = BUS_LABEL_TEXT(b);
  if (other_vset) MSG_FORMAT_LINE("('Warning(Gen): Units with different voltage setting at bus ',A9)", {label});
  if (other_ctrl) MSG_FORMAT_LINE("('Warning(Gen): Units controlling different buses at bus ',A9)", {label});
}

int find_controlled(int v) { return BUS_FIND_INDEX(GENUNIT[v].CTRLBUS); }

}  // namespace

// The second walk takes each unit's bus and controlled bus from the first:
// nothing between them changes a unit's numbers or the bus index.
void GEN_CHECK_VOLTAGE_CONTROL() {
  // Kept between calls: the check runs before every contingency. The
  // indices the last check found are where each unit's buses are looked
  // for first (a record that has the number is the bus: numbers are unique).
  static std::vector<int> bus, ctrl;
  const auto n = static_cast<std::size_t>(std::max(GENUNIT_COUNT, 0));
  bus.resize(n + 1);
  ctrl.resize(n + 1);
  // The bus records of the units a few places ahead asked for early: the
  // check compares their numbers.
  constexpr int kAhead = 8;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    if (u + kAhead <= GENUNIT_COUNT) {
      for (const int a : {bus[static_cast<std::size_t>(u + kAhead)], ctrl[static_cast<std::size_t>(u + kAhead)]}) {
        if (a >= 1 && a <= BUS.count()) __builtin_prefetch(&BUS[a].NUM);
      }
    }
    int& b = bus[static_cast<std::size_t>(u)];
    int& c = ctrl[static_cast<std::size_t>(u)];
    check_vset(u, b, c, b, c);
  }
  const auto find = [](int v) {
    const int c = v >= 1 && static_cast<std::size_t>(v) < ctrl.size() ? ctrl[static_cast<std::size_t>(v)] : -1;
    return c >= 0 ? c : find_controlled(v);
  };
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    if (!IS_TRUE(GENUNIT[u].STAT)) continue;
    const int b = bus[static_cast<std::size_t>(u)];
    check_unit_vcontrol(u, b >= 0 ? b : BUS_FIND_INDEX(GENUNIT[u].BUS), find);
  }
}

void GEN_CHECK_VSET(int u) {
  int bus = 0, ctrl = 0;
  check_vset(u, 0, 0, bus, ctrl);
}

void GEN_CHECK_UNIT_VCONTROL(int u) {
  if (u < 1 || u > GENUNIT.capacity()) return;
  check_unit_vcontrol(u, BUS_FIND_INDEX(GENUNIT[u].BUS), find_controlled);
}

void GEN_UNIT_SET(const EXTNUM& bus, const FText<2>& id) {
  const int i = BUS_FIND_INDEX(bus);
  bool moved = false;
  walk_chain(i, [&](int u) {
    if (!(GENUNIT[u].ID == id)) return true;
    // The chain link belongs to the table, not to the staged copy: a staged
    // record filled from another unit must not cut or cross the chain.
    const int next = GENUNIT[u].NEXT;
    moved = !EXTNUM_EQUAL(GENUNIT[u].BUS, GENUNIT_STAGED.BUS);
    GENUNIT[u] = GENUNIT_STAGED;
    GENUNIT[u].NEXT = next;
    GEN_CHECK_VSET(u);
    return false;
  });
  if (moved) GEN_RELINK_ALL();
  GEN_SUM_UNITS(i);
}

void GEN_SET_UNITS_VCONTROL(int i, double v, const EXTNUM& ctrl) {
  walk_chain(i, [&](int u) {
    GENUNIT[u].CTRLBUS = ctrl;
    GENUNIT[u].VSET = v;
    return true;
  });
}

void GEN_VSET_FROM_VOLTAGES() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    walk_chain(i, [&](int u) {
      int r = BUS_FIND_INDEX(GENUNIT[u].CTRLBUS);
      if (r < 1) r = i;
      GENUNIT[u].VSET = BUS[r].UM;
      return true;
    });
  }
}

}  // namespace kelvora
