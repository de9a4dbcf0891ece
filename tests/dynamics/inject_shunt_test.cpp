// Uncovered generation and switched shunts turned into bus admittances, and
// the initial-condition check's reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/case_base.h"
#include "network/generator/gen.h"

namespace kelvora {
namespace {

class GenToShunt : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    SYSTEM_MVA_BASE = 100.0;
    BUS[1].UM = 1.0;
    BUS[1].U2 = 1.0;
    DYN_REGISTRY_CLEAR();
    int status = -1;
    TDS_NET_ALLOC(1, 1, status);
    ASSERT_EQ(status, 0);
    MSG_SUPPRESS_FLAG = L_FALSE;
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    TDS_NET_FREE(st);
  }
  // Two infinite-bus models registered on bus 1.
  void two_infinite_buses() {
    int id = 1, st = 0;
    BINF_SET_COUNT(2);
    BINF[1] = BINF_REC{};
    BINF[2] = BINF_REC{};
    DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, 1, "B.Infin.", EXTNUM{101, 0}, EXTNUM{}, 2, id, BINF_TYPE, st);
    id = 2;
    DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, 2, "B.Infin.", EXTNUM{101, 0}, EXTNUM{}, 2, id, BINF_TYPE, st);
  }
  // One unit of the given group and output on bus 1, chained in order.
  void unit(int group, double p, double q) {
    const int u = ++GENUNIT_COUNT;
    GENUNIT[u] = GENUNIT_REC{};
    GENUNIT[u].BUS = EXTNUM{101, 0};
    GENUNIT[u].GROUP = group;
    GENUNIT[u].PGEN = p;
    GENUNIT[u].QGEN = q;
    if (GEN[1].LIST == 0) {
      GEN[1].LIST = u;
    } else {
      int last = GEN[1].LIST;
      while (GENUNIT[last].NEXT != 0) last = GENUNIT[last].NEXT;
      GENUNIT[last].NEXT = u;
    }
    GEN[1].PG += p;
    GEN[1].QG += q;
  }
};

TEST_F(GenToShunt, GenerationWithoutUnitsBecomesAnAdmittance) {
  struct Case {
    double p, q;
    std::size_t warnings;
  } cases[] = {{1.2, 0.6, 2}, {1.2, 0.3, 1}, {0.4, 0.2, 0}};
  for (const Case& c : cases) {
    TDS_NET_SET_SHUNT(1, 0.0, 0.0);
    ui::MSGWIN_CLEAR();
    GEN[1].PG = c.p;
    GEN[1].QG = c.q;
    DYN_GEN_TO_SHUNT();
    EXPECT_NEAR(TDS_NET.GMD[1], -c.p, 1e-15);
    EXPECT_NEAR(TDS_NET.BMD[1], c.q, 1e-15);
    EXPECT_EQ(bustest::messages().size(), c.warnings) << c.p << " " << c.q;
  }
  EXPECT_EQ(bustest::messages().size(), 0u);
  GEN[1].PG = 1.2;
  GEN[1].QG = 0.6;
  ui::MSGWIN_CLEAR();
  DYN_GEN_TO_SHUNT();
  EXPECT_EQ(bustest::messages()[0], "Warning(Gen):  -120.0 MW generation transformed into fixed shunt at Bus    101");
  EXPECT_EQ(bustest::messages()[1], "Warning(Bus):    60.0 MVAR generation transformed into fixed shunt at Bus    101");
}

TEST_F(GenToShunt, OnlyGroupsWithoutAModelAreConverted) {
  unit(1, 0.3, 0.1);
  unit(2, 0.2, 0.05);
  unit(1, 0.1, 0.02);
  // A machine-family entry with id 1 covers group 1.
  int id = 1, st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{101, 0}, EXTNUM{}, 3, id, 5, st);
  DYN_GEN_TO_SHUNT();
  EXPECT_NEAR(TDS_NET.GMD[1], -0.2, 1e-15);
  EXPECT_NEAR(TDS_NET.BMD[1], 0.05, 1e-15);
  // An infinite bus covers every group of its bus.
  TDS_NET_SET_SHUNT(1, 0.0, 0.0);
  DYN_REGISTRY_CLEAR();
  BINF_SET_COUNT(1);
  BINF[1] = BINF_REC{};
  DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, 1, "B.Infin.", EXTNUM{101, 0}, EXTNUM{}, 2, id, BINF_TYPE, st);
  DYN_GEN_TO_SHUNT();
  // (An empty diagonal keeps only the store's small grounding conductance.)
  EXPECT_NEAR(TDS_NET.GMD[1], 0.0, 1e-4);
  EXPECT_EQ(TDS_NET.BMD[1], 0.0);
  // The switched shunt of a bus without a compensator is converted too.
  BUS[1].BSHT = 0.3;
  DYN_GEN_TO_SHUNT();
  EXPECT_NEAR(TDS_NET.BMD[1], 0.3, 1e-15);
}

TEST_F(GenToShunt, SharesOfABusSumToOne) {
  two_infinite_buses();
  DYN_GEN_SHARE_BALANCE(false);
  EXPECT_EQ(BINF[1].Fp, 0.5);
  EXPECT_EQ(BINF[2].Fq, 0.5);
  // With the flag, a bus whose models take 0.7 of its units' MW gets the rest.
  unit(1, 1.0, 0.0);
  BINF[1].Fp = 0.7;
  BINF[2].Fp = 0.0;
  BINF[1].Fq = BINF[2].Fq = 0.5;
  ui::MSGWIN_CLEAR();
  DYN_GEN_SHARE_BALANCE(true);
  EXPECT_NEAR(TDS_NET.GMD[1], -0.3, 1e-15);
  EXPECT_EQ(bustest::messages().front(), "Warning(Gen    ): Missing dynamic model for MW generation at bus    101");
}

// A bus whose models take no share at all (every entered share 0, a machine
// whose units are all out of service) keeps its shares at 0: dividing by the
// bus total of 0 would hand 0/0, NaN, to the models' starts.
TEST_F(GenToShunt, ABusWithoutSharesKeepsThemAtZero) {
  two_infinite_buses();
  for (int i = 1; i <= 2; ++i) BINF[i].Fp = BINF[i].Fq = 0.0;
  DYN_GEN_SHARE_BALANCE(false);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(BINF[i].Fp, 0.0) << i;
    EXPECT_EQ(BINF[i].Fq, 0.0) << i;
  }
}

// The synthetic dynamic power flow converts generation the same way first:
// the MW its models leave over becomes the fixed shunt, with the warning.
TEST_F(GenToShunt, SyntheticPowerFlowTurnsUncoveredGenerationIntoAShuntFirst) {
  two_infinite_buses();
  unit(1, 1.0, 0.0);
  BINF[1].Fp = 0.7;
  BINF[2].Fp = 0.0;
  BINF[1].Fq = BINF[2].Fq = 0.5;
  ui::MSGWIN_CLEAR();
  SDPF_CONVERT_GENERATION();
  EXPECT_NEAR(TDS_NET.GMD[1], -0.3, 1e-15);
  ASSERT_FALSE(bustest::messages().empty());
  EXPECT_EQ(bustest::messages().front(), "Warning(Gen    ): Missing dynamic model for MW generation at bus    101");
}

// The synthetic dynamic power flow runs no machine model: a bus's
// generation is all there, part as the shunt of what its models leave over
// and the rest as the constant-power injection; together, at the power-flow
// voltage, they give the bus's generation once. By hand, at V = 1: the shunt
// generates -G and B, the converted injection -CPG and -CQG. At a generator
// bus with a reactive range the PV device carries the MW the shunt leaves.
TEST_F(GenToShunt, SyntheticPowerFlowCountsTheGenerationOfAModelledBusOnce) {
  struct Case {
    int type;                 // 0 load bus, 2 generator bus
    double qmax;              // the generator bus's reactive range (0: none, no PV device)
    double share;             // the machine's P and Q share; 0: no model on the bus
    double shunt_p, shunt_q;  // the generation that becomes the shunt
  } cases[] = {{0, 0.0, 0.6, 0.4, 0.16}, {2, 0.0, 0.6, 0.4, 0.16}, {0, 0.0, 1.0, 0.0, 0.0},
               {0, 0.0, 0.0, 0.0, 0.0},  {0, 0.0, 0.25, 0.75, 0.3}, {2, 0.8, 0.6, 0.4, 0.16}};
  unit(1, 1.0, 0.4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " share " << c.share);
    int st = 0;
    TDS_NET_FREE(st);
    TDS_NET_ALLOC(1, 1, st);
    ASSERT_EQ(st, 0);
    DYN_REGISTRY_CLEAR();
    BUS[1].TB = c.type;
    GEN[1].QMAX = c.qmax;
    MACH_SET_COUNT(1);
    MAQ[1] = MAQ_REC{};
    MAQ[1].PShare = MAQ[1].QShare = c.share;
    if (c.share > 0.0) {
      int id = 1;
      DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{101, 0}, EXTNUM{}, 3, id, 5, st);
      ASSERT_EQ(st, 0);
    }
    SDPF_ALLOC(1, st);
    ASSERT_EQ(st, 0);
    SDPF_CONVERT_GENERATION();
    EXPECT_NEAR(-TDS_NET.GMD[1], c.shunt_p, 1e-12);
    EXPECT_NEAR(TDS_NET.BMD[1], c.shunt_q, 1e-12);
    EXPECT_NEAR(SDPF_SHUNTED_PG[1], c.shunt_p, 1e-12);
    if (c.qmax != 0.0) {
      EXPECT_FALSE(CSG[1]);
    } else {
      ASSERT_TRUE(CSG[1]);
      EXPECT_NEAR(-TDS_NET.GMD[1] - CPG[1], 1.0, 1e-12);
      EXPECT_NEAR(TDS_NET.BMD[1] - CQG[1], 0.4, 1e-12);
    }
    SDPF_FREE(st);
  }
  GEN[1].QMAX = 0.0;
  BUS[1].TB = 2;
  MACH_SET_COUNT(0);
}

// Two machines (unit groups 1 and 2), a compensator and a third unit group
// without a model on one bus. Worked by hand: the bus generates P 1.0 and
// Q 0.5, group 1 P 0.6 Q 0.3, group 2 P 0.3 Q 0.15, group 3 P 0.1 Q 0.05;
// the machines' shares are their groups' fractions (0.6 and 0.3 of each).
// The shares sum to sP = 0.9 and sQ = 0.9 + Fq; each is divided by its sum
// (a compensator entered above 100 % is scaled down with the rest).
// Group 3 becomes a shunt: G = -0.1 and B = 0.05 (1 - the share the
// compensator starts from: as entered, scaled down with the rest when the
// shares exceed the whole), at V = 1.
TEST_F(GenToShunt, MachinesAndCompensatorShareTheBusAndTheRestBecomesAShunt) {
  struct Case {
    double fq;          // the compensator's share as entered (1.5 = 150 %)
    double svc_share;   // balanced, by hand
  } cases[] = {{0.5, 0.5 / 1.4}, {1.5, 1.5 / 2.4}};
  unit(1, 0.6, 0.3);
  unit(2, 0.3, 0.15);
  unit(3, 0.1, 0.05);
  for (const Case& c : cases) {
    DYN_REGISTRY_CLEAR();
    TDS_NET_SET_SHUNT(1, 0.0, 0.0);
    MACH_SET_COUNT(2);
    for (int m = 1; m <= 2; ++m) {
      MAQ[m] = MAQ_REC{};
      MAQ[m].PShare = MAQ[m].QShare = m == 1 ? 0.6 : 0.3;
      int id = m, st = 0;
      DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, m, "SGen", EXTNUM{101, 0}, EXTNUM{}, 3, id, 5, st);
      ASSERT_EQ(st, 0);
    }
    SVC_SET_COUNT(1);
    CE[1] = CE_REC{};
    CE[1].Fq = c.fq;
    CE[1].bus = EXTNUM{101, 0};
    CE[1].bus_index = 1;
    CE[1].active = L_TRUE;
    int id = 1, st = 0;
    DIN_REGISTER_BUS_MODEL(DYN_CAT_SVC, 1, "SVC", EXTNUM{101, 0}, EXTNUM{}, 3, id, SVC01_TYPE, st);
    ASSERT_EQ(st, 0);

    DYN_GEN_TO_SHUNT();
    const double sq = 0.9 + c.fq;
    EXPECT_NEAR(MAQ[1].PShare, 0.6 / 0.9, 1e-15) << c.fq;
    EXPECT_NEAR(MAQ[2].PShare, 0.3 / 0.9, 1e-15);
    EXPECT_NEAR(MAQ[1].QShare, 0.6 / sq, 1e-15);
    EXPECT_NEAR(MAQ[2].QShare, 0.3 / sq, 1e-15);
    EXPECT_NEAR(CE[1].FqRun, c.svc_share, 1e-15);
    EXPECT_NEAR(MAQ[1].QShare + MAQ[2].QShare + CE[1].FqRun, 1.0, 1e-15);
    EXPECT_EQ(CE[1].Fq, c.fq);  // the entered share is data: a second run balances it the same
    EXPECT_NEAR(TDS_NET.GMD[1], -0.1, 1e-15);
    // The compensator starts from its share of the bus's Q, here the
    // balanced one (both cases exceed the whole); group 3's Q beyond that
    // becomes the shunt.
    EXPECT_NEAR(TDS_NET.BMD[1], 0.05 * (1.0 - c.svc_share), 1e-15);
  }
  SVC_TABLE_CLEAR();
  MACH_SET_COUNT(0);
}

// A switched shunt stays out of the fixed admittances only while a
// compensator that initialised (in service) controls it; one switched off at
// its start (SVC01 with neither a controlling shunt nor units) leaves the
// shunt to the network like a bus without a compensator.
TEST_F(GenToShunt, SwitchedShuntBecomesAnAdmittanceUnlessACompensatorInServiceControlsIt) {
  struct Case {
    int kind;  // 0: no compensator
    LOGICAL active;
    double b;  // the fixed susceptance expected
  } cases[] = {{0, L_FALSE, 0.2}, {1, L_TRUE, 0.0}, {1, L_FALSE, 0.2}, {2, L_TRUE, 0.0}, {2, L_FALSE, 0.2}};
  BUS[1].BSHT = 0.2;
  for (const Case& c : cases) {
    DYN_REGISTRY_CLEAR();
    TDS_NET_SET_SHUNT(1, 0.0, 0.0);
    if (c.kind != 0) {
      SVC_SET_COUNT(1);
      CE[1] = CE_REC{};
      CE[1].kind = c.kind;
      CE[1].bus = EXTNUM{101, 0};
      CE[1].bus_index = 1;
      CE[1].active = c.active;
      int id = 1, st = 0;
      DIN_REGISTER_BUS_MODEL(DYN_CAT_SVC, 1, "SVC", EXTNUM{101, 0}, EXTNUM{}, 3, id,
                             c.kind == 1 ? SVC01_TYPE : SVC02_TYPE, st);
      ASSERT_EQ(st, 0);
      if (!IS_TRUE(c.active)) DIN_SET_FLAGS(DIN_COUNT(), L_FALSE);
    }
    const double b0 = TDS_NET.BMD[1];
    DYN_GEN_TO_SHUNT();
    EXPECT_NEAR(TDS_NET.BMD[1] - b0, c.b, 1e-15) << "kind " << c.kind << " active " << c.active;
  }
  BUS[1].BSHT = 0.0;
  SVC_TABLE_CLEAR();
}

}  // namespace
}  // namespace kelvora
