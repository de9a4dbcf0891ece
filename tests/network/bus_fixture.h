#pragma once
// A small network built in memory for the bus, area, island and substation
// tests: every table allocated as a case read would, buses stored through the
// bus store, branches written straight into the branch table and linked into
// the adjacency lists.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/monitreg.h"
#include "network/topology/netadj.h"
#include "network/groups/owner.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "network/groups/zone.h"
#include "platform/ui/ui.h"

namespace kelvora::bustest {

inline void new_network(int bus_capacity = 20, int branch_capacity = 20) {
  int s = 0;
  BUS_ALLOC(bus_capacity, s);
  GEN_ALLOC(bus_capacity, s);
  LOAD_ALLOC(bus_capacity, s);
  SHT_ALLOC(bus_capacity, s);
  NET_POINT_ALLOC(s, bus_capacity);
  NET_ALLOC(s, 2 * branch_capacity);
  LINKAREABUS_ALLOC(bus_capacity, s);
  AREANET_ALLOC(branch_capacity, s);
  LINKSBTBUS_ALLOC(bus_capacity, s);
  SBTNET_ALLOC(branch_capacity, s);
  ZONE_FREE(s);
  ZONE_ALLOC(1000, s);
  BRANCH_ALLOC(branch_capacity, s);
  BRANCH_COUNT = 0;
  BRANCH_CAPACITY = branch_capacity;
  GENUNIT_ALLOC(20, s);
  GENUNIT_COUNT = 0;
  LOADUNIT_ALLOC(20, s);
  LOADUNIT_COUNT = 0;
  SHUNT_ALLOC(20, s);
  SHUNT_COUNT = 0;
  RMTGENCNTRL_ALLOC(10, s);
  RMTSHTCNTRL_ALLOC(10, s);
  MONITREG_FREE(s);
  NE2NI_CLEAR();
  SWINGLIST_CLEAR();
  ui::MSGWIN_CLEAR();
}

// Stages one bus in service at 1.0 pu and stores it; returns the status.
inline int add_bus(int main, int sub, int type = 0, int area = 1, int zone = 1, double kv = 138.0,
                   std::string_view name = "") {
  BUS_DEFAULT_STAGED();
  BUS_WORK.NUM = EXTNUM{main, sub};
  BUS_WORK.UM = 1.0;
  BUS_WORK.STATUS = L_TRUE;
  BUS_WORK.TB = type;
  BUS_WORK.AREA = area;
  BUS_WORK.ZONE = zone;
  BUS_WORK.KV = kv;
  BUS_WORK.NAME = name;
  int s = 0;
  BUS_TABLE_ADD(s);
  return s;
}

// Appends a branch between two extended numbers, both ends closed unless said.
inline int add_branch(EXTNUM from, EXTNUM to, int kind = 0, double g = 1.0, double b = -10.0, bool closed = true) {
  const int k = ++BRANCH_COUNT;
  auto& br = BRANCH[k];
  br.FROMBUS = from;
  br.TOBUS = to;
  br.KIND = kind;
  br.G = g;
  br.B = b;
  br.BRKF = closed ? L_TRUE : L_FALSE;
  br.BRKT = L_TRUE;
  br.MARK = L_FALSE;
  return k;
}

// Branches a-b, b-c and a-c, circuit "1 ", and a shunt device at b: what a
// compensator between them needs. False when the shunt is refused.
inline bool add_triangle_and_shunt(EXTNUM a, EXTNUM b, EXTNUM c) {
  for (auto [f, t] : {std::pair{a, b}, {b, c}, {a, c}}) BRANCH[add_branch(f, t)].CKT = "1 ";
  SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
  SHUNT_TEMP.SHTBUS = b;
  int st = 0;
  SHUNT_ADD_FROM_TEMP(st);
  return st == 0;
}

inline void link_all() {
  NET_CLEAR_ALL();
  int e = 1;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (IS_TRUE(BRANCH[b].MARK)) continue;
    NET_ADD_BRANCH(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), BUS_FIND_INDEX(BRANCH[b].TOBUS), e);
  }
}

// Gives bus i a generating unit with the reactive range qmax - qmin.
inline int give_unit(int i, double qmax, double qmin, double pmax = 1.0) {
  const int u = GENUNIT_COUNT + 1;
  if (u > GENUNIT.capacity()) GENUNIT.grow_to(u + 10, GENUNIT_REC{});
  GENUNIT_COUNT = u;
  GENUNIT[u].BUS = BUS[i].NUM;
  GENUNIT[u].CTRLBUS = BUS[i].NUM;
  GENUNIT[u].STAT = L_TRUE;
  GEN[i].LIST = u;
  GEN[i].QMAX = qmax;
  GEN[i].QMIN = qmin;
  GEN[i].PMAX = pmax;
  GEN[i].PMIN = 0.0;
  return u;
}

inline std::vector<std::string> messages() { return ui::MSGWIN_LINES_SNAPSHOT(); }

inline bool message_seen(std::string_view part) {
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

inline int count_messages(std::string_view part) {
  int n = 0;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (line.find(part) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace kelvora::bustest
