#pragma once
// A small network in memory for the branch and shunt tests: buses entered
// through the bus table's own store, empty branch and shunt tables, and the
// per-bus tables the routines read. Also the flow terms of one branch from
// the bus voltages (the all-branch flow computation is not part of these
// tables), and the capture of message lines.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "network/case_base.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "services/prm_file.h"

namespace kelvora::branch_test {

struct BusSpec {
  EXTNUM num;
  double v = 1.0;          // pu
  double angle_rad = 0.0;  // rad
  bool in_service = true;
  int area = 1;
  int zone = 1;
  double kv = 138.0;
  int type = 0;
};

inline EXTNUM N(int main, int sub = 0) { return EXTNUM{main, sub}; }

// Builds the bus table from the list and allocates every table the branch
// and shunt routines touch; branch capacity 21, shunt capacity 11.
inline void make_network(const std::vector<BusSpec>& buses) {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  SYSTEM_MVA_BASE = 100.0;
  int st = 0;
  const int bus_cap = static_cast<int>(buses.size()) + 10;
  NE2NI_CLEAR();
  BUS_ALLOC(bus_cap, st);
  ASSERT_EQ(st, 0);
  GEN_ALLOC(bus_cap, st);
  LOAD_ALLOC(bus_cap, st);
  SHT_ALLOC(bus_cap, st);
  NET_POINT_ALLOC(st, bus_cap);
  NET_ALLOC(st, 2 * 21);
  AREANET_ALLOC(21, st);
  SBTNET_ALLOC(21, st);
  RMTSHTCNTRL_ALLOC(11, st);
  for (const BusSpec& b : buses) {
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = b.num;
    BUS_WORK.UM = b.v;
    BUS_WORK.VSPEC = b.v;
    BUS_WORK.STATUS = TO_LOGICAL(b.in_service);
    BUS_WORK.AREA = b.area;
    BUS_WORK.ZONE = b.zone;
    BUS_WORK.KV = b.kv;
    BUS_WORK.TB = b.type;
    BUS_TABLE_ADD(st);
    ASSERT_EQ(st, 0);
  }
  // The store converts entered degrees; the tests set radians directly.
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UA = buses[static_cast<std::size_t>(i - 1)].angle_rad;
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
  }
  BRANCH_COUNT = 0;
  BRANCH_CAPACITY = 21;
  BRANCH_ALLOC(21, st);
  ASSERT_EQ(st, 0);
  SHUNT_COUNT = 0;
  SHUNT_CAPACITY = 11;
  SHUNT_ALLOC(11, st);
  ASSERT_EQ(st, 0);
}

inline std::vector<BusSpec> plain_buses(std::initializer_list<int> mains) {
  std::vector<BusSpec> v;
  for (int m : mains) v.push_back(BusSpec{N(m)});
  return v;
}

// Stages a branch in entered form (R, X, ratio, angle as the reader stores
// it, i.e. already sign-reversed degrees).
inline void stage(const EXTNUM& from, const EXTNUM& to, double r, double x, int kind = 0,
                  const char* ckt = "1 ") {
  BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
  BRANCH_TEMP.FROMBUS = from;
  BRANCH_TEMP.TOBUS = to;
  BRANCH_TEMP.G = r;
  BRANCH_TEMP.B = x;
  BRANCH_TEMP.TAP = 1.0;
  BRANCH_TEMP.KIND = kind;
  BRANCH_TEMP.CKT = std::string_view(ckt);
  BRANCH_TEMP.BRAREA = 1;
  BRANCH_TEMP.BRKF = L_TRUE;
  BRANCH_TEMP.BRKT = L_TRUE;
}

// Converts and appends the staged branch; returns its index.
inline int commit() {
  int st = 0;
  BRANCH_TO_INTERNAL(0);
  BRANCH_APPEND_CURRENT(st);
  EXPECT_EQ(st, 0);
  return BRANCH_COUNT;
}

inline int add_line(int from, int to, double r, double x, const char* ckt = "1 ") {
  stage(N(from), N(to), r, x, 0, ckt);
  return commit();
}

// The four mutual terms of branch i from the present bus voltages, as the
// all-branch flow computation of the power flow writes them.
inline void fill_flow_terms(int i) {
  const BRANCH_REC& r = BRANCH[i];
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  const double th = BUS[f].UA - BUS[t].UA + r.DEF;
  const double w = r.TAP * BUS[f].UM * BUS[t].UM;
  BRANCHF[i].QTO = w * (r.G * std::sin(th) + r.B * std::cos(th));
  BRANCHF[i].PFROM = w * (r.G * std::cos(th) + r.B * std::sin(th));
  BRANCHF[i].QFROM = w * (r.B * std::cos(th) - r.G * std::sin(th));
  BRANCHF[i].PTO = w * (r.G * std::cos(th) - r.B * std::sin(th));
}

// Message lines written by body (run as a slave process, whose lines go to
// standard output).
inline std::vector<std::string> lines_of(const std::function<void()>& body) {
  const bool was_master = MSG_PROCESS_IS_MASTER();
  MSG_SET_PROCESS_MASTER(false);
  ::testing::internal::CaptureStdout();
  body();
  const std::string out = ::testing::internal::GetCapturedStdout();
  MSG_SET_PROCESS_MASTER(was_master);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline int count_containing(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace kelvora::branch_test
