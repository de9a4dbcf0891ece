// The machine table: units and shares, shedding, registration limits,
// deletion with the controller tables following, replication to the parts
// of a split bus, state owners; the shared saturation functions, the
// initial frame quantities, the rated field current, the plot variables and
// the chain-rule and coupling entries controllers rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"

namespace kelvora {
namespace {

// A controller table of the test: one record per slot plus the temporary,
// with a state count and the measured bus.
struct FakeCtrl {
  int states = 0;
  EXTNUM bus;
  int tag = 0;
};
std::vector<FakeCtrl> fake(MACH_CAPACITY + 1);
FakeCtrl fake_temp;
int fake_count(int slot) { return fake[static_cast<std::size_t>(slot)].states; }
void fake_restore(int flag, int slot) {
  if (flag != 0) fake[static_cast<std::size_t>(slot)] = fake_temp;
}
void fake_to_temp(int slot) { fake_temp = fake[static_cast<std::size_t>(slot)]; }
void fake_shift(int i, int m) {
  for (int k = i; k < m; ++k) fake[static_cast<std::size_t>(k)] = fake[static_cast<std::size_t>(k) + 1];
}
void fake_ctrl_bus(int slot, const EXTNUM& bus) { (slot == 0 ? fake_temp : fake[static_cast<std::size_t>(slot)]).bus = bus; }

class MachineTable : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network(20, 20);
    for (int b : {101, 102}) bustest::add_bus(b, 0);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
    ui::MSGWIN_CLEAR();
    fake.assign(MACH_CAPACITY + 1, FakeCtrl{});
    fake_temp = FakeCtrl{};
    // These tests see the machine table alone, with the controllers they
    // install themselves; the built controller tables come back after.
    for (int k = 0; k < MACH_CTRL_KINDS; ++k) {
      installed[k] = MACH_CTRL(static_cast<MachCtrlKind>(k));
      MACH_CTRL_INSTALL(static_cast<MachCtrlKind>(k), MachCtrlOps{});
    }
  }
  void TearDown() override {
    for (int k = 0; k < MACH_CTRL_KINDS; ++k) MACH_CTRL_INSTALL(static_cast<MachCtrlKind>(k), installed[k]);
  }
  MachCtrlOps installed[MACH_CTRL_KINDS];
  // A unit of a group with its output on bus index i.
  int unit(int i, int group, double p, double q, const EXTNUM& ctrl = EXTNUM{}) {
    const int u = bustest::give_unit(i, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = group;
    GENUNIT[u].PGEN = p;
    GENUNIT[u].QGEN = q;
    if (!(ctrl == EXTNUM{})) GENUNIT[u].CTRLBUS = ctrl;
    // Chain the unit behind the bus's earlier units.
    GEN[i].LIST = 0;
    int last = 0;
    for (int v = 1; v <= GENUNIT_COUNT; ++v) {
      if (!(GENUNIT[v].BUS == BUS[i].NUM)) continue;
      GENUNIT[v].NEXT = 0;
      if (last == 0) GEN[i].LIST = v;
      else GENUNIT[last].NEXT = v;
      last = v;
    }
    return u;
  }
  // A machine record registered as a read would: the line values in the
  // temporary record, units counted, SM01-like conversion.
  int add_machine(const EXTNUM& bus, int group, double x = 0.3, double base = 0.0) {
    MAQ_TEMP = MAQ_REC{};
    MACH_POINT_AT_TEMP();
    MAQ_REC& m = MAQ_TEMP;
    m.Bus = bus;
    m.UnitGroup = group;
    m.SmType = 1;
    m.NStates = 4;
    m.Scale = base;
    int units = 0;
    LOGICAL on = L_TRUE;
    MACH_INIT_UNITS(BUS_FIND_INDEX(bus), units, on);
    m.Xld = m.Xq = m.Xd = x * m.Scale;
    m.Ra = 0.01 * m.Scale;
    m.TwoH = 2.0 * 3.0 / m.Scale;
    m.D = 2.0 / m.Scale;
    SGEN_REGISTER();
    return MACH_COUNT();
  }
};

TEST_F(MachineTable, UnitsSharesAndShedding) {
  // Two units of group 1 and one of group 2, all with the same output.
  for (int g : {1, 1, 2}) unit(1, g, 0.5, 0.2);
  GEN[1].PG = 1.5;
  GEN[1].QG = 0.6;
  const int s = add_machine(EXTNUM{101, 0}, 1, 0.3, 50.0);
  MAQ_REC& m = MAQ[s];
  EXPECT_EQ(m.NUnits, 2);
  EXPECT_DOUBLE_EQ(m.PShare, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(m.QShare, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(m.MvaBase, 50.0);
  EXPECT_DOUBLE_EQ(m.Scale, 1.0);  // 100 / (50 x 2)
  MACH_POINT_AT_SLOT(s);
  LOGICAL on = L_FALSE;
  MACH_SET_UNITS(1, on, 0, true);
  EXPECT_TRUE(IS_TRUE(on));
  EXPECT_EQ(m.UnitsOn, 2);
  m.Pm = 0.8;  // the group's turbine power, shared equally by its units
  const MAQ_REC before = m;
  MACH_SET_UNITS(1, on, 1, false);  // one unit shed
  EXPECT_TRUE(IS_TRUE(on));
  EXPECT_EQ(m.NUnits, 1);
  EXPECT_DOUBLE_EQ(m.Scale, 2.0);
  EXPECT_DOUBLE_EQ(m.Xld, 2.0 * before.Xld);
  EXPECT_DOUBLE_EQ(m.Ra, 2.0 * before.Ra);
  EXPECT_DOUBLE_EQ(m.TwoH, before.TwoH / 2.0);
  EXPECT_DOUBLE_EQ(m.D, before.D / 2.0);
  EXPECT_DOUBLE_EQ(m.Pm, 0.4);
  MACH_SET_UNITS(1, on, 1, false);  // the last one
  EXPECT_FALSE(IS_TRUE(on));
  EXPECT_FALSE(IS_TRUE(m.InService));
  EXPECT_EQ(m.NUnits, 1);
  EXPECT_EQ(m.PShare, 0.0);
  // Base 0 is the system base; a bus without units of the group has none in service.
  const int t = add_machine(EXTNUM{102, 0}, 3);
  EXPECT_DOUBLE_EQ(MAQ[t].MvaBase, 100.0);
  EXPECT_EQ(MAQ[t].NUnits, 1);
  MACH_POINT_AT_SLOT(t);
  MACH_SET_UNITS(2, on, 0, true);
  EXPECT_FALSE(IS_TRUE(on));
}

TEST_F(MachineTable, TheTableHoldsFifteenHundredMachines) {
  for (int i = 1; i <= MACH_CAPACITY; ++i) add_machine(EXTNUM{101, 0}, i % 90);
  ASSERT_EQ(MACH_COUNT(), MACH_CAPACITY);
  ui::MSGWIN_CLEAR();
  DYN_STATUS = 0;
  const int dins = DIN_COUNT();
  add_machine(EXTNUM{101, 0}, 1);
  EXPECT_EQ(MACH_COUNT(), MACH_CAPACITY);
  EXPECT_EQ(DIN_COUNT(), dins);
  EXPECT_EQ(DYN_STATUS, status::CAPACITY);
  ASSERT_FALSE(bustest::messages().empty());
  EXPECT_EQ(bustest::messages().back(), "Error(SGen): Number of instances greater than the program capacity.");
}

TEST_F(MachineTable, DeletingAMachineMovesTheLaterOnesAndTheirControllers) {
  MachCtrlOps ops;
  ops.state_count = fake_count;
  ops.restore_or_clear = fake_restore;
  ops.shift_down = fake_shift;
  MACH_CTRL_INSTALL(MACH_CTRL_AVR, ops);
  for (int g : {1, 2, 3}) unit(1, g, 0.5, 0.1);
  for (int g : {1, 2, 3}) add_machine(EXTNUM{101, 0}, g);
  ASSERT_EQ(MACH_COUNT(), 3);
  for (int s = 1; s <= 3; ++s) fake[static_cast<std::size_t>(s)] = FakeCtrl{s, EXTNUM{}, 10 * s};
  MACH_DELETE(EXTNUM{101, 0}, 1);
  ASSERT_EQ(MACH_COUNT(), 2);
  EXPECT_EQ(MAQ[1].UnitGroup, 2);
  EXPECT_EQ(MAQ[2].UnitGroup, 3);
  EXPECT_EQ(fake[1].tag, 20);
  EXPECT_EQ(fake[2].tag, 30);
  for (int s = 1; s <= 2; ++s) {
    const int d = MAQ[s].DinIndex;
    ASSERT_GE(d, 1);
    EXPECT_EQ(DIN[d].instance, s);
    EXPECT_EQ(DIN[d].id, DIN_ID_FROM_INT(MAQ[s].UnitGroup));
  }
  EXPECT_EQ(MACH_FIND_BY_BUS_ID(EXTNUM{101, 0}, 3), 2);
  EXPECT_EQ(MACH_FIND_BY_BUS_ID(EXTNUM{101, 0}, 1), 0);
  // A machine that is not there: nothing changes.
  MACH_DELETE(EXTNUM{101, 0}, 7);
  EXPECT_EQ(MACH_COUNT(), 2);
}

TEST_F(MachineTable, ASplitBusGetsOneCopyPerPartWithItsOwnControlledBus) {
  MachCtrlOps ops;
  ops.restore_or_clear = fake_restore;
  ops.slot_to_temp = fake_to_temp;
  ops.set_ctrl_bus = fake_ctrl_bus;
  MACH_CTRL_INSTALL(MACH_CTRL_TRANSD, ops);
  bustest::add_bus(5, 0);
  bustest::add_bus(5, 1);
  bustest::add_bus(5, 2);
  const int b50 = BUS_FIND_INDEX(EXTNUM{5, 0});
  unit(b50, 1, 0.5, 0.1, EXTNUM{5, 0});
  unit(BUS_FIND_INDEX(EXTNUM{5, 1}), 1, 0.5, 0.1, EXTNUM{101, 0});
  unit(BUS_FIND_INDEX(EXTNUM{5, 2}), 1, 0.5, 0.1, EXTNUM{102, 0});
  unit(BUS_FIND_INDEX(EXTNUM{5, 2}), 4, 0.5, 0.1);  // another group: no copy
  MAQ_TEMP = MAQ_REC{};
  MAQ_TEMP.AvrType = 1;  // the machine carries a transducer
  fake_temp = FakeCtrl{0, EXTNUM{5, 0}, 1};
  MAQ_REC& t = MAQ_TEMP;
  t.Bus = EXTNUM{5, 0};
  t.CtrlBus = EXTNUM{5, 0};
  t.UnitGroup = 1;
  t.SmType = 1;
  t.NStates = 4;
  MACH_POINT_AT_TEMP();
  int units = 0;
  LOGICAL on = L_TRUE;
  MACH_INIT_UNITS(b50, units, on);
  SGEN_REGISTER();
  ASSERT_EQ(MACH_COUNT(), 1);
  SGEN_REPLICATE_TO_UNITS();
  ASSERT_EQ(MACH_COUNT(), 3);
  EXPECT_EQ(MAQ[2].Bus, (EXTNUM{5, 1}));
  EXPECT_EQ(MAQ[3].Bus, (EXTNUM{5, 2}));
  EXPECT_EQ(MAQ[2].CtrlBus, (EXTNUM{101, 0}));
  EXPECT_EQ(MAQ[3].CtrlBus, (EXTNUM{102, 0}));
  // Each transducer measures its own machine's controlled bus; the source's
  // is left as it was.
  EXPECT_EQ(fake[1].bus, (EXTNUM{5, 0}));
  EXPECT_EQ(fake[2].bus, (EXTNUM{101, 0}));
  EXPECT_EQ(fake[3].bus, (EXTNUM{102, 0}));
  SGEN_REPLICATE_TO_UNITS();
  EXPECT_EQ(MACH_COUNT(), 3);
}

TEST_F(MachineTable, StateOwnersFollowTheOrderOfThePositions) {
  // An exciter of 3 states, an under-excitation limiter of 2, an
  // over-excitation limiter of 4; no transducer, stabiliser or governor.
  MachCtrlOps avr, uel, oel;
  avr.state_count = [](int) { return 3; };
  uel.state_count = [](int) { return 2; };
  oel.state_count = [](int) { return 4; };
  MACH_CTRL_INSTALL(MACH_CTRL_AVR, avr);
  MACH_CTRL_INSTALL(MACH_CTRL_UEL, uel);
  MACH_CTRL_INSTALL(MACH_CTRL_OEL, oel);
  unit(1, 1, 0.5, 0.1);
  const int s = add_machine(EXTNUM{101, 0}, 1);
  MAQ[s].SmType = 5;
  MAQ[s].NStates = 8;
  EXPECT_EQ(MACH_STATE_TOTAL(s), 8 + 9);
  int part = -1, offset = -1;
  const struct {
    int p, part, offset;
  } cases[] = {{1, 1, 1}, {8, 1, 8}, {9, 3, 1}, {11, 3, 3}, {12, 6, 1}, {13, 6, 2},
               {14, 5, 1}, {17, 5, 4}, {18, 0, 0}};
  for (const auto& c : cases) {
    MACH_STATE_OWNER(s, c.p, part, offset);
    EXPECT_EQ(part, c.part) << c.p;
    EXPECT_EQ(offset, c.offset) << c.p;
  }
  // State positions of the machine and its controllers.
  MACH_POINT_AT_SLOT(s);
  MACH_WORK.WorkFirstState = 41;
  MACH_SET_STATE_POSITIONS(s);
  EXPECT_EQ(MAQ[s].TrndStart, 49);
  EXPECT_EQ(MAQ[s].AvrStart, 49);
  EXPECT_EQ(MAQ[s].PssStart, 52);
  EXPECT_EQ(MAQ[s].UelStart, 52);
  EXPECT_EQ(MAQ[s].OelStart, 54);
  EXPECT_EQ(MAQ[s].GovStart, 58);
  EXPECT_EQ(MAQ[s].IdPos, 47);
  // A classical machine carries none of them.
  MAQ[s].SmType = 1;
  MAQ[s].NStates = 4;
  MACH_SET_STATE_POSITIONS(s);
  EXPECT_EQ(MAQ[s].GovStart, 45);
}

TEST(MachineSaturation, FitsPassThroughTheirPoints) {
  MAQ_TEMP = MAQ_REC{};
  MACH_POINT_AT_TEMP();
  MAQ_REC& m = MAQ_TEMP;
  m.S10 = 0.1;
  m.S12 = 0.4;
  SGEN_SAT_EXP_FIT();
  EXPECT_NEAR(m.SatB, 5.0 * std::log(4.0), 1e-14);
  EXPECT_NEAR(m.SatA, 0.025, 1e-15);
  EXPECT_NEAR(SGEN_SAT_EXP(1.0), 0.1, 1e-14);
  EXPECT_NEAR(SGEN_SAT_EXP(1.2), 0.4, 1e-14);
  EXPECT_NEAR(SGEN_SAT_EXP(0.8), m.SatA, 1e-15);
  // (x - 0.8) B = 11: the capped branch.
  EXPECT_NEAR(SGEN_SAT_EXP(0.8 + 11.0 / m.SatB), m.SatA * 22026.0, 1e-9);
  // Quadratic: B (x - A)^2 / x through both points, zero up to A.
  for (const auto& pts : {std::pair{0.1, 0.4}, std::pair{0.05, 0.3}, std::pair{0.2, 0.25}}) {
    m.S10 = pts.first;
    m.S12 = pts.second;
    SGEN_SAT_QUAD_FIT();
    m.SatKind = 2;
    EXPECT_NEAR(SGEN_SAT_QUAD(1.0), pts.first, 1e-13) << pts.first;
    EXPECT_NEAR(SGEN_SAT_QUAD(1.2), pts.second, 1e-13) << pts.first;
    EXPECT_EQ(SGEN_SAT_QUAD(m.SatA), 0.0);
    EXPECT_EQ(SGEN_SAT_QUAD_SLOPE(m.SatA), 0.0);
    const double x = 1.1, d = 1e-6;
    EXPECT_NEAR(SGEN_SAT_QUAD_SLOPE(x), (SGEN_SAT_QUAD(x + d) - SGEN_SAT_QUAD(x - d)) / (2 * d), 1e-7);
  }
  // No saturation when a value is 0 or the order is wrong.
  // Values of opposite signs: the root and the logarithm of a negative ratio.
  for (const auto& pts : {std::pair{0.0, 0.4}, std::pair{0.1, 0.0}, std::pair{0.4, 0.4}, std::pair{0.5, 0.4},
                          std::pair{-0.1, 0.4}}) {
    m.S10 = pts.first;
    m.S12 = pts.second;
    SGEN_SAT_EXP_FIT();
    EXPECT_EQ(m.SatA, 0.0);
    EXPECT_EQ(m.SatB, 0.0);
    SGEN_SAT_QUAD_FIT();
    EXPECT_EQ(m.SatA, 0.0);
    EXPECT_EQ(m.SatB, 0.0);
  }
  // S(1.0) = 1.2 S(1.2) < 0 makes k = 1 and A infinite: no saturation, so the
  // function is 0 rather than infinity times 0.
  m.S10 = -0.12;
  m.S12 = -0.1;
  m.SatKind = 2;
  SGEN_SAT_QUAD_FIT();
  EXPECT_EQ(m.SatA, 0.0);
  EXPECT_EQ(m.SatB, 0.0);
  EXPECT_EQ(SGEN_SAT_QUAD(1.1), 0.0);
}

TEST(MachineRatedField, OperatingPointIsCappedAtTheRating) {
  MAQ_TEMP = MAQ_REC{};
  MACH_POINT_AT_TEMP();
  MAQ_REC& m = MAQ_TEMP;
  m.Scale = 2.0;
  m.SmType = 1;
  double p = 1.2 / m.Scale, q = 1.2 / m.Scale;
  EXPECT_EQ(SGEN_IFDMAX(m, p, q), 0.0);
  EXPECT_NEAR(p, 0.99 / m.Scale, 1e-15);
  EXPECT_NEAR(q, 0.4785 / m.Scale, 1e-15);
  // A round-rotor machine without saturation: Ifd = |E behind Xd| on the q axis,
  // computed by hand from the phasor diagram at V = 1.
  m.SmType = 2;
  m.Xd = m.Xq = 1.8;
  m.Xld = 0.3;
  p = 0.4;
  q = 0.2;
  const double ifd = SGEN_IFDMAX(m, p, q);
  const std::complex<double> e = 1.0 + std::complex<double>(0.0, 1.8) * std::conj(std::complex<double>(p, q));
  EXPECT_NEAR(ifd, std::abs(e), 1e-12);
}

// The machine frame on a one-bus core: a machine whose state the test sets.
class MachineFrame : public MachineTable {
 protected:
  void SetUp() override {
    MachineTable::SetUp();
    unit(1, 1, 0.5, 0.1);
    slot = add_machine(EXTNUM{101, 0}, 1);
    int status = -1;
    TDS_NET_ALLOC(2, 2, status);
    ASSERT_EQ(status, 0);
    TDS_ALLOC_ALL(8, 2, 6, 3, status);
    ASSERT_EQ(status, 0);
    TDS_SET_ASSEMBLY_MODE(-1);
    TDS_JAC_CLEAR_ALL();
    TDS_SWAP_STEP_BUFFERS();
    MAQ_REC& m = MAQ[slot];
    m.BusIndex = 1;
    m.FirstState = 1;
    m.AnglePos = 2;
    m.CurrentPos = 3;
    m.IdPos = 3;
    TDS_SET_BUS_VOLTAGE_POLAR(1, 1.03, 0.2);
    TDS_YN()[1] = 1.0;
    TDS_YN()[2] = 0.6;
    TDS_YN()[3] = 0.4;
    TDS_YN()[4] = 0.7;
    MACH_POINT_AT_SLOT(slot);
    MACH_WORK.WorkFirstState = 1;
    MACH_WORK.WorkCurrentPos = 3;
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
    MachineTable::TearDown();
  }
  // The entries appended to the row being built, as (column, value).
  std::vector<std::pair<int, double>> row_entries(int from) {
    std::vector<std::pair<int, double>> e;
    for (int p = from; p < TDS.next_a; ++p) e.emplace_back(TDS.COLA[p], TDS.A[p]);
    return e;
  }
  int slot = 0;
};

TEST_F(MachineFrame, PowerEntriesAreTheDerivativesOfPAndQ) {
  const double p = MACH_P_NOW(slot);
  const double q = MACH_Q_NOW(slot);
  // P and Q from the network side: V conj(I).
  const double vr = TDS_VN()[1], vi = TDS_VN()[2];
  double ir = 0.0, ii = 0.0;
  ROTATE_BY_ANGLE(0.6, 0.4, 0.7, ir, ii);
  EXPECT_NEAR(p, vr * ir + vi * ii, 1e-14);
  EXPECT_NEAR(q, vi * ir - vr * ii, 1e-14);
  EXPECT_NEAR(BUS_DYN_MACH_P_SUM(1), p, 1e-14);
  EXPECT_NEAR(BUS_DYN_MACH_Q_SUM(1), q, 1e-14);
  EXPECT_EQ(BUS_DYN_MACH_P_SUM(2), 0.0);
  TDS_JAC_RESET();
  MACH_PQ_JAC_ENTRIES(1.0, q, 0.0, p);
  const auto a = row_entries(1);
  const int b = TDS.count_b;
  MACH_P_JAC_ENTRIES(1.0);
  const auto c = row_entries(4);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(c.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a[k].first, c[k].first);
    EXPECT_NEAR(a[k].second, c[k].second, 1e-15);
  }
  EXPECT_EQ(TDS.count_b, 2 * b);
  // Against central differences of P = Vr Ir + Vi Ii over delta, Id, Iq.
  auto p_at = [&](double d, double id, double iq) {
    double r = 0.0, i = 0.0;
    ROTATE_BY_ANGLE(d, id, iq, r, i);
    return vr * r + vi * i;
  };
  const double h = 1e-7;
  EXPECT_NEAR(a[0].second, (p_at(0.6 + h, 0.4, 0.7) - p_at(0.6 - h, 0.4, 0.7)) / (2 * h), 1e-7);
  EXPECT_NEAR(a[1].second, (p_at(0.6, 0.4 + h, 0.7) - p_at(0.6, 0.4 - h, 0.7)) / (2 * h), 1e-7);
  EXPECT_NEAR(a[2].second, (p_at(0.6, 0.4, 0.7 + h) - p_at(0.6, 0.4, 0.7 - h)) / (2 * h), 1e-7);
  EXPECT_NEAR(TDS.B[1], ir, 1e-15);
  EXPECT_NEAR(TDS.B[2], ii, 1e-15);
}

TEST_F(MachineFrame, ClassicalPowerEntriesAndOutOfServiceCoupling) {
  MACH_WORK.WorkId = 0.4;
  MACH_WORK.WorkIq = 0.7;
  TDS_JAC_RESET();
  MACH_PE_JAC_ENTRIES(1.0);
  EXPECT_EQ(row_entries(1).size(), 2u);
  TDS_JAC_RESET();
  MACH_IFD_JAC_ENTRIES(1.0);
  EXPECT_TRUE(row_entries(1).empty());
  // Ten coupling entries, all zero for a machine out of service.
  MAQ[slot].InService = L_FALSE;
  MACH_WORK.WorkDelta = 0.6;
  const int b0 = TDS.count_b, c0 = TDS.count_c;
  MACH_NETWORK_ENTRIES(1, 2);
  EXPECT_EQ(TDS.count_b - b0 + TDS.count_c - c0, 10);
  for (int k = b0 + 1; k <= TDS.count_b; ++k) EXPECT_EQ(TDS.B[k], 0.0);
  for (int k = c0 + 1; k <= TDS.count_c; ++k) EXPECT_EQ(TDS.C[k], 0.0);
}

TEST_F(MachineFrame, PlotVariables) {
  EXPECT_EQ(SGEN_VAR_TITLE(1), "Pm(pu)      ");
  EXPECT_EQ(SGEN_VAR_TITLE(4), "Ang(deg)    ");
  EXPECT_EQ(SGEN_VAR_TITLE(31), "Erro        ");
  EXPECT_EQ(SGEN_VAR_TITLE(0), "Erro        ");
  MAQ_REC& m = MAQ[slot];
  m.Pm = 0.9;
  m.Efd = 1.25;
  // The angle against the island's reference (0 in the synchronous frame), plus 90.
  EXPECT_NEAR(SGEN_VAR_VALUE(slot, 4), 0.6 * 180.0 / 3.14159265359 + 90.0, 1e-12);
  TDS_YN()[2] = 0.0;
  EXPECT_NEAR(SGEN_VAR_VALUE(slot, 4), 90.0, 1e-12);
  EXPECT_EQ(SGEN_VAR_VALUE(slot, 1), 0.9);
  EXPECT_EQ(SGEN_VAR_VALUE(slot, 7), 1.25);  // SM01: E'q
  for (int k : {6, 8, 9, 10, 11, 17, 0, 31}) EXPECT_EQ(SGEN_VAR_VALUE(slot, k), 0.0) << k;
  EXPECT_NEAR(SGEN_VAR_VALUE(slot, 12), std::hypot(0.4, 0.7), 1e-15);
  EXPECT_NEAR(SGEN_VAR_VALUE(slot, 18), 1.03, 1e-15);
  EXPECT_NEAR(SGEN_VAR_VALUE(slot, 19), 0.9 - SGEN_VAR_VALUE(slot, 2), 1e-15);
  m.InService = L_FALSE;
  for (int k = 1; k <= SGEN_VAR_COUNT; ++k) EXPECT_EQ(SGEN_VAR_VALUE(slot, k), 0.0) << k;
  int arg = 0;
  SGEN_PLOT_MODE(DYN_MODE_PLOT_LIST, slot, arg, "SM01");
  EXPECT_EQ(arg, 30);
  EXPECT_EQ(TITL0[0], "SM01");
  EXPECT_EQ(TITL0[30], "Ei(pu)");
  EXPECT_EQ(TITL0[31], "void");
}

TEST_F(MachineFrame, InitialFrameQuantities) {
  // No output at 1.0 pu and angle 0: the q axis on the voltage.
  GEN[1].PG = GEN[1].QG = 0.0;
  TDS_SET_BUS_VOLTAGE_POLAR(1, 1.0, 0.0);
  MACH_INIT_FROM_PF(1, 0.0, true);
  EXPECT_EQ(MACH_WORK.WorkLoadAngle, 0.0);
  EXPECT_EQ(MACH_WORK.WorkVq, 1.0);
  EXPECT_EQ(MACH_WORK.WorkVd, 0.0);
  EXPECT_EQ(MACH_WORK.WorkId, 0.0);
  EXPECT_EQ(MACH_WORK.WorkIq, 0.0);
  EXPECT_NEAR(MACH_WORK.WorkDelta, -M_PI / 2, 1e-12);
  // With output: the q axis on E = V + (Ra + jXq) I, by hand.
  GEN[1].PG = 0.8;
  GEN[1].QG = 0.3;
  TDS_SET_BUS_VOLTAGE_POLAR(1, 1.02, 0.1);
  MACH_INIT_FROM_PF(1, 0.0, true);
  const std::complex<double> v = std::polar(1.02, 0.1);
  const std::complex<double> i = std::conj(std::complex<double>(0.8, 0.3) / v);
  const std::complex<double> e = v + std::complex<double>(MAQ[slot].Ra, MAQ[slot].Xq) * i;
  EXPECT_NEAR(MACH_WORK.WorkDelta + M_PI / 2, std::arg(e), 1e-12);
  double id = 0.0, iq = 0.0;
  ROTATE_BY_MINUS_ANGLE(MACH_WORK.WorkDelta, i.real(), i.imag(), id, iq);
  EXPECT_NEAR(MACH_WORK.WorkId, id, 1e-12);
  EXPECT_NEAR(MACH_WORK.WorkIq, iq, 1e-12);
  // Pe check: exactly 115 % of the rating writes nothing, above it a line.
  ui::MSGWIN_CLEAR();
  SGEN_CHECK_PE(1.15 / MAQ[slot].Scale, "SM01");
  EXPECT_TRUE(bustest::messages().empty());
  SGEN_CHECK_PE(1.16 / MAQ[slot].Scale, "SM01");
  ASSERT_EQ(bustest::messages().size(), 1u);
  EXPECT_EQ(bustest::messages()[0], "Error(SM01): Pe > 115% of machine MVA base at bus    101");
}

}  // namespace
}  // namespace kelvora
