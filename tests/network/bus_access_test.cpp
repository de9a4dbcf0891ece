// Small bus operations: control bands, reactive-range promotions, groups,
// angle wrapping, injections and predicates, voltage set points and counts,
// generation output from a solution and bounce warnings.

#include <gtest/gtest.h>

#include <cmath>

#include "bus_fixture.h"
#include "network/case_base.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::add_branch;
using bustest::give_unit;
using bustest::link_all;
using bustest::message_seen;
using bustest::new_network;

// Each call can only widen the band. After 0.98 to 1.02, the call with 0.97 to 1.01 lowers the low
// edge and leaves the high edge at 1.02. A low edge of 0.0 is taken as a real bound and does not
// mean "unset".
TEST(BusBand, WidensToTheUnionOfBands) {
  new_network();
  ASSERT_EQ(add_bus(1, 0), 0);
  BUS_WIDEN_VOLT_BAND(1, 0.98, 1.02);
  BUS_WIDEN_VOLT_BAND(1, 0.97, 1.01);
  EXPECT_DOUBLE_EQ(BUS[1].VCLO, 0.97);
  EXPECT_DOUBLE_EQ(BUS[1].VCHI, 1.02);
  BUS[1].VCLO = 0.98;
  BUS[1].VCHI = 1.02;
  BUS_WIDEN_VOLT_BAND(1, 0.0, 1.0);
  EXPECT_DOUBLE_EQ(BUS[1].VCLO, 0.0);
  EXPECT_DOUBLE_EQ(BUS[1].VCHI, 1.02);
}

TEST(BusCodes, SmallSetters) {
  new_network();
  ASSERT_EQ(add_bus(1, 0), 0);
  ASSERT_EQ(add_bus(2, 0, 2), 0);
  ASSERT_EQ(add_bus(3, 0), 0);
  BUS[3].STATUS = L_FALSE;
  // Code 4 goes only to bus 1, which is in service with code 0. Bus 2 keeps its code 2, and bus 3
  // is out of service.
  for (int i = 1; i <= 3; ++i) BUS_SET_CODE4(i);
  EXPECT_EQ(BUS[1].TIPO, 4);
  EXPECT_EQ(BUS[2].TIPO, 2);
  EXPECT_EQ(BUS[3].TIPO, 0);
  BUS_RESET_EQ_CODE(1);
  EXPECT_EQ(BUS[1].TIPO, 0);
  // The reset clears code 4 on bus 1 but must leave the 9 on this out-of-service bus alone.
  BUS[3].TIPO = 9;
  BUS_RESET_EQ_CODE(3);
  EXPECT_EQ(BUS[3].TIPO, 9);
  BUS_MAKE_SWING(1);
  // Both the base code TB and the working code TIPO become 3.
  EXPECT_EQ(BUS[1].TB, 3);
  EXPECT_EQ(BUS[1].TIPO, 3);
  EXPECT_TRUE(BUS_IS_INACTIVE(3));
  // Positions 0 and 4 lie outside the three stored buses and give false instead of reading the
  // table.
  EXPECT_FALSE(BUS_IS_MONITORED(0));
  EXPECT_FALSE(BUS_IS_MONITORED(4));
  EXPECT_TRUE(BUS_IS_MONITORED(1));
}

TEST(BusCodes, ReactiveRangePromotionAndDemotion) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 2), 0);  // range exactly 0.01: demoted
  ASSERT_EQ(add_bus(2, 0, 2), 0);  // range 0.02: stays
  ASSERT_EQ(add_bus(3, 0, 3), 0);  // swing with range: promoted to 2
  ASSERT_EQ(add_bus(4, 0, 0), 0);  // load bus without units: stays
  // The arguments after the bus are the upper and lower reactive limits, so the ranges are 0.01,
  // 0.02 and 1.0. A range has to exceed 0.01 to hold voltage.
  give_unit(1, 0.01, 0.0);
  give_unit(2, 0.02, 0.0);
  give_unit(3, 0.5, -0.5);
  for (int m = 1; m <= 4; ++m) BUS_PV_CHECK_Q_RANGE(EXTNUM{m, 0});
  EXPECT_EQ(BUS[1].TB, 0);
  EXPECT_EQ(BUS[2].TB, 2);
  EXPECT_EQ(BUS[3].TB, 3);
  // The second pass works the other way. The swing bus 3 becomes code 2 because its range is 1.0,
  // while bus 1 with 0.01 and bus 4 without units stay at 0.
  for (int m = 1; m <= 4; ++m) BUS_SET_PV_IF_Q_RANGE(EXTNUM{m, 0});
  EXPECT_EQ(BUS[1].TB, 0);
  EXPECT_EQ(BUS[3].TB, 2);
  EXPECT_EQ(BUS[4].TB, 0);
  EXPECT_TRUE(ANY_PV_WITH_PARTICIPATION());
}

// Bus 1 lies in area 3 and zone 7, which both have a group, and the zone's 2 wins. Bus 2 is in
// zone 8 without a group and falls back to the area's 1. Bus 3 gets nothing from either and keeps
// its own 3.
TEST(BusGroups, ZoneGroupWinsOverAreaGroup) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 0, 3, 7), 0);
  ASSERT_EQ(add_bus(2, 0, 0, 3, 8), 0);
  ASSERT_EQ(add_bus(3, 0, 0, 4, 8), 0);
  int s = 0;
  ZONE_ADD(7, "Z7", s);
  ZONE_ADD(8, "Z8", s);
  AREA_SET_GROUP(3, 1);
  ZONE_SET_GROUP(ZONE_INDEX_OF(7), 2);
  BUS[3].GROUP = 3;
  BUS_ASSIGN_GROUPS();
  EXPECT_EQ(BUS[1].GROUP, 2);
  EXPECT_EQ(BUS[2].GROUP, 1);
  EXPECT_EQ(BUS[3].GROUP, 3);
  EXPECT_TRUE(BUS_ANY_IN_GROUP());
  // Takes the group off area 3 again, so the setting does not outlast the test.
  AREA_SET_GROUP(3, 0);
}

// The limit is 1.5 * pi = 4.7124 in magnitude. The value 4.7 sits just inside and stays, while
// -13.0 needs two full turns, so a single correction per bus would not be enough.
TEST(BusAngles, WrapIntoOneAndAHalfPi) {
  new_network();
  const double in[] = {7.0, 5.0, -4.0, -13.0, 4.7};
  // 7 - 2pi; 5 - 2pi; -4 stays; -13 + 2*2pi = -0.43362938564, then stays; 4.7 stays.
  const double out[] = {7.0 - 6.28318530718, 5.0 - 6.28318530718, -4.0, -13.0 + 2 * 6.28318530718, 4.7};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(add_bus(k + 1, 0), 0);
    BUS[k + 1].UA = in[k];
  }
  BUS_WRAP_ANGLES();
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(BUS[k + 1].UA, out[k], 1e-12) << k;
  EXPECT_NEAR(BUS[1].UA, 0.7168146928, 1e-10);
}

TEST(BusInjections, ShuntsAndPredicates) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 3), 0);
  ASSERT_EQ(add_bus(2, 0, 0), 0);
  ASSERT_EQ(add_bus(3, 0, 0), 0);
  give_unit(2, 1.0, -1.0);
  // The shunt value is written to both BC and BS. SS tells whether it is large enough to count:
  // 0.0005 is not, -0.002 is, so the magnitude decides and not the sign.
  BUS_SET_SHUNT_B(3, 0.0005);
  EXPECT_DOUBLE_EQ(BUS[3].BC, 0.0005);
  EXPECT_DOUBLE_EQ(BUS[3].BS, 0.0005);
  EXPECT_FALSE(IS_TRUE(BUS[3].SS));
  BUS_SET_SHUNT_B(3, -0.002);
  EXPECT_TRUE(IS_TRUE(BUS[3].SS));
  BUS[3].GS = 0.05;
  BUS[3].U2 = 1.1 * 1.1;
  // Shunt power uses the stored square U2, not UM, which is why U2 is set by hand above.
  EXPECT_DOUBLE_EQ(BUS_SHUNT_P(3), 0.05 * 1.21);
  BUS_ADD_P_SCHED(1, 0.5);
  // Scheduled injections accumulate: 0.5 + 0.25 = 0.75.
  BUS_ADD_P_SCHED(1, 0.25);
  BUS_ADD_Q_SCHED(2, -0.1);
  EXPECT_DOUBLE_EQ(BUS[1].PSCHED, 0.75);
  BUS_CLEAR_SCHED_PAIR(1, 2);
  EXPECT_DOUBLE_EQ(BUS[1].PSCHED, 0.0);
  EXPECT_DOUBLE_EQ(BUS[2].QSCHED, 0.0);
  // Bus 1 counts as generating through its swing code without having units; bus 2 has code 0 and
  // counts through its unit. The PV-or-swing predicate looks at the code, so bus 2 fails it.
  EXPECT_TRUE(BUS_HAS_GEN(1));
  EXPECT_TRUE(BUS_HAS_GEN(2));
  EXPECT_FALSE(BUS_HAS_GEN(3));
  EXPECT_TRUE(BUS_IS_PV_OR_SWING(1));
  EXPECT_FALSE(BUS_IS_PV_OR_SWING(2));
  EXPECT_FALSE(BUS_NUMBER_EXISTS(EXTNUM{0, 0}));
  EXPECT_FALSE(BUS_NUMBER_EXISTS(EXTNUM{1000000, 0}));
  EXPECT_TRUE(BUS_NUMBER_EXISTS(EXTNUM{2, 0}));

  LOADUNIT_TEMP.PL = 0.0;
  LOADUNIT_TEMP.QL = 0.0;
  EXPECT_FALSE(STAGED_LOAD_IS_NONZERO());
  // Reactive load alone is enough to make the staged load nonzero.
  LOADUNIT_TEMP.QL = 0.3;
  EXPECT_TRUE(STAGED_LOAD_IS_NONZERO());
  BUS_DEFAULT_STAGED();
  GENUNIT_STAGED.PGEN = 0.0;
  GENUNIT_STAGED.QGEN = 0.0;
  EXPECT_FALSE(STAGED_BUS_HAS_GEN());
  // With zero staged output, the code 2 alone makes the staged bus a generating one.
  BUS_WORK.TB = 2;
  EXPECT_TRUE(STAGED_BUS_HAS_GEN());

  BUS_STATE_SAVE(3);
  BUS[2].UM = 1.07;
  // The change is the present voltage minus the one saved in slot 3: 1.07 - 1.0 = 0.07. The slot
  // itself keeps 1.0.
  EXPECT_NEAR(BUS_VOLT_CHANGE_SINCE_SLOT(2, 3), 0.07, 1e-12);
  EXPECT_DOUBLE_EQ(BUSST_GET_SLOT_V(2, 3), 1.0);
}

// The voltage of bus 1 goes to the nearest band edge, to the middle (0.95 + 1.05) / 2 = 1.00, or
// to the set point 1.02 when into_band is false, even from inside the band. Bus 2 follows only on
// a larger move: 0.05 carries it along, 0.01 does not. Buses 3 and 4 stay, one for its weaker line
// of B = -998, the other for its code 2.
TEST(BusVoltage, IntoBand) {
  struct {
    const char* what;
    double v;
    LOGICAL mid;
    LOGICAL into_band;
    double v_out, change;
    bool neighbour_moved;
  } cases[] = {
      {"above band, to the edge", 1.10, L_FALSE, L_TRUE, 1.05, -0.05, true},
      {"above band, to the middle", 1.10, L_TRUE, L_TRUE, 1.00, -0.10, true},
      {"small move", 1.06, L_FALSE, L_TRUE, 1.05, -0.01, false},
      {"below band", 0.90, L_FALSE, L_TRUE, 0.95, 0.05, true},
      {"on the edge", 1.05, L_FALSE, L_TRUE, 1.05, 99.0, false},
      {"to the set point", 0.97, L_FALSE, L_FALSE, 1.02, 0.05, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_network();
    ASSERT_EQ(add_bus(1, 0), 0);
    ASSERT_EQ(add_bus(2, 0), 0);  // code 0 across a jumper-like line
    ASSERT_EQ(add_bus(3, 0), 0);  // code 0 across B = -998
    ASSERT_EQ(add_bus(4, 0, 2), 0);  // code 2 across B = -1000
    add_branch({1, 0}, {2, 0}, 0, 0.0, -1000.0);
    add_branch({1, 0}, {3, 0}, 0, 0.0, -998.0);
    add_branch({4, 0}, {1, 0}, 0, 0.0, -1000.0);
    link_all();
    PF_SETTINGS[PF_SET_WORKING].TARGET_MID_RANGE = c.mid;
    BUS[1].VCLO = 0.95;
    BUS[1].VCHI = 1.05;
    BUS[1].VSPEC = 1.02;
    BUS[1].UM = c.v;
    BUS[1].U2 = c.v * c.v;
    // Marks the output as unwritten. When the voltage is already on the edge nothing moves, and
    // the 99.0 must still be there.
    double change = 99.0;
    BUS_VOLT_INTO_BAND(1, c.into_band, change);
    EXPECT_NEAR(BUS[1].UM, c.v_out, 1e-12);
    EXPECT_NEAR(BUS[1].U2, c.v_out * c.v_out, 1e-12);
    EXPECT_NEAR(change, c.change, 1e-12);
    EXPECT_NEAR(BUS[2].UM, c.neighbour_moved ? c.v_out : 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(BUS[3].UM, 1.0);
    EXPECT_DOUBLE_EQ(BUS[4].UM, 1.0);
  }
  PF_SETTINGS[PF_SET_WORKING].TARGET_MID_RANGE = L_FALSE;
}

TEST(BusVoltage, SetPointsOfHeldBusesAndBandCounts) {
  new_network();
  const double v[] = {0.5, 0.55, 0.8, 0.81, 1.1, 1.2, 1.45, 1.5};
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(add_bus(k + 1, 0), 0);
    BUS[k + 1].UM = v[k];
  }
  std::int32_t counts[6];
  BUS_VOLTAGE_BAND_COUNTS(counts);
  // Eight voltages give six counts of one, so two of them fall into no band.
  const std::int32_t expected[6] = {1, 1, 1, 1, 1, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[k], expected[k]) << k;

  for (int k = 1; k <= 8; ++k) {
    BUS[k].VSPEC = 1.01;
    BUS[k].TIPO = 0;
  }
  BUS[1].TIPO = 2;
  BUS[2].TIPO = 6;
  BUS[3].TIPO = 8;
  BUS[3].STATUS = L_FALSE;
  BUS[4].TIPO = 10;
  // Buses 1 and 2, with codes 2 and 6, move to their set point of 1.01. Bus 3 is out of service
  // and bus 4 has code 10, so both keep their voltages.
  PF_BUSES_VOLT_INTO_BAND();
  EXPECT_DOUBLE_EQ(BUS[1].UM, 1.01);
  EXPECT_DOUBLE_EQ(BUS[2].UM, 1.01);
  EXPECT_DOUBLE_EQ(BUS[3].UM, 0.8);
  EXPECT_DOUBLE_EQ(BUS[4].UM, 0.81);
  BUS[5].UM = 1.3;
  // The square does not follow a direct change of UM and has to be refreshed: 1.3 * 1.3 = 1.69.
  BUS_UPDATE_VSQUARED();
  EXPECT_DOUBLE_EQ(BUS[5].U2, 1.69);
}

// The working code decides what is written. Codes 3 and 7 get both P and Q, codes 2 and 12 only Q,
// code 10 neither. Bus 6 has code 3 as well but is out of service and gets nothing. The -9.0 marks
// outputs left alone.
TEST(BusGenOutput, OutcomesBySolutionCode) {
  new_network();
  const int codes[] = {3, 7, 10, 2, 12, 3};
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(add_bus(k + 1, 0), 0);
    const int i = k + 1;
    BUS[i].TIPO = codes[k];
    BUS[i].QCALC = 0.3;
    BUS[i].QSCHED = 0.1;
    BUS[i].PCALC = 0.6;
    BUS[i].PSCHED = 0.05;
    LOAD[i].QCV = 0.2;
    LOAD[i].QEQ = 0.05;
    LOAD[i].PCV = 0.4;
    LOAD[i].PEQ = 0.0;
    GEN[i].PG = -9.0;
    GEN[i].QG = -9.0;
  }
  BUS[6].STATUS = L_FALSE;
  GEN_OUTPUT_FROM_SOLUTION();
  // QG = 0.3 + 0.1 + 0.2 - 0.05 = 0.55.
  EXPECT_DOUBLE_EQ(GEN[1].QG, 0.55);
  EXPECT_DOUBLE_EQ(GEN[2].QG, 0.55);
  // PG = evaluated P load - fixed P part + calculated P injection + scheduled P = 0.4 + 0.6 + 0.05.
  EXPECT_DOUBLE_EQ(GEN[1].PG, 1.05);
  EXPECT_DOUBLE_EQ(GEN[2].PG, 1.05);
  EXPECT_DOUBLE_EQ(GEN[3].QG, -9.0);
  EXPECT_DOUBLE_EQ(GEN[4].QG, 0.55);
  EXPECT_DOUBLE_EQ(GEN[4].PG, -9.0);
  EXPECT_DOUBLE_EQ(GEN[5].QG, 0.55);
  EXPECT_DOUBLE_EQ(GEN[6].QG, -9.0);
  EXPECT_DOUBLE_EQ(GEN[6].PG, -9.0);

  // Puts the marker back, because the first routine wrote 0.55 here. The SDPF variant passes over
  // code 12 and has to leave it.
  GEN[5].QG = -9.0;
  GEN_OUTPUT_FROM_SOLUTION_SDPF();
  EXPECT_DOUBLE_EQ(GEN[5].QG, -9.0);
}

// A count has to exceed the limit of 5, so bus 1 with exactly 5 stays silent and bus 2 with 6 is
// reported. A count that does not fit two columns prints as asterisks, as a Fortran integer field
// does.
TEST(BusBounce, WarningsAboveTheLimit) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m, 0), 0);
  give_unit(1, 1.0, -1.0);
  give_unit(2, 1.0, -1.0);
  give_unit(4, 1.0, -1.0);
  PF_SETTINGS[PF_SET_WORKING].BOUNCE_LIMIT = 5;
  BUS[1].BOUNCE = 5;
  BUS[2].BOUNCE = 6;
  BUS[3].BOUNCE = 9;    // no units, no shunt: nothing
  BUS[4].BOUNCE = 100;  // too wide for the two-column field
  LOGICAL any = L_FALSE;
  BUS_BOUNCE_WARNINGS(any);
  EXPECT_TRUE(IS_TRUE(any));
  EXPECT_FALSE(message_seen("Generator at Bus      1"));
  EXPECT_TRUE(message_seen("Warning(Gen): Generator at Bus      2    bouncings at limit: 6"));
  EXPECT_FALSE(message_seen("Bus      3"));
  EXPECT_TRUE(message_seen("Warning(Gen): Generator at Bus      4    bouncings at limit:**"));
  BUS_CLEAR_BOUNCE_COUNTS();
  EXPECT_EQ(BUS[4].BOUNCE, 0);
  // The flag is still true from the first call, so finding it false shows that the routine also
  // writes it when there is nothing to report.
  BUS_BOUNCE_WARNINGS(any);
  EXPECT_FALSE(IS_TRUE(any));
}

// Both limits belong to the permitted range: 1.05 and 0.95 pass, 1.0500001 does not. A network
// without buses has no violation.
TEST(BusVoltage, ViolationIsStrict) {
  new_network();
  EXPECT_FALSE(BUS_ANY_VOLT_VIOLATION());
  ASSERT_EQ(add_bus(1, 0), 0);
  BUS[1].VMIN = 0.95;
  BUS[1].VMAX = 1.05;
  BUS[1].UM = 1.05;
  EXPECT_FALSE(BUS_ANY_VOLT_VIOLATION());
  BUS[1].UM = 0.95;
  EXPECT_FALSE(BUS_ANY_VOLT_VIOLATION());
  BUS[1].UM = 1.0500001;
  EXPECT_TRUE(BUS_ANY_VOLT_VIOLATION());
}

}  // namespace
}  // namespace kelvora
