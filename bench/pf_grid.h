#pragma once
// The synthetic power-flow case of the Newton benchmarks, built in the case
// tables directly, and its flat start.

#include <random>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "network/area.h"
#include "network/branch.h"
#include "network/bus.h"
#include "network/gen.h"
#include "network/island.h"
#include "network/load.h"
#include "network/netadj.h"
#include "network/rmtctrl.h"
#include "network/shunt.h"
#include "network/swing.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora::bench {

// A meshed grid of transmission-system degree (about 2.7 branches per bus):
// every row of a square layout joined along its length and to the next row
// at alternate ends (so the network is one island), a third of the other
// vertical links and a chord across one cell in twenty. A load at every
// bus, a generator holding its voltage at every tenth bus (together they
// cover the load, the swing at bus 1 takes the losses).
inline void build_grid(int buses) {
  int side = 1;
  while (side * side < buses) ++side;
  const int n = buses;
  int s = 0;
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  SYSTEM_MVA_BASE = 100.0;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  const int nbr_cap = 3 * n + 10;
  NE2NI_CLEAR();
  BUS_ALLOC(n + 10, s);
  GEN_ALLOC(n + 10, s);
  LOAD_ALLOC(n + 10, s);
  SHT_ALLOC(n + 10, s);
  NET_POINT_ALLOC(s, n + 10);
  NET_ALLOC(s, 2 * nbr_cap);
  LINKAREABUS_ALLOC(n + 10, s);
  AREANET_ALLOC(nbr_cap, s);
  AREA_RESET_ALL();
  BRANCH_ALLOC(nbr_cap, s);
  BRANCH_COUNT = 0;
  BRANCH_CAPACITY = nbr_cap;
  GENUNIT_COUNT = 0;
  GENUNIT_CAPACITY = n / 10 + 10;
  GENUNIT_ALLOC(GENUNIT_CAPACITY, s);
  LOADUNIT_COUNT = 0;
  LOADUNIT_CAPACITY = n + 10;
  LOADUNIT_ALLOC(LOADUNIT_CAPACITY, s);
  SHUNT_ALLOC(10, s);
  SHUNT_COUNT = 0;
  RMTGENCNTRL_ALLOC(10, s);
  RMTSHTCNTRL_ALLOC(10, s);
  SWINGLIST_CLEAR();
  for (int i = 1; i <= n; ++i) {
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = EXTNUM{i, 0};
    BUS_WORK.STATUS = L_TRUE;
    BUS_WORK.TB = i == 1 ? 3 : (i % 10 == 0 ? 2 : 0);
    BUS_WORK.AREA = 1;
    BUS_WORK.ZONE = 1;
    BUS_WORK.KV = 230.0;
    BUS_TABLE_ADD(s);
    BUS[i].REGBUS = i;
    BUS[i].CNTRB = BUS[i].NUM;
    BUS[i].VSPEC = BUS[i].TB != 0 ? 1.02 : 1.0;
    if (BUS[i].TB != 0) {
      const int u = ++GENUNIT_COUNT;
      GENUNIT_REC& g = GENUNIT[u];
      g = GENUNIT_REC{};
      g.BUS = BUS[i].NUM;
      g.CTRLBUS = BUS[i].NUM;
      g.STAT = L_TRUE;
      g.PGEN = i == 1 ? 0.0 : 0.2;
      g.QMIN = -5.0;
      g.QMAX = 5.0;
      g.PMAX = 10.0;
      g.VSET = 1.02;
      GEN[i].LIST = u;
      GEN_SUM_UNITS(i);
    }
    LOADUNIT_ADD(BUS[i].NUM, 0.02, 0.008, 0.0, 0.0, 0.0, 0.0, 1, 1, L_TRUE, s);
    LOAD_SUM_UNITS(i);
  }
  std::mt19937 rng(11);
  auto line = [](int a, int b, double r, double x, double bch) {
    const int k = ++BRANCH_COUNT;
    BRANCH_REC& br = BRANCH[k];
    br = BRANCH_DEFAULT_RECORD();
    br.FROMBUS = BUS[a].NUM;
    br.TOBUS = BUS[b].NUM;
    const double z2 = r * r + x * x;
    br.G = r / z2;
    br.B = -x / z2;
    br.BFROM = bch / 2.0;
    br.BTO = bch / 2.0;
    br.TAP = 1.0;
    br.BRKF = L_TRUE;
    br.BRKT = L_TRUE;
    br.BRAREA = 1;
  };
  for (int v = 1; v <= n; ++v) {
    const int c = (v - 1) % side;
    const int row = (v - 1) / side;
    if (c + 1 < side && v + 1 <= n) line(v, v + 1, 0.004, 0.04, 0.02);
    if (v + side <= n) {
      const bool end_link = (row % 2 == 0) ? (c + 1 == side || v + 1 > n) : c == 0;
      if (end_link || rng() % 3 == 0) line(v, v + side, 0.004, 0.04, 0.02);
    }
    if (c + 1 < side && v + side + 1 <= n && rng() % 20 == 0) line(v, v + side + 1, 0.006, 0.06, 0.02);
  }
  NET_CLEAR_ALL();
  int e = 1;
  for (int b = 1; b <= BRANCH_COUNT; ++b) NET_ADD_BRANCH(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), BUS_FIND_INDEX(BRANCH[b].TOBUS), e);
  AREA_REBUILD_LINKS();
  SWINGLIST_BUILD(s);
  NETWORK_ISLAND_CHECK(s);
  BRANCH_PREPARE_SOLUTION();
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
}

inline void flat() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UM = BUS[i].VSPEC;
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
    BUS[i].UA = 0.0;
  }
}

}  // namespace kelvora::bench
