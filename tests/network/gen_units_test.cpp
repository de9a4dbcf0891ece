// Generation tables and generating units: allocation defaults, growth that
// keeps records and backups, chains, re-totalling, removal, the entry checks
// with their messages, voltage control, and units in bus split and merge.

#include <algorithm>
#include <string>
#include <utility>

#include "files/case_edit/case_edit.h"
#include "gen_test_support.h"
#include "network/generator/gen_internal.h"
#include "network/branch/branch.h"
#include "network/topology/netadj.h"

namespace kelvora {
namespace {

using namespace gentest;

TEST(GenTables, AllocationDefaults) {
  int st = -1;
  GEN_ALLOC(5, st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(GEN.capacity(), 5);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(GEN[i].PG, 0.0);
    EXPECT_EQ(GEN[i].PAVAIL, 0.0);
    EXPECT_EQ(GEN[i].LIST, 0);
    EXPECT_EQ(GEN[i].MODE, 0);
  }
  GENUNIT_ALLOC(2, st);
  for (int u = 1; u <= 2; ++u) {
    const GENUNIT_REC& g = GENUNIT[u];
    EXPECT_TRUE(g.ID.view() == "  ");
    EXPECT_EQ(g.GROUP, 10);
    EXPECT_EQ(g.VSET, 1.0);
    EXPECT_EQ(g.QMAX, 88.88);
    EXPECT_EQ(g.QMIN, -88.88);
    EXPECT_EQ(g.PMAX, 0.0);
    EXPECT_EQ(g.MVABASE, 1.0);
    EXPECT_EQ(g.XSRC, 0.0001);
    EXPECT_EQ(g.TAP, 1.0);
    EXPECT_EQ(g.OWNER[3], 1);
    EXPECT_EQ(g.OWNFRAC[2], 1.0);
    EXPECT_EQ(g.STAT, L_FALSE);
    EXPECT_EQ(g.BLCK, L_FALSE);
  }
  GEN_ALLOC(-3, st);
  EXPECT_EQ(GEN.capacity(), 0);
}

TEST(GenTables, GrowthKeepsRecordsAndNeverTouchesTheBackup) {
  reset_case(3, 12);
  for (int n = 1; n <= 2; ++n) add_bus(n);
  add_unit(1, {.id = "1 ", .pgen = 0.4, .pmax = 1.0});
  GEN[3].KPG = 0.7;
  int st = 0;
  GEN_BACKUP(3, st);
  GENUNIT_BACKUP(st);
  const GEN_REC saved1 = GEN[1];

  GEN_GROW(3, 43, st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(GEN.capacity(), 43);
  EXPECT_EQ(GEN[1].PG, saved1.PG);
  EXPECT_EQ(GEN[1].LIST, saved1.LIST);
  EXPECT_EQ(GEN[3].KPG, 0.7);
  for (int i = 4; i <= 43; ++i) EXPECT_EQ(GEN[i].KPG, 0.0);

  // Filling the unit table grows it by 40 before the 12th unit is stored.
  while (GENUNIT_COUNT < 12) add_unit(2, {.id = "2 ", .pgen = 0.1, .pmax = 1.0});
  EXPECT_EQ(GENUNIT_CAPACITY, 52);
  EXPECT_EQ(GENUNIT.capacity(), 52);
  EXPECT_EQ(GENUNIT[1].PGEN, 0.4);
  EXPECT_TRUE(GENUNIT[52].ID.view() == "  ");

  // The copies still hold the case as it was at the backup.
  ASSERT_TRUE(GENT.allocated());
  ASSERT_TRUE(GENUNITT.allocated());
  EXPECT_EQ(GENT[3].KPG, 0.7);
  EXPECT_EQ(GENUNITT.capacity(), 12);
  GEN[1].PG = 9.0;
  GEN_RESTORE_BACKUP(st);
  GENUNIT_RESTORE_BACKUP(st);
  EXPECT_EQ(GEN[1].PG, saved1.PG);
  EXPECT_EQ(GENUNIT_COUNT, 1);
  EXPECT_FALSE(GENT.allocated());
  EXPECT_FALSE(GENUNITT.allocated());
  // Records above the copy have no saved counterpart: default again.
  EXPECT_EQ(GENUNIT[5].PGEN, 0.0);
}

TEST(GenTables, BusTableGrowthKeepsGenerationAndLoadBackups) {
  reset_case(2, 10);
  add_bus(1);
  add_unit(1, {.pgen = 0.3, .pmax = 1.0});
  add_load(1, {.pl = 0.6});
  int st = 0;
  GEN_BACKUP(2, st);
  LOAD_SAVE_TO_T(2, st);
  add_bus(2);
  add_bus(3);  // grows the bus table and with it GEN and LOAD
  EXPECT_GE(GEN.capacity(), 3);
  EXPECT_GE(LOADBK.capacity(), 3);
  ASSERT_TRUE(GENT.allocated());
  EXPECT_NEAR(GENT[1].PG, 0.3, 1e-12);
  ASSERT_TRUE(LOADT.allocated());
  EXPECT_NEAR(LOADT[1].PC, 0.6, 1e-12);
}

TEST(GenTables, BackupRestoreIsExact) {
  reset_case();
  const int b = add_bus(1);
  add_unit(1, {.id = "1 ", .pgen = 0.3, .pmax = 1.0});
  int st = 0;
  GEN_STATE_SAVE(2);
  GEN_BACKUP(GEN.capacity(), st);
  GENUNIT_BACKUP(st);
  add_unit(1, {.id = "2 ", .pgen = 0.5, .pmax = 1.0});
  GEN[b].KPG = 3.0;
  GENST[b].PG[1] = 42.0;
  GENUNIT[1].STAT = L_FALSE;
  GEN_RESTORE_BACKUP(st);
  GENUNIT_RESTORE_BACKUP(st);
  EXPECT_EQ(GENUNIT_COUNT, 1);
  EXPECT_EQ(GEN[b].KPG, 0.0);
  EXPECT_NEAR(GEN[b].PG, 0.3, 1e-12);
  EXPECT_NEAR(GENST[b].PG[1], 0.3, 1e-12);
  EXPECT_EQ(GENUNIT[1].STAT, L_TRUE);
  EXPECT_EQ(gen_chain(b), std::vector<int>{1});
}

// A read in between that allocated smaller tables must not cut the backup short.
TEST(GenTables, RestoreAfterASmallerReallocationBringsEveryRecordBack) {
  reset_case(10, 10);
  add_bus(1);
  for (int k = 0; k < 8; ++k) add_unit(1, {.id = "1 ", .pgen = 0.1 * (k + 1)});
  GEN[9].KPG = 0.9;
  int st = 0;
  GEN_BACKUP(GEN.capacity(), st);
  GENUNIT_BACKUP(st);
  GEN_ALLOC(2, st);
  GENUNIT_ALLOC(3, st);
  GENUNIT_COUNT = 0;
  GEN_RESTORE_BACKUP(st);
  EXPECT_EQ(st, 0);
  GENUNIT_RESTORE_BACKUP(st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(GEN.capacity(), 10);
  EXPECT_EQ(GEN[9].KPG, 0.9);
  EXPECT_EQ(GENUNIT_COUNT, 8);
  EXPECT_GT(GENUNIT_CAPACITY, GENUNIT_COUNT);
  EXPECT_NEAR(GENUNIT[8].PGEN, 0.8, 1e-12);
  EXPECT_EQ(gen_chain(1).size(), 8u);
}

TEST(GenTables, RestoreWithoutBackupReleasesTheLiveTable) {
  reset_case();
  int st = 0;
  GEN_RESTORE_BACKUP(st);
  EXPECT_FALSE(GEN.allocated());
  GENUNIT_RESTORE_BACKUP(st);
  EXPECT_FALSE(GENUNIT.allocated());
  EXPECT_EQ(GENUNIT_COUNT, 0);
}

class GenUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_case();
    b1 = add_bus(1, 2);
    b2 = add_bus(2, 2);
  }
  int b1 = 0, b2 = 0;
};

TEST_F(GenUnits, ChainsKeepAddOrderAndRemovalCompacts) {
  add_unit(1, {.id = "1 ", .pgen = 0.1});
  add_unit(2, {.id = "9 ", .pgen = 0.7});
  add_unit(1, {.id = "2 ", .pgen = 0.2});
  add_unit(1, {.id = "3 ", .pgen = 0.3});
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{1, 3, 4}));
  int st = -1;
  GEN_UNIT_REMOVE(EXTNUM{1, 0}, id2("2 "), st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(GENUNIT_COUNT, 3);
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{1, 3}));
  EXPECT_TRUE(GENUNIT[3].ID.view() == "3 ");
  EXPECT_EQ(gen_chain(b2), (std::vector<int>{2}));
  EXPECT_NEAR(GEN[b1].PG, 0.4, 1e-12);
  // An id the bus does not have only compacts and re-totals.
  GEN_UNIT_REMOVE(EXTNUM{1, 0}, id2("7 "), st);
  EXPECT_EQ(GENUNIT_COUNT, 3);
}

TEST_F(GenUnits, BusTotals) {
  add_unit(1, {.id = "1 ", .pmin = 0.1, .pmax = 60000.0, .qmin = -2, .qmax = 60000.0});
  add_unit(1, {.id = "2 ", .pmin = 0.2, .pmax = 60000.0, .qmin = -3, .qmax = 60000.0});
  add_unit(1, {.id = "3 ", .pmax = 5.0, .stat = false});
  add_unit(1, {.id = "4 ", .pmax = 7.0, .stat = false, .blck = true});
  const GEN_REC& r = GEN[b1];
  EXPECT_EQ(r.PMAX, 99999.0);
  EXPECT_EQ(r.QMAX, 99999.0);
  EXPECT_NEAR(r.QMIN, -5.0, 1e-12);
  EXPECT_NEAR(r.PMIN, 0.3, 1e-12);
  EXPECT_EQ(r.PAVAIL, 120005.0);  // unblocked, in service or not
  // PG = 0 with two units in service: equal shares.
  EXPECT_EQ(GENUNIT[1].PSHARE, 0.5);
  EXPECT_EQ(GENUNIT[2].QSHARE, 0.5);
  PRM_GENUNIT_MODE = 0;
  GEN_SUM_UNITS(b1);
  EXPECT_EQ(GEN[b1].PMIN, 0.0);
}

TEST_F(GenUnits, SharesAndParticipation) {
  add_unit(1, {.id = "1 ", .pgen = 1.0, .qgen = 0.2});
  add_unit(1, {.id = "2 ", .pgen = 3.0, .qgen = -0.2});
  GENUNIT[1].PARTIC = 60;
  GENUNIT[2].PARTIC = 40;
  GEN_SUM_UNITS(b1);
  EXPECT_EQ(GENUNIT[1].PSHARE, 0.25);
  EXPECT_EQ(GENUNIT[2].PSHARE, 0.75);
  EXPECT_EQ(GENUNIT[1].QSHARE, 0.5);  // QG = 0: 1/n
  EXPECT_NEAR(GEN[b1].VCPART, 1.0, 1e-12);
}

TEST_F(GenUnits, ReactiveSpreadByQmax) {
  add_unit(1, {.id = "1 ", .qmax = 2.0});
  add_unit(1, {.id = "2 ", .qmax = 1.0});
  add_unit(1, {.id = "3 ", .qgen = 0.7, .qmax = 5.0, .stat = false});
  GEN_SPREAD_Q_BY_QMAX(b1, GENUNIT, 0.9);
  EXPECT_NEAR(GENUNIT[1].QGEN, 0.6, 1e-12);
  EXPECT_NEAR(GENUNIT[2].QGEN, 0.3, 1e-12);
  EXPECT_EQ(GENUNIT[3].QGEN, 0.7);
  GENUNIT[1].QMAX = GENUNIT[2].QMAX = 0.0;
  GEN_SPREAD_Q_BY_QMAX(b1, GENUNIT, 0.9);
  EXPECT_EQ(GENUNIT[1].QGEN, 0.0);
  EXPECT_EQ(GENUNIT[3].QGEN, 0.0);
}

TEST_F(GenUnits, LookupsAndRenumbering) {
  add_unit(1, {.id = "1 "});
  add_unit(1, {.id = "A "});
  EXPECT_EQ(GEN_FIND_UNIT(EXTNUM{1, 0}, id2("A ")), 2);
  EXPECT_EQ(GEN_FIND_UNIT(EXTNUM{5, 0}, id2("A ")), 0);
  EXPECT_EQ(GEN_UNIT_ID_STATUS(EXTNUM{2, 0}, id2("  ")), 1);
  EXPECT_EQ(GEN_UNIT_ID_STATUS(EXTNUM{1, 0}, id2("A ")), 2);
  EXPECT_EQ(GEN_UNIT_ID_STATUS(EXTNUM{1, 0}, id2("B ")), 0);
  EXPECT_TRUE(GEN_FIRST_UNIT_IN_GROUP(b1, 10));
  EXPECT_FALSE(GEN_FIRST_UNIT_IN_GROUP(b2, 10));
  EXPECT_EQ(GEN_UNIT_COUNT(b1), 2);
  EXPECT_EQ(GEN_UNIT_COUNT(0), 0);

  GENUNIT_RENUMBER_BUS(EXTNUM{8, 0}, EXTNUM{9, 0});
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{1, 2}));
  // Renumber bus 1's units onto bus 2's number: they join bus 2's chain.
  GENUNIT_RENUMBER_BUS(EXTNUM{1, 0}, EXTNUM{2, 0});
  EXPECT_TRUE(gen_chain(b1).empty());
  EXPECT_EQ(gen_chain(b2), (std::vector<int>{1, 2}));
  EXPECT_EQ(GENUNIT[1].CTRLBUS, (EXTNUM{2, 0}));
}

TEST_F(GenUnits, DetachedUnitsLeaveAtTheNextCompaction) {
  add_unit(1, {.id = "1 "});
  add_unit(2, {.id = "1 "});
  GEN_DETACH_BUS_UNITS(EXTNUM{1, 0});
  EXPECT_EQ(GEN[b1].LIST, 0);
  EXPECT_EQ(GENUNIT_COUNT, 2);
  int st = 0;
  GENUNIT_COMPACT(st);
  EXPECT_EQ(GENUNIT_COUNT, 1);
  EXPECT_EQ(GENUNIT[1].BUS, (EXTNUM{2, 0}));
  EXPECT_EQ(gen_chain(b2), std::vector<int>{1});
}

// A removed bus leaves its units in service but on no bus until the next
// compaction. The voltage-control check in between has no bus record to
// write for them (index 0 lies outside the table), so they change no bus:
// not the record of the bus they control either.
TEST_F(GenUnits, DetachedInServiceUnitWritesNoBusRecord) {
  const int u = add_unit(1, {.id = "1 "});
  GENUNIT[u].CTRLBUS = EXTNUM{2, 0};
  GENUNIT[u].VSET = 1.04;
  messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
  ASSERT_EQ(BUS[b1].REGBUS, b2);
  ASSERT_EQ(BUS[b2].VSPEC, 1.04);
  GEN_DETACH_BUS_UNITS(EXTNUM{1, 0});
  BUS[b2].VSPEC = 1.0;
  GENUNIT[u].VSET = 1.06;
  const BusRecord before1 = BUS[b1], before2 = BUS[b2];
  EXPECT_TRUE(messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); }).empty());
  EXPECT_EQ(BUS[b2].VSPEC, 1.0);
  EXPECT_EQ(BUS[b1].REGBUS, before1.REGBUS);
  EXPECT_EQ(BUS[b1].CNTRB, before1.CNTRB);
  EXPECT_EQ(BUS[b2].REGBUS, before2.REGBUS);
  EXPECT_EQ(BUS[b2].CNTRB, before2.CNTRB);
  EXPECT_EQ(GENUNIT[u].CTRLBUS, (EXTNUM{2, 0}));
}

TEST_F(GenUnits, StagedUnitOnAMissingBusIsStoredUnlinked) {
  add_unit(33, {.id = "1 ", .pgen = 1.0});
  EXPECT_EQ(GENUNIT_COUNT, 1);
  EXPECT_EQ(GEN[b1].LIST, 0);
  int st = 0;
  GENUNIT_COMPACT(st);
  EXPECT_EQ(GENUNIT_COUNT, 0);
}

TEST_F(GenUnits, NewCaseUnit) {
  int st = -1;
  GEN_NEW_CASE_UNIT(1, st);
  EXPECT_EQ(st, 0);
  const GENUNIT_REC& g = GENUNIT[GENUNIT_COUNT];
  EXPECT_TRUE(g.ID.view() == "1 ");
  EXPECT_EQ(g.PMAX, 99.99);
  EXPECT_EQ(g.PARTIC, 100.0);
  EXPECT_EQ(g.STAT, L_TRUE);
  EXPECT_EQ(GEN[b1].LIST, GENUNIT_COUNT);
}

// A staged record filled from another unit must not cut the chain.
TEST_F(GenUnits, ReplacingAUnitKeepsTheChain) {
  add_unit(1, {.id = "1 ", .pgen = 0.1});
  add_unit(1, {.id = "2 ", .pgen = 0.2});
  add_unit(1, {.id = "3 ", .pgen = 0.3});
  GENUNIT_STAGED = GENUNIT[3];  // NEXT 0
  GENUNIT_STAGED.ID = id2("1 ");
  GENUNIT_STAGED.PGEN = 0.5;
  GEN_UNIT_SET(EXTNUM{1, 0}, id2("1 "));
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{1, 2, 3}));
  EXPECT_NEAR(GEN[b1].PG, 1.0, 1e-12);
  // No such id: only a re-total.
  GENUNIT[2].PGEN = 0.4;
  GEN_UNIT_SET(EXTNUM{1, 0}, id2("Z "));
  EXPECT_NEAR(GEN[b1].PG, 1.2, 1e-12);
}

// A staged record that names another bus moves the unit there: it leaves the
// old bus's chain and totals and joins the new bus's, so that no chain holds
// a unit of another bus.
TEST_F(GenUnits, ReplacingAUnitWithOneOfAnotherBusMovesItToThatChain) {
  add_unit(1, {.id = "1 ", .pgen = 0.1});
  add_unit(1, {.id = "2 ", .pgen = 0.2});
  GENUNIT_STAGED = GENUNIT[1];
  GENUNIT_STAGED.BUS = EXTNUM{2, 0};
  GENUNIT_STAGED.CTRLBUS = EXTNUM{2, 0};
  GEN_UNIT_SET(EXTNUM{1, 0}, id2("1 "));
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{2}));
  EXPECT_EQ(gen_chain(b2), (std::vector<int>{1}));
  EXPECT_NEAR(GEN[b1].PG, 0.2, 1e-12);
  EXPECT_NEAR(GEN[b2].PG, 0.1, 1e-12);
}

// ------------------------------------------------------------ entry checks
TEST_F(GenUnits, LimitChecksOfTheStagedUnit) {
  struct Case {
    const char* what;
    int bus_type;
    bool stat;
    double p, pmin, pmax, qmin, qmax;
    double ep, epmin, epmax, eqmin, eqmax;
    std::vector<std::string> lines;
  } cases[] = {
      {"10 MW excess kept", 2, true, 110, 0, 100, -10, 10, 1.1, 0, 1.0, -0.1, 0.1, {}},
      {"excess above 10 MW cut", 2, true, 110.5, 0, 100, -10, 10, 1.0, 0, 1.0, -0.1, 0.1,
       {"Warning(Gen): Gen. of    110.50 at bus      1    > maximum (   100.00 MW)"}},
      {"inverted P limits out of service kept", 2, false, 0, 50, 40, -10, 10, 0, 0.5, 0.4, -0.1, 0.1, {}},
      {"inverted P limits exchanged", 2, true, 45, 50, 40, -10, 10, 0.45, 0.4, 0.5, -0.1, 0.1,
       {"Error(Gen): Pgmax < Pgmin for Unit G1 - Bus      1    values exchanged"}},
      {"inverted Q limits on a PQ bus kept", 0, true, 0, 0, 1, 10, -10, 0, 0, 0.01, 0.1, -0.1, {}},
      {"inverted Q limits on a PV bus exchanged", 2, true, 0, 0, 1, 10, -10, 0, 0, 0.01, -0.1, 0.1,
       {"Warning(Gen): Invalid VAr limits for Gen at bus:     1    values exchanged"}},
  };
  for (const Case& c : cases) {
    GENUNIT_STAGED = GENUNIT_REC{};
    GENUNIT_STAGED.BUS = EXTNUM{1, 0};
    GENUNIT_STAGED.ID = id2("G1");
    GENUNIT_STAGED.STAT = TO_LOGICAL(c.stat);
    GENUNIT_STAGED.PGEN = c.p;
    GENUNIT_STAGED.PMIN = c.pmin;
    GENUNIT_STAGED.PMAX = c.pmax;
    GENUNIT_STAGED.QMIN = c.qmin;
    GENUNIT_STAGED.QMAX = c.qmax;
    int st = -1;
    const auto lines = messages_of([&] { GEN_CHECK_LIMITS(c.bus_type, st); });
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(GENUNIT_STAGED.PGEN, c.ep, 1e-12) << c.what;
    EXPECT_NEAR(GENUNIT_STAGED.PMIN, c.epmin, 1e-12) << c.what;
    EXPECT_NEAR(GENUNIT_STAGED.PMAX, c.epmax, 1e-12) << c.what;
    EXPECT_NEAR(GENUNIT_STAGED.QMIN, c.eqmin, 1e-12) << c.what;
    EXPECT_NEAR(GENUNIT_STAGED.QMAX, c.eqmax, 1e-12) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST_F(GenUnits, AddCheckedRefusesUnknownBuses) {
  int st = -1;
  auto lines = messages_of([&] { GENUNIT_ADD_CHECKED(EXTNUM{0, 0}, 1, 1.0, 100, 10, 0, 50, 0, -5, 5, 1, st); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen): Invalid Bus Number:      0"});
  lines = messages_of([&] { GENUNIT_ADD_CHECKED(EXTNUM{44, 0}, 1, 1.0, 100, 10, 0, 50, 0, -5, 5, 1, st); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen): Bus     44    does not exist"});
  EXPECT_EQ(GENUNIT_COUNT, 0);
  GENUNIT_ADD_CHECKED(EXTNUM{2, 0}, 3, 1.02, 120, 10, 0, 50, 5, -5, 20, 1, st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(GENUNIT_COUNT, 1);
  EXPECT_NEAR(GENUNIT[1].PGEN, 0.1, 1e-12);
  EXPECT_NEAR(GENUNIT[1].QMAX, 0.2, 1e-12);
  EXPECT_EQ(GENUNIT[1].GROUP, 3);
  EXPECT_EQ(GENUNIT[1].PARTIC, 100.0);
  EXPECT_EQ(GENUNIT[1].STAT, L_TRUE);
  EXPECT_NEAR(GEN[b2].PG, 0.1, 1e-12);
}

TEST_F(GenUnits, VoltageControlChecks) {
  const int b3 = add_bus(3, 0);
  int u1 = add_unit(1, {.id = "1 "});
  GENUNIT[u1].VSET = 1.25;
  int u2 = add_unit(1, {.id = "2 "});
  GENUNIT[u2].VSET = 1.2;
  GENUNIT[u2].CTRLBUS = EXTNUM{3, 0};
  int u3 = add_unit(2, {.id = "1 "});
  GENUNIT[u3].CTRLBUS = EXTNUM{77, 0};
  GENUNIT[u3].VSET = 0.7;
  const auto lines = messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
  EXPECT_EQ(GENUNIT[u1].VSET, 1.2);
  EXPECT_EQ(GENUNIT[u3].VSET, 0.8);
  EXPECT_EQ(GENUNIT[u3].CTRLBUS, (EXTNUM{2, 0}));
  // The last in-service unit of bus 1 decides its regulated bus.
  EXPECT_EQ(BUS[b1].REGBUS, b3);
  EXPECT_EQ(BUS[b3].VSPEC, 1.2);
  EXPECT_EQ(BUS[b2].REGBUS, b2);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Warning(Gen): Controlled voltage at bus      1    set to maximum voltage",
                       "Warning(Gen): Controlled voltage at bus      2    set to minimum voltage",
                       "Warning(Gen): Controlled Bus    77    does not exist. Changed to zero.",
                       "Warning(Gen): Units controlling different buses at bus      1",
                       "Warning(Gen): Units controlling different buses at bus      1",
                   }));
}

// Every kind of controlled-bus number a unit can hold, each against the
// regulated bus and number worked out by hand.
TEST(GenVoltageControl, EachKindOfControlledBusNumber) {
  struct Case {
    EXTNUM ctrl;
    int regulated;  // number of the bus the unit's bus regulates
    bool warned;
  };
  const Case cases[] = {
      {EXTNUM{0, 0}, 1, false},  {EXTNUM{0, 4}, 1, false}, {EXTNUM{1, 0}, 1, false},
      {EXTNUM{3, 0}, 3, false},  {EXTNUM{77, 0}, 1, true}, {EXTNUM{3, 1}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ctrl.main) + "." + std::to_string(c.ctrl.sub));
    reset_case();
    const int b1 = add_bus(1, 2);
    add_bus(2, 2);
    add_bus(3, 0);
    const int u = add_unit(1, {.id = "1 "});
    GENUNIT[u].CTRLBUS = c.ctrl;
    GENUNIT[u].VSET = 1.05;
    const auto lines = messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
    const int r = BUS_FIND_INDEX(EXTNUM{c.regulated, 0});
    EXPECT_EQ(GENUNIT[u].CTRLBUS, (EXTNUM{c.regulated, 0}));
    EXPECT_EQ(BUS[b1].CNTRB, (EXTNUM{c.regulated, 0}));
    EXPECT_EQ(BUS[b1].REGBUS, r);
    EXPECT_EQ(BUS[r].VSPEC, 1.05);
    EXPECT_EQ(lines.size(), c.warned ? 1U : 0U);
  }
}

// The check tries the bus indices of its last call first: a case whose buses
// sit at other indices by the next call (read again in another order) gets
// the indices of its own numbers, worked out here from the order of reading.
TEST(GenVoltageControl, BusesAtOtherIndicesByTheNextCheck) {
  const int orders[][3] = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {1, 2, 3}};
  for (const auto& order : orders) {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    reset_case();
    for (int n : order) add_bus(n, n == 3 ? 0 : 2);
    // Index of bus number n: its place in the order of reading.
    const auto at = [&order](int n) { return static_cast<int>(std::find(order, order + 3, n) - order) + 1; };
    // Unit 1 at bus 1 controls bus 3; unit 2 at bus 2 controls its own bus.
    const int u1 = add_unit(1, {.id = "1 "});
    GENUNIT[u1].CTRLBUS = EXTNUM{3, 0};
    GENUNIT[u1].VSET = 1.04;
    const int u2 = add_unit(2, {.id = "1 "});
    GENUNIT[u2].CTRLBUS = EXTNUM{};
    GENUNIT[u2].VSET = 1.01;
    EXPECT_TRUE(messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); }).empty());
    EXPECT_EQ(BUS[at(1)].REGBUS, at(3));
    EXPECT_EQ(BUS[at(1)].CNTRB, (EXTNUM{3, 0}));
    EXPECT_EQ(BUS[at(3)].VSPEC, 1.04);
    EXPECT_EQ(BUS[at(2)].REGBUS, at(2));
    EXPECT_EQ(BUS[at(2)].CNTRB, (EXTNUM{2, 0}));
    EXPECT_EQ(BUS[at(2)].VSPEC, 1.01);
    EXPECT_EQ(GENUNIT[u2].CTRLBUS, (EXTNUM{2, 0}));
  }
}

// The check before every contingency looks each unit's buses up where the
// check before found them first: a number that names another record since
// is found on that record.
TEST_F(GenUnits, VoltageControlFollowsNumbersToOtherRecords) {
  const int b3 = add_bus(3, 0);
  const int b4 = add_bus(4, 0);
  const int u = add_unit(1, {.id = "1 "});
  GENUNIT[u].CTRLBUS = EXTNUM{3, 0};
  GENUNIT[u].VSET = 1.03;
  messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
  ASSERT_EQ(BUS[b1].REGBUS, b3);
  // The unit's bus and its controlled bus now the records of buses 2 and 4.
  std::swap(BUS[b1].NUM, BUS[b2].NUM);
  std::swap(BUS[b3].NUM, BUS[b4].NUM);
  NE2NI_REBUILD();
  BUS[b4].VSPEC = 1.0;
  messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
  EXPECT_EQ(BUS[b2].REGBUS, b4);
  EXPECT_EQ(BUS[b2].CNTRB, (EXTNUM{3, 0}));
  EXPECT_EQ(BUS[b4].VSPEC, 1.03);
  // Its own bus when the controlled number names no bus any more.
  BUS[b4].NUM = EXTNUM{5, 0};
  NE2NI_REBUILD();
  messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
  EXPECT_EQ(BUS[b2].REGBUS, b2);
  EXPECT_EQ(GENUNIT[u].CTRLBUS, (EXTNUM{1, 0}));
}

// Units of a bus that control their own bus by its number and a remote one
// warn, those that all name their own bus do not.
TEST_F(GenUnits, OwnBusNamedOrNotAgainstARemoteOne) {
  add_bus(3, 0);
  const int a = add_unit(1, {.id = "1 "});
  const int b = add_unit(1, {.id = "2 "});
  GENUNIT[a].CTRLBUS = EXTNUM{};
  GENUNIT[a].VSET = GENUNIT[b].VSET = 1.0;
  EXPECT_TRUE(messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); }).empty());
  GENUNIT[b].CTRLBUS = EXTNUM{3, 0};
  EXPECT_EQ(messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); }).size(), 2U);
}

// Putting an operating point back relinks the chains from the units' buses:
// units of buses in any order give the chains of their buses in unit order.
TEST_F(GenUnits, ChainsRelinkedFromTheUnitsBuses) {
  const int order[] = {1, 1, 2, 1, 2, 2, 1};
  for (int k = 0; k < 7; ++k) add_unit(order[k], {.id = std::to_string(k).c_str()});
  GEN[b1].LIST = GEN[b2].LIST = 0;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) GENUNIT[u].NEXT = 0;
  gen_detail::relink_chains_only();
  for (const auto& [bus, number] : {std::pair{b1, 1}, std::pair{b2, 2}}) {
    std::vector<int> chain, expected;
    for (int u = GEN[bus].LIST; u > 0; u = GENUNIT[u].NEXT) chain.push_back(u);
    for (int k = 0; k < 7; ++k) {
      if (order[k] == number) expected.push_back(k + 1);
    }
    EXPECT_EQ(chain, expected) << "bus " << number;
  }
}

TEST_F(GenUnits, DifferentSetVoltagesWarnOncePerInServiceUnit) {
  int u = add_unit(1, {.id = "1 "});
  GENUNIT[u].VSET = 1.02;
  u = add_unit(1, {.id = "2 "});
  GENUNIT[u].VSET = 1.03;
  u = add_unit(1, {.id = "3 ", .stat = false});
  GENUNIT[u].VSET = 1.05;
  const auto lines = messages_of([] { GEN_CHECK_VOLTAGE_CONTROL(); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(Gen): Units with different voltage setting at bus      1",
                                             "Warning(Gen): Units with different voltage setting at bus      1"}));
}

TEST_F(GenUnits, SetPointsFromOutside) {
  add_unit(1, {.id = "1 "});
  add_unit(1, {.id = "2 ", .stat = false});
  GEN_SET_REMOTE_CONTROL(b1, 1.04, EXTNUM{99, 0});
  EXPECT_EQ(BUS[b1].REGBUS, 0);
  EXPECT_EQ(BUS[b1].CNTRB, (EXTNUM{99, 0}));
  EXPECT_EQ(BUS[b1].VSPEC, 1.04);
  EXPECT_EQ(GENUNIT[2].CTRLBUS, (EXTNUM{99, 0}));
  EXPECT_EQ(GENUNIT[2].VSET, 1.04);
  GENUNIT[1].CTRLBUS = EXTNUM{2, 0};
  set_voltage(b2, 0.97);
  set_voltage(b1, 1.01);
  GEN_VSET_FROM_VOLTAGES();
  EXPECT_EQ(GENUNIT[1].VSET, 0.97);
  EXPECT_EQ(GENUNIT[2].VSET, 1.01);  // missing controlled bus: its own bus
}

// ------------------------------------------------------------ split and merge
TEST_F(GenUnits, SplitDividesTheCommittedMinimum) {
  for (const char* id : {"1 ", "2 ", "3 ", "4 "}) add_unit(1, {.id = id, .pgen = 0.25, .minunits = 3});
  const int list[] = {2, 0, 4};
  int st = -1;
  GEN_SPLIT_MOVE_UNITS(EXTNUM{1, 0}, EXTNUM{2, 0}, list, 3, true, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{1, 3}));
  EXPECT_EQ(gen_chain(b2), (std::vector<int>{2, 4}));
  EXPECT_EQ(GENUNIT[2].MINUNITS, 2);  // 3 / 4 * 2 = 1.5 rounds to 2
  EXPECT_EQ(GENUNIT[1].MINUNITS, 1);
  EXPECT_NEAR(GEN[b1].PG, 0.5, 1e-12);
  EXPECT_NEAR(GEN[b2].PG, 0.5, 1e-12);

  const int none[] = {0, -1};
  GEN_SPLIT_MOVE_UNITS(EXTNUM{1, 0}, EXTNUM{2, 0}, none, 2, true, st);
  EXPECT_EQ(GENUNIT[1].MINUNITS, 1);
  EXPECT_EQ(gen_chain(b1), (std::vector<int>{1, 3}));
}

// A bus whose units all leave it (every unit split off, or the whole bus merged
// away) injects nothing afterwards: its output went with the units.
TEST_F(GenUnits, ABusLeftWithoutUnitsInjectsNothing) {
  add_unit(1, {.id = "1 ", .pgen = 0.3, .pmax = 1.0});
  add_unit(1, {.id = "2 ", .pgen = 0.2, .pmax = 1.0});
  GEN_SUM_UNITS(b1);
  ASSERT_NEAR(GEN[b1].PG, 0.5, 1e-12);
  const int list[] = {1, 2};
  int st = -1;
  GEN_SPLIT_MOVE_UNITS(EXTNUM{1, 0}, EXTNUM{2, 0}, list, 2, true, st);
  EXPECT_TRUE(gen_chain(b1).empty());
  EXPECT_EQ(GEN[b1].PG, 0.0);
  EXPECT_NEAR(GEN[b2].PG, 0.5, 1e-12);

  GEN_RECONNECT_BUS(EXTNUM{1, 0}, EXTNUM{2, 0}, false);
  EXPECT_TRUE(gen_chain(b2).empty());
  EXPECT_EQ(GEN[b2].PG, 0.0);
  EXPECT_NEAR(GEN[b1].PG, 0.5, 1e-12);
}

TEST_F(GenUnits, MergeRenamesClashingIds) {
  add_unit(2, {.id = "1 "});
  add_unit(2, {.id = "4 "});
  add_unit(1, {.id = "1 ", .minunits = 1});
  add_unit(1, {.id = "X "});
  auto lines = messages_of([] { GEN_RECONNECT_BUS(EXTNUM{2, 0}, EXTNUM{1, 0}, true); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen):Unit Id 1  changed to  5 at bus:      2"});
  EXPECT_TRUE(GENUNIT[3].ID.view() == "5 ");
  EXPECT_TRUE(GENUNIT[4].ID.view() == "X ");
  EXPECT_EQ(gen_chain(b2), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(gen_chain(b1).empty());
  EXPECT_EQ(GENUNIT[3].MINUNITS, 1);
  EXPECT_EQ(GENUNIT[1].MINUNITS, 0);  // the target's own units keep theirs
  EXPECT_EQ(GEN[b1].PG, 0.0);
}

// The next id counts on from the target's largest numeric id, a negative
// one too: after "-3" and "-1" a clashing "-1" becomes "0".
TEST_F(GenUnits, MergeCountsOnFromANegativeLargestId) {
  add_unit(2, {.id = "-3"});
  add_unit(2, {.id = "-1"});
  add_unit(1, {.id = "-1"});
  auto lines = messages_of([] { GEN_RECONNECT_BUS(EXTNUM{2, 0}, EXTNUM{1, 0}, true); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen):Unit Id -1 changed to  0 at bus:      2"});
  EXPECT_TRUE(GENUNIT[3].ID.view() == "0 ");
}

TEST_F(GenUnits, MergeOfLetterIdsRenamesNothingAndSelfMergeIsRefused) {
  add_unit(2, {.id = "1 "});
  add_unit(2, {.id = "2 "});
  add_unit(1, {.id = "A "});
  add_unit(1, {.id = "B "});
  GEN_RECONNECT_BUS(EXTNUM{2, 0}, EXTNUM{1, 0}, true);
  EXPECT_TRUE(GENUNIT[3].ID.view() == "A ");
  EXPECT_TRUE(GENUNIT[4].ID.view() == "B ");
  GEN_RECONNECT_BUS(EXTNUM{2, 0}, EXTNUM{2, 0}, true);
  EXPECT_TRUE(GENUNIT[1].ID.view() == "1 ");
  EXPECT_EQ(gen_chain(b2).size(), 4u);
}


// A generator bus tied to one far bus by parallel transformers whose
// impedance its units already carry: all but the first are marked.
class StepUp : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_case();
    gen_bus = add_bus(1, 2);
    far_bus = add_bus(2, 0);
    int st = 0;
    BRANCH_ALLOC(10, st);
    BRANCH_COUNT = 0;
    NET_ALLOC(st, 20);
    NET_POINT_ALLOC(st, BUS.capacity());
  }
  void add_branch(int kind, const char* ckt) {
    const int k = ++BRANCH_COUNT;
    BRANCH[k] = BRANCH_REC{};
    BRANCH[k].FROMBUS = EXTNUM{1, 0};
    BRANCH[k].TOBUS = EXTNUM{2, 0};
    BRANCH[k].KIND = kind;
    BRANCH[k].CKT = id2(ckt);
    NET_ADD_BRANCH(k, gen_bus, far_bus, next_entry);
  }
  std::vector<bool> marks() {
    std::vector<bool> out;
    for (int k = 1; k <= BRANCH_COUNT; ++k) out.push_back(IS_TRUE(BRANCH[k].MARK));
    return out;
  }
  int gen_bus = 0, far_bus = 0, next_entry = 1;
};

TEST_F(StepUp, ParallelTransformersMarkedExceptTheFirst) {
  for (const char* id : {"1 ", "2 "}) {
    const int u = add_unit(1, {.id = id});
    GENUNIT[u].XT = 0.1;
  }
  for (const char* ckt : {"1 ", "2 ", "3 "}) add_branch(BRANCH_KIND_FIXED_TAP, ckt);
  GEN_MARK_PARALLEL_STEPUPS_ALL();
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, true}));
}

TEST_F(StepUp, ALineAmongThemMarksNothing) {
  const int u = add_unit(1, {.id = "1 "});
  GENUNIT[u].XT = 0.1;
  add_branch(BRANCH_KIND_FIXED_TAP, "1 ");
  add_branch(BRANCH_KIND_LINE, "2 ");
  add_branch(BRANCH_KIND_FIXED_TAP, "3 ");
  GEN_MARK_PARALLEL_STEPUP(EXTNUM{1, 0});
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));
}

TEST_F(StepUp, UnitsWithoutStepUpImpedanceMarkNothing) {
  add_unit(1, {.id = "1 "});
  add_branch(BRANCH_KIND_FIXED_TAP, "1 ");
  add_branch(BRANCH_KIND_FIXED_TAP, "2 ");
  GEN_MARK_PARALLEL_STEPUP(EXTNUM{1, 0});
  EXPECT_EQ(marks(), (std::vector<bool>{false, false}));
}

TEST_F(StepUp, SplitGivesTheNewBusACopyOfTheSingleStepUp) {
  add_bus(3, 2);
  for (const char* id : {"1 ", "2 "}) {
    const int u = add_unit(1, {.id = id});
    GENUNIT[u].XT = 0.1;
  }
  add_branch(BRANCH_KIND_FIXED_TAP, "7 ");
  const int list[] = {2};
  int st = -1;
  GEN_SPLIT_MOVE_UNITS(EXTNUM{1, 0}, EXTNUM{3, 0}, list, 1, false, st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(BRANCH_COUNT, 2);
  EXPECT_EQ(BRANCH[2].FROMBUS, (EXTNUM{3, 0}));
  EXPECT_EQ(BRANCH[2].TOBUS, (EXTNUM{2, 0}));
  EXPECT_TRUE(BRANCH[2].CKT.view() == "7 ");
}

}  // namespace
}  // namespace kelvora
