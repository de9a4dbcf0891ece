// Starting equation codes before a solution, area swing codes and the kind
// of voltage control of a bus.

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::give_unit;
using bustest::new_network;

// The tests set bus and unit fields directly, run BUS_INIT_EQ_CODES and read back the code in
// TIPO, together with the type and regulated bus that the call may also change. A CodeCase row
// holds one such setup and its expected result. Islands are assigned by hand, because a remote bus
// is held only from within the same island. Some tests call the routine twice on one network to
// show that the codes and shunts follow the current fields and arguments. The last test sets TIPO
// itself and checks only how it is classified.
struct CodeCase {
  const char* what;
  int type;
  double qrange;  // < 0: no unit
  int first_qlim;
  int regulated;  // main number of the regulated bus, 0 none
  bool in_service;
  int type_out;
  int code_out;
  int regbus_out;
};

// A range of 0.0005 is too small to use and gives code 0, while 0.001 is just enough for code 2. A
// usable but narrow range such as 0.0015 gives the at-limit code 10, or 7 on a swing bus, only
// when limits apply from the start (first_qlim 0).
TEST(EquationCodes, StartingCodeOfEachBus) {
  // Bus 1 is the bus under test; bus 2 (same island) and bus 3 (other island) can be regulated.
  const CodeCase cases[] = {
      {"out of service", 2, 1.0, 1, 0, false, 2, 20, 0},
      {"generator bus without units", 2, -1, 1, 0, true, 0, 0, 0},
      {"swing bus without units", 3, -1, 1, 0, true, 3, 3, 0},
      {"range below 0.001 keeps type 2", 2, 0.0005, 1, 0, true, 2, 0, 0},
      {"range exactly 0.001 is usable", 2, 0.001, 1, 0, true, 2, 2, 1},
      {"no margin, limits from the start", 2, 0.0015, 0, 0, true, 2, 10, 1},
      {"no margin, limits later", 2, 0.0015, 1, 0, true, 2, 2, 1},
      {"swing without margin", 3, 0.002, 0, 0, true, 3, 7, 1},
      {"load bus with a usable unit", 0, 0.5, 1, 0, true, 2, 2, 0},
      {"type 1 bus without range", 1, 0.0005, 1, 0, true, 1, 0, 0},
      {"remote control in the island", 2, 1.0, 1, 2, true, 2, 5, 2},
      {"swing with remote control", 3, 1.0, 1, 2, true, 3, 15, 2},
      {"remote bus in another island", 2, 1.0, 1, 3, true, 2, 2, 1},
      {"at the limit does not hold a remote bus", 2, 0.0015, 0, 2, true, 2, 10, 2},
      {"swing at the limit does not hold a remote bus", 3, 0.002, 0, 2, true, 3, 7, 2},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    new_network();
    ASSERT_EQ(add_bus(1, 0, c.type), 0);
    ASSERT_EQ(add_bus(2, 0), 0);
    ASSERT_EQ(add_bus(3, 0), 0);
    BUS[1].TB = c.type;
    BUS[1].ISLAND = 3;
    BUS[2].ISLAND = 3;
    BUS[3].ISLAND = 6;
    BUS[1].STATUS = TO_LOGICAL(c.in_service);
    BUS[1].REGBUS = c.regulated;
    if (c.qrange >= 0) {
      give_unit(1, c.qrange, 0.0);
      // QG starts above every range in the table. The at-limit codes 10 and 7 pull it down to
      // QMAX, which equals qrange because QMIN is 0, and the other codes must leave it at 5.0.
      GEN[1].QG = 5.0;
    }
    int s = -1;
    BUS_INIT_EQ_CODES(s, L_FALSE, c.first_qlim);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(BUS[1].TB, c.type_out);
    EXPECT_EQ(BUS[1].TIPO, c.code_out);
    EXPECT_EQ(BUS[1].REGBUS, c.regbus_out);
    if (c.code_out == 10 || c.code_out == 7) {
      EXPECT_DOUBLE_EQ(GEN[1].QG, c.qrange);
    } else if (c.qrange >= 0) {
      EXPECT_DOUBLE_EQ(GEN[1].QG, 5.0);
    }
    if (c.code_out == 5 || c.code_out == 15) {
      // A bus held from elsewhere gets code 6, and its RMTGEN leads to the chain of buses that
      // control it.
      EXPECT_EQ(BUS[2].TIPO, 6);
      EXPECT_NE(BUS[2].RMTGEN, 0);
    }
  }
}

TEST(EquationCodes, InServiceShuntFollowsTheShuntStatus) {
  new_network();
  ASSERT_EQ(add_bus(1, 0), 0);
  ASSERT_EQ(add_bus(2, 0), 0);
  for (int i = 1; i <= 2; ++i) {
    BUS[i].GC = 0.1;
    BUS[i].BC = 0.2;
    // 7.0 matches neither the shunt values nor zero, so a field left untouched can be told from
    // one that was written.
    BUS[i].GS = 7.0;
    BUS[i].BS = 7.0;
  }
  BUS[1].SS = L_TRUE;
  BUS[2].STATUS = L_FALSE;
  int s = 0;
  BUS_INIT_EQ_CODES(s, L_FALSE, 1);
  EXPECT_DOUBLE_EQ(BUS[1].GS, 0.1);
  EXPECT_DOUBLE_EQ(BUS[1].BS, 0.2);
  // Out of service: left as it was.
  EXPECT_DOUBLE_EQ(BUS[2].GS, 7.0);
  // Back in service but with SS still off, bus 2 gets zeros instead of its GC and BC.
  BUS[2].STATUS = L_TRUE;
  BUS_INIT_EQ_CODES(s, L_FALSE, 1);
  EXPECT_DOUBLE_EQ(BUS[2].GS, 0.0);
  EXPECT_DOUBLE_EQ(BUS[2].BS, 0.0);
}

TEST(EquationCodes, AreaSwingBuses) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0, m <= 2 ? 2 : 0), 0);
  for (int i = 1; i <= 4; ++i) BUS[i].ISLAND = 3;
  give_unit(1, 1.0, -1.0);
  give_unit(2, 1.0, -1.0);
  // Bus 2 controls bus 3 from afar, so as an area swing it needs a different code from bus 1,
  // which holds its own voltage.
  BUS[2].REGBUS = 3;
  int a = 1;
  EXTNUM sw{1, 0};
  AREA_ADD(a, sw, 0.0, 0.0, "", "ONE");
  a = 2;
  sw = EXTNUM{2, 0};
  AREA_ADD(a, sw, 0.0, 0.0, "", "TWO");
  a = 3;
  sw = EXTNUM{4, 0};
  AREA_ADD(a, sw, 0.0, 0.0, "", "THREE");
  AREA[3].SWING = EXTNUM{99, 0};  // a number that names no bus is ignored
  int s = 0;
  // L_TRUE turns on the area swing codes: 8 for a bus holding itself and 13 for one holding a
  // remote bus. With L_FALSE the same buses go back to 2 and 5.
  BUS_INIT_EQ_CODES(s, L_TRUE, 1);
  EXPECT_EQ(BUS[1].TIPO, 8);
  EXPECT_EQ(BUS[2].TIPO, 13);
  EXPECT_EQ(BUS[3].TIPO, 6);
  // The area swing holding a remote bus is in that bus's chain of remote control.
  ASSERT_GT(BUS[3].RMTGEN, 0);
  EXPECT_EQ(RMTGENCNTRL[BUS[3].RMTGEN].CBUS, 2);
  EXPECT_EQ(RMTGENCNTRL[BUS[3].RMTGEN].NEXT, 0);
  BUS_INIT_EQ_CODES(s, L_FALSE, 1);
  EXPECT_EQ(BUS[1].TIPO, 2);
  EXPECT_EQ(BUS[2].TIPO, 5);
}

// The kind depends on more than the code. Code 16 gives 1 on a type 2 bus but 0 on a type 0 bus,
// and code 6 gives 2 with a control chain and 5 without.
TEST(EquationCodes, VoltageControlKind) {
  new_network();
  ASSERT_EQ(add_bus(1, 0), 0);
  ASSERT_EQ(add_bus(2, 0, 2), 0);
  struct {
    int code;
    int type;
    int chain;
    int kind;
  } cases[] = {
      {16, 2, 0, 1}, {0, 3, 0, 1}, {16, 0, 0, 0}, {10, 0, 0, 1}, {6, 0, 1, 2}, {6, 0, 0, 5},
      {14, 0, 0, 5}, {11, 0, 0, 3}, {12, 0, 0, 3}, {4, 0, 0, 4},  {20, 0, 0, 0}, {1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    BUS[1].TIPO = c.code;
    BUS[1].TB = c.type;
    BUS[1].RMTGEN = c.chain;
    EXPECT_EQ(BUS_VOLT_CTRL_KIND(1), c.kind);
  }
}

}  // namespace
}  // namespace kelvora
