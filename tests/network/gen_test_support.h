#pragma once
// A small in-memory case for the generation and load tests: buses added
// through the bus table, units added through the staged records, and the
// message lines written while a piece of code runs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/bus/swing.h"
#include "platform/ui/ui.h"

namespace kelvora::gentest {

inline FText<2> id2(const char* s) { return FText<2>(std::string_view(s)); }

// Fresh tables: bus capacity cap, unit capacities ucap.
inline void reset_case(int cap = 10, int ucap = 10) {
  int st = 0;
  BUS_ALLOC(cap, st);
  ASSERT_EQ(st, 0);
  NE2NI_CLEAR();
  GEN_ALLOC(cap, st);
  LOAD_ALLOC(cap, st);
  GENUNIT_COUNT = 0;
  GENUNIT_CAPACITY = ucap;
  GENUNIT_ALLOC(ucap, st);
  LOADUNIT_COUNT = 0;
  LOADUNIT_CAPACITY = ucap;
  LOADUNIT_ALLOC(ucap, st);
  GENT.release();
  GENTST.release();
  GENUNITT.release();
  LOADT.release();
  LOADTST.release();
  LOADTBK.release();
  LOADUNITT.release();
  GENUNIT_STAGED = GENUNIT_REC{};
  LOADUNIT_TEMP = LOADUNIT_REC{};
  SWINGLIST_CLEAR();
  SWING_AUTO_COUNT = 0;
  SYSTEM_MVA_BASE = 100.0;
  PRM_GENUNIT_MODE = 1;
  PRM_VCHECK_MIN = 0.8;
  PRM_VCHECK_MAX = 1.2;
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.0;
  PF_SETTINGS[PF_SET_WORKING].LOAD_MODEL_P = 0;
  PF_SETTINGS[PF_SET_WORKING].LOAD_MODEL_Q = 0;
}

// Adds bus `number` and returns its internal index.
inline int add_bus(int number, int type = 2, double v = 1.0, bool in_service = true) {
  int st = 0;
  BUS_READ_RECORD(EXTNUM{number, 0}, "", v, 0.0, type, 1, 1, L_FALSE, TO_LOGICAL(in_service), st);
  EXPECT_EQ(st, 0) << "bus " << number;
  return BUS_FIND_INDEX(EXTNUM{number, 0});
}

inline void set_voltage(int i, double v) {
  BUS[i].UM = v;
  BUS[i].U2 = v * v;
}

struct UnitSpec {
  const char* id = "1 ";
  double pgen = 0.0, qgen = 0.0;
  double pmin = 0.0, pmax = 1.0, qmin = -0.5, qmax = 0.5;
  int group = 10;
  int minunits = 0;
  bool stat = true;
  bool blck = false;
};

// Appends a generating unit (values already per unit) and returns its index.
inline int add_unit(int bus_number, const UnitSpec& s) {
  GENUNIT_REC g;
  g.BUS = EXTNUM{bus_number, 0};
  g.CTRLBUS = g.BUS;
  g.ID = id2(s.id);
  g.PGEN = s.pgen;
  g.QGEN = s.qgen;
  g.PMIN = s.pmin;
  g.PMAX = s.pmax;
  g.QMIN = s.qmin;
  g.QMAX = s.qmax;
  g.GROUP = s.group;
  g.MINUNITS = s.minunits;
  g.STAT = TO_LOGICAL(s.stat);
  g.BLCK = TO_LOGICAL(s.blck);
  GENUNIT_STAGED = g;
  int st = 0;
  GENUNIT_ADD_FROM_TEMP(st);
  EXPECT_EQ(st, 0);
  return GENUNIT_COUNT;
}

struct LoadSpec {
  const char* id = "1 ";
  double pl = 0.0, ql = 0.0;
  double fip = 0.0, fzp = 0.0, fiq = 0.0, fzq = 0.0;
  bool stat = true;
};

inline int add_load(int bus_number, const LoadSpec& s) {
  LOADUNIT_REC l;
  l.BUS = EXTNUM{bus_number, 0};
  l.ID = id2(s.id);
  l.PL = s.pl;
  l.QL = s.ql;
  l.FIP = s.fip;
  l.FZP = s.fzp;
  l.FIQ = s.fiq;
  l.FZQ = s.fzq;
  l.STATUS = TO_LOGICAL(s.stat);
  l.AREA = 1;
  l.ZONE = 1;
  LOADUNIT_TEMP = l;
  int st = 0;
  LOADUNIT_ADD_FROM_TEMP(st);
  EXPECT_EQ(st, 0);
  return LOADUNIT_COUNT;
}

// Chain of a bus as unit indices.
inline std::vector<int> gen_chain(int i) {
  std::vector<int> out;
  for (int u = GEN[i].LIST; u != 0 && out.size() < 1000; u = GENUNIT[u].NEXT) out.push_back(u);
  return out;
}

inline std::vector<int> load_chain(int i) {
  std::vector<int> out;
  for (int u = LOAD[i].LIST; u != 0 && out.size() < 1000; u = LOADUNIT[u].NEXT) out.push_back(u);
  return out;
}

// Message lines written by body (without trailing blanks).
inline std::vector<std::string> messages_of(const std::function<void()>& body) {
  MSG_SET_PROCESS_MASTER(true);
  ui::MSGWIN_CLEAR();
  body();
  return ui::MSGWIN_LINES_SNAPSHOT();
}

}  // namespace kelvora::gentest
