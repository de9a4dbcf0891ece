// Load tables and load units: growth that keeps records and backups, chains,
// lookups, deletion, merge with id renaming, bus load changes through the
// units, island scaling, model changes at a voltage, operating-point slots
// and continuation increments. Expected values are hand calculations.

#include "files/case_edit/case_edit.h"
#include "gen_test_support.h"

namespace kelvora {
namespace {

using namespace gentest;

// Ids come out in chain order, not table order, so a comparison with a literal list checks the
// links as well as the names. Ids are two characters wide, hence the trailing blank in the
// expected strings.
std::vector<std::string> ids_of(int i) {
  std::vector<std::string> out;
  for (int u : load_chain(i)) out.push_back(LOADUNIT[u].ID.str());
  return out;
}

TEST(LoadTables, AllocationAndGrowth) {
  int st = -1;
  LOAD_ALLOC(0, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(LOAD.capacity(), 0);
  // One call sizes the load, slot and backup tables together. They are indexed by the same bus
  // position, so their capacities have to stay equal.
  LOAD_GROW(0, 40, st);
  ASSERT_EQ(LOAD.capacity(), 40);
  EXPECT_EQ(LOADST.capacity(), 40);
  EXPECT_EQ(LOADBK.capacity(), 40);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(LOAD[i].PC, 0.0);
    EXPECT_EQ(LOAD[i].KPC, 0.0);
    EXPECT_EQ(LOAD[i].LIST, 0);
  }
  // One marker goes into each of the three tables, two of them inside inner arrays, so a growth
  // that forgot a table or copied a record partly would show up below.
  LOAD[3].PC = 1.5;
  LOADST[3].QC[2] = 0.25;
  LOADBK[3].FZP = {0.5, 0.6};
  LOAD_GROW(40, 80, st);
  EXPECT_EQ(LOAD[3].PC, 1.5);
  EXPECT_EQ(LOADST[3].QC[2], 0.25);
  EXPECT_EQ(LOADBK[3].FZP[1], 0.6);
  EXPECT_EQ(LOAD[80].PC, 0.0);
}

TEST(LoadTables, UnitTableGrowsBeforeItIsFullAndKeepsTheBackup) {
  // The unit table starts with three records. The third unit would still fit, yet adding it takes
  // the capacity from 3 to 3 + 40 = 43: growth comes before the last record is used.
  reset_case(10, 3);
  add_bus(1, 0);
  add_load(1, {.id = "1 ", .pl = 0.1});
  add_load(1, {.id = "2 ", .pl = 0.2});
  int st = 0;
  // The backup holds two units and a bus total of 0.1 + 0.2. Growth replaces the live table
  // afterwards and must not touch this copy.
  LOADUNIT_SAVE_TO_T(st);
  LOAD_SAVE_TO_T(LOAD.capacity(), st);
  add_load(1, {.id = "3 ", .pl = 0.3});
  EXPECT_EQ(LOADUNIT_CAPACITY, 43);
  EXPECT_EQ(LOADUNIT.capacity(), 43);
  EXPECT_EQ(LOADUNIT[1].PL, 0.1);
  EXPECT_EQ(LOADUNIT[3].PL, 0.3);
  // Records added by growth carry defaults that are not all zero: a blank id, but owner 1.
  EXPECT_TRUE(LOADUNIT[43].ID.blank());
  EXPECT_EQ(LOADUNIT[43].OWNER, 1);
  // The backup taken before the growth is intact and restores the case.
  ASSERT_TRUE(LOADUNITT.allocated());
  EXPECT_EQ(LOADUNITT.capacity(), 3);
  add_bus(2, 0);
  LOAD_RESTORE_FROM_T(st);
  LOADUNIT_RESTORE_FROM_T(st);
  EXPECT_EQ(LOADUNIT_COUNT, 2);
  EXPECT_NEAR(LOAD[1].PC, 0.3, 1e-12);
  // Restoring uses the backup up: both backup tables are released, so a second restore would need
  // a new save.
  EXPECT_FALSE(LOADUNITT.allocated());
  EXPECT_FALSE(LOADT.allocated());
}

TEST(LoadTables, RestoreAfterASmallerReallocationBringsEveryRecordBack) {
  reset_case(10, 10);
  add_bus(1, 0);
  for (int k = 0; k < 6; ++k) add_load(1, {.id = "1 ", .pl = 0.1});
  // Position 7 lies beyond the only bus in use and beyond the capacity of 2 set below. The pair
  // can come back only if the whole table was saved, not just the records of existing buses.
  LOADBK[7].FZQ = {0.3, 0.4};
  int st = 0;
  LOAD_SAVE_TO_T(LOAD.capacity(), st);
  LOADUNIT_SAVE_TO_T(st);
  LOAD_ALLOC(2, st);
  LOADUNIT_ALLOC(2, st);
  // The count is cleared by hand so that the 6 expected below has to come from the backup.
  LOADUNIT_COUNT = 0;
  LOAD_RESTORE_FROM_T(st);
  EXPECT_EQ(st, 0);
  LOADUNIT_RESTORE_FROM_T(st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(LOADBK.capacity(), 10);
  EXPECT_EQ(LOADBK[7].FZQ[1], 0.4);
  EXPECT_EQ(LOADUNIT_COUNT, 6);
  EXPECT_NEAR(LOAD[1].PC, 0.6, 1e-12);
  EXPECT_EQ(load_chain(1).size(), 6u);
}

TEST(LoadTables, SaveWithoutTablesThenRestoreReleases) {
  int st = 0;
  LOAD_FREE(st);
  LOADUNIT_FREE(st);
  // With no tables allocated there is nothing to copy, and that empty state is what gets saved.
  // The restore then brings it back by releasing the tables that reset_case has made in between.
  LOAD_SAVE_TO_T(10, st);
  LOADUNIT_SAVE_TO_T(st);
  reset_case();
  add_bus(1, 0);
  LOAD_RESTORE_FROM_T(st);
  LOADUNIT_RESTORE_FROM_T(st);
  EXPECT_FALSE(LOAD.allocated());
  EXPECT_FALSE(LOADBK.allocated());
  EXPECT_FALSE(LOADUNIT.allocated());
  EXPECT_EQ(LOADUNIT_COUNT, 0);
}

TEST(LoadTables, MovingABusRecord) {
  reset_case();
  add_bus(1, 0);
  add_bus(2, 0);
  add_load(2, {.pl = 0.7});
  LOADST[2].PC[6] = 3.0;
  LOADBK[1].FIP = {0.1, 0.2};
  // The destination comes first and the source second. The chain head LIST travels with the load
  // record, so position 1 now leads to unit 1, and the operating-point slots move too.
  LOAD_MOVE_BUS_RECORD(1, 2);
  EXPECT_EQ(LOAD[1].PC, 0.7);
  EXPECT_EQ(LOAD[1].LIST, 1);
  EXPECT_EQ(LOADST[1].PC[6], 3.0);
  EXPECT_EQ(LOADBK[1].FIP[1], 0.2);  // the backup pairs stay with their position
}

// Two empty buses and room for twenty units, so these tests do not run into table growth.
class LoadUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_case(10, 20);
    b1 = add_bus(1, 0);
    b2 = add_bus(2, 0);
  }
  int b1 = 0, b2 = 0;
};

TEST_F(LoadUnits, ChainsLookupsAndDuplicateIds) {
  add_load(1, {.id = "1 ", .pl = 0.1});
  add_load(2, {.id = "1 ", .pl = 0.5});
  add_load(1, {.id = "2 ", .pl = 0.2});
  // The duplicate check looks at the staged record, so it has to run before the add. It only
  // warns: the add that follows still accepts the second "1 " on bus 1.
  LOADUNIT_TEMP = LOADUNIT_REC{};
  LOADUNIT_TEMP.BUS = EXTNUM{1, 0};
  LOADUNIT_TEMP.ID = id2("1 ");
  LOADUNIT_TEMP.PL = 0.3;
  LOADUNIT_TEMP.STATUS = L_TRUE;
  const auto lines = messages_of([] { LOAD_CHECK_DUP_IDS(); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Load): Loads at Bus      1    with the same Id"});
  int st = 0;
  LOADUNIT_ADD_FROM_TEMP(st);
  EXPECT_EQ(ids_of(b1), (std::vector<std::string>{"1 ", "2 ", "1 "}));
  // The new unit is linked at the end of the chain, so a lookup by a duplicated id returns the
  // earlier one, unit 1 and not unit 4.
  EXPECT_EQ(LOADUNIT_FIND(EXTNUM{1, 0}, id2("1 ")), 1);
  EXPECT_EQ(LOADUNIT_FIND(EXTNUM{9, 0}, id2("1 ")), 0);
  // The three results are 1 for a blank id, 2 for an id already present at the bus and 0 for an id
  // that is free there.
  EXPECT_EQ(LOADUNIT_ID_STATUS(EXTNUM{2, 0}, id2("  ")), 1);
  EXPECT_EQ(LOADUNIT_ID_STATUS(EXTNUM{2, 0}, id2("1 ")), 2);
  EXPECT_EQ(LOADUNIT_ID_STATUS(EXTNUM{2, 0}, id2("2 ")), 0);
  EXPECT_NEAR(LOAD[b1].PC, 0.6, 1e-12);
  EXTNUM bus;
  FText<2> id;
  LOADUNIT_GET_KEY(2, bus, id);
  EXPECT_EQ(bus, (EXTNUM{2, 0}));
}

TEST_F(LoadUnits, DeleteMiddleUnitCompactsAndReTotals) {
  add_load(1, {.id = "1 ", .pl = 0.1});
  add_load(1, {.id = "2 ", .pl = 0.2});
  add_load(2, {.id = "1 ", .pl = 0.5});
  add_load(1, {.id = "3 ", .pl = 0.3});
  int st = -1;
  // Deletion closes the gap in the table, which renumbers units of other buses too. Removing unit
  // 2 moves the unit of bus 2 from 3 to 2 and unit "3 " from 4 to 3, so the chain of bus 1 becomes
  // 1, 3. A unit index kept across a delete can point to another unit.
  LOADUNIT_DELETE(b1, id2("2 "), st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(LOADUNIT_COUNT, 3);
  EXPECT_EQ(ids_of(b1), (std::vector<std::string>{"1 ", "3 "}));
  EXPECT_EQ(load_chain(b1), (std::vector<int>{1, 3}));
  EXPECT_EQ(LOADUNIT[2].BUS, (EXTNUM{2, 0}));
  EXPECT_NEAR(LOAD[b1].PC, 0.4, 1e-12);
}

TEST_F(LoadUnits, MergeRenamesClashingIds) {
  add_load(2, {.id = "1 ", .pl = 0.1});
  add_load(2, {.id = "2 ", .pl = 0.1});
  add_load(2, {.id = "A ", .pl = 0.1});
  add_load(1, {.id = "1 ", .pl = 0.2});
  add_load(1, {.id = "B ", .pl = 0.2});
  const auto lines = messages_of([] { LOADUNIT_FIX_IDS(EXTNUM{2, 0}, EXTNUM{1, 0}, true); });
  // The largest numeric id at the target is 2, with "A " ignored, so the clashing "1 " becomes 3,
  // while "B " clashes with nothing and keeps its name. The message shows the new id
  // right-aligned, although it is stored left-aligned as "3 ".
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen):Unit Id 1  changed to  3 at bus:      2"});
  EXPECT_EQ(ids_of(b2), (std::vector<std::string>{"1 ", "2 ", "A ", "3 ", "B "}));
  EXPECT_TRUE(load_chain(b1).empty());
  EXPECT_NEAR(LOAD[b2].PC, 0.7, 1e-12);
  EXPECT_EQ(LOAD[b1].PC, 0.0);
}

// The next id counts on from the target's largest numeric id, a negative
// one too: after "-2" a clashing "-2" becomes "-1".
TEST_F(LoadUnits, MergeCountsOnFromANegativeLargestId) {
  add_load(2, {.id = "-2", .pl = 0.1});
  add_load(1, {.id = "-2", .pl = 0.2});
  const auto lines = messages_of([] { LOADUNIT_FIX_IDS(EXTNUM{2, 0}, EXTNUM{1, 0}, true); });
  EXPECT_EQ(lines, std::vector<std::string>{"Warning(Gen):Unit Id -2 changed to -1 at bus:      2"});
  EXPECT_EQ(ids_of(b2), (std::vector<std::string>{"-2", "-1"}));
}

TEST_F(LoadUnits, RenumberMoveDetachAndRelink) {
  add_load(1, {.id = "1 ", .pl = 0.1});
  add_load(1, {.id = "2 ", .pl = 0.2});
  LOAD_RENUMBER_BUS(EXTNUM{7, 0}, EXTNUM{8, 0});
  EXPECT_EQ(load_chain(b1), (std::vector<int>{1, 2}));
  // A zero entry selects no unit and is passed over, so only unit 2 moves.
  const int list[] = {0, 2};
  LOADUNIT_MOVE_TO_BUS(EXTNUM{1, 0}, EXTNUM{2, 0}, list, 2);
  EXPECT_EQ(load_chain(b1), std::vector<int>{1});
  EXPECT_EQ(load_chain(b2), std::vector<int>{2});
  EXPECT_NEAR(LOAD[b1].PC, 0.1, 1e-12);
  EXPECT_NEAR(LOAD[b2].PC, 0.2, 1e-12);
  LOADUNIT[1].BUS = EXTNUM{55, 0};  // names no bus
  // Chains are rebuilt from the bus key stored in each unit. Unit 1 now names an unknown bus and
  // therefore ends up in no chain.
  LOADUNIT_RELINK_ALL();
  EXPECT_TRUE(load_chain(b1).empty());
  LOADUNIT_DETACH_BUS(EXTNUM{2, 0});
  EXPECT_EQ(LOAD[b2].LIST, 0);
  int st = 0;
  // Compaction drops both units, the one whose bus does not exist and the one just detached, which
  // leaves the table empty.
  LOADUNIT_COMPACT(st);
  EXPECT_EQ(LOADUNIT_COUNT, 0);
}

// Moving every unit of a bus away leaves the bus with no load of its own.
TEST_F(LoadUnits, ABusLeftWithoutUnitsHasNoLoad) {
  add_load(1, {.id = "1 ", .pl = 0.1});
  add_load(1, {.id = "2 ", .pl = 0.2});
  const int list[] = {1, 2};
  LOADUNIT_MOVE_TO_BUS(EXTNUM{1, 0}, EXTNUM{2, 0}, list, 2);
  EXPECT_TRUE(load_chain(b1).empty());
  EXPECT_EQ(LOAD[b1].PC, 0.0);
  EXPECT_NEAR(LOAD[b2].PC, 0.3, 1e-12);
}

TEST_F(LoadUnits, EditApplyAndDefaultUnit) {
  int st = 0;
  LOADUNIT_ADD_DEFAULT(EXTNUM{1, 0}, st);
  ASSERT_EQ(LOADUNIT_COUNT, 1);
  EXPECT_TRUE(LOADUNIT[1].ID == std::string_view("1 "));
  EXPECT_EQ(LOADUNIT[1].AREA, 1);
  EXPECT_EQ(LOADUNIT[1].STATUS, L_TRUE);
  // The staged record starts as a copy of the unit because the edit writes back more than the
  // changed fields. The bus key is the exception: the unit stays on its bus.
  LOADUNIT_TEMP = LOADUNIT[1];
  LOADUNIT_TEMP.PL = 0.8;
  LOADUNIT_TEMP.FZP = 1.0;
  LOADUNIT_TEMP.BUS = EXTNUM{2, 0};  // not applied
  LOADUNIT_EDIT_APPLY(EXTNUM{1, 0}, id2("1 "));
  EXPECT_EQ(LOADUNIT[1].BUS, (EXTNUM{1, 0}));
  EXPECT_NEAR(LOAD[b1].PC, 0.8, 1e-12);
  EXPECT_NEAR(LOAD[b1].FZP, 1.0, 1e-12);
  LOADUNIT_TEMP.PL = 250.0;
  LOADUNIT_TEMP.QL = -50.0;
  // Conversion divides by a base of 100, so 250 becomes 2.5 and -50 becomes -0.5. It works on the
  // staged record in place, so running it twice would scale twice.
  LOADUNIT_TEMP_TO_PU();
  EXPECT_NEAR(LOADUNIT_TEMP.PL, 2.5, 1e-12);
  EXPECT_NEAR(LOADUNIT_TEMP.QL, -0.5, 1e-12);
}

// ------------------------------------------------------------ bus load changes
TEST_F(LoadUnits, SettingABusLoadRescalesItsUnits) {
  struct Case {
    const char* what;
    std::vector<LoadSpec> units;
    double x;
    std::vector<double> pl;
    std::vector<bool> stat;
  } cases[] = {
      {"shares kept", {{.id = "1 ", .pl = 1.0}, {.id = "2 ", .pl = 3.0}}, 2.0, {0.5, 1.5}, {true, true}},
      {"zero units spread evenly, all put in service",
       {{.id = "1 ", .pl = 0.0, .stat = false}, {.id = "2 ", .pl = 0.0, .stat = false}}, 2.0, {1.0, 1.0},
       {true, true}},
      {"only in-service units take the load",
       {{.id = "1 ", .pl = 0.0}, {.id = "2 ", .pl = 0.0, .stat = false}}, 2.0, {2.0, 0.0}, {true, false}},
      {"out-of-service units keep their value", {{.id = "1 ", .pl = 1.0}, {.id = "2 ", .pl = 4.0, .stat = false}},
       3.0, {3.0, 4.0}, {true, false}},
  };
  for (const Case& c : cases) {
    reset_case(10, 20);
    const int b = add_bus(1, 0);
    for (const LoadSpec& s : c.units) add_load(1, s);
    // Units in service are scaled by the ratio of the new load to their sum: 2 / (1 + 3) = 0.5
    // gives 0.5 and 1.5. A zero sum has no ratio, so the load is split evenly, 2 / 2 = 1 each.
    // Units out of service neither count nor change, unlike in LOAD_SPREAD_TO_UNITS_ALL, which
    // scales them as well.
    LOAD_SET_BUS_P(b, c.x);
    for (std::size_t k = 0; k < c.pl.size(); ++k) {
      EXPECT_NEAR(LOADUNIT[static_cast<int>(k) + 1].PL, c.pl[k], 1e-12) << c.what;
      EXPECT_EQ(IS_TRUE(LOADUNIT[static_cast<int>(k) + 1].STATUS), c.stat[k]) << c.what;
    }
    EXPECT_NEAR(LOAD[b].PC, c.x, 1e-12) << c.what;
  }
  reset_case(10, 20);
  const int bare = add_bus(1, 0);
  // A bus load lives in its units, so without a unit the request has nowhere to go and the total
  // stays zero.
  LOAD_SET_BUS_P(bare, 2.0);
  EXPECT_EQ(LOAD[bare].PC, 0.0);
  int st = 0;
  LOADUNIT_SWITCH_OFF(bare, id2("1 "), st);
  EXPECT_EQ(st, LOAD_STATUS_NO_UNITS);
}

TEST_F(LoadUnits, SwitchingByIdActsOnEveryMatchingUnit) {
  add_load(1, {.id = "1 ", .pl = 0.1});
  add_load(1, {.id = "1 ", .pl = 0.2});
  add_load(1, {.id = "2 ", .pl = 0.4});
  int st = -1;
  LOADUNIT_SWITCH_OFF(b1, id2("1 "), st);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(LOAD[b1].PC, 0.4, 1e-12);
  // A blank id matches all units of the bus.
  LOADUNIT_SWITCH_OFF(b1, id2("  "), st);
  EXPECT_EQ(LOAD[b1].PC, 0.0);
  LOADUNIT_SWITCH_ON(b1, id2("2 "), st);
  EXPECT_NEAR(LOAD[b1].PC, 0.4, 1e-12);
}

TEST_F(LoadUnits, ScalingAnIsland) {
  const int b3 = add_bus(3, 0);
  const int far = add_bus(4, 0);
  add_load(1, {.pl = 1.0, .ql = 0.5});
  add_load(2, {.pl = 3.0, .ql = 1.0});
  add_load(3, {.pl = -0.5});
  add_load(4, {.pl = 2.0});
  for (int i : {b1, b2, b3}) BUS[i].ISLAND = 3;
  BUS[far].ISLAND = 6;
  LOAD_EVAL_ALL_BUSES();
  // The ratio comes from the positive loads of the island: (1 + 3 + 0.4) / (1 + 3) = 1.1. The
  // negative load at bus 3 is left out of both the sum and the scaling, and Q follows with the
  // same ratio, 0.5 to 0.55.
  LOAD_SCALE_ISLAND(b1, 0.4);
  EXPECT_NEAR(LOAD[b1].PCV, 1.1, 1e-12);
  EXPECT_NEAR(LOAD[b2].PCV, 3.3, 1e-12);
  EXPECT_NEAR(LOAD[b1].QCV, 0.55, 1e-12);
  EXPECT_NEAR(LOAD[b3].PCV, -0.5, 1e-12);
  EXPECT_NEAR(LOAD[far].PCV, 2.0, 1e-12);
  // The argument is a bus of the island, not the island number, which is 3 here. The sum does
  // include the negative load: 1.1 + 3.3 - 0.5 = 3.9.
  EXPECT_NEAR(LOAD_SUM_P_OF_ISLAND(1), 3.9, 1e-12);
}

TEST_F(LoadUnits, ModelChangeKeepsTheDrawAtTheGivenVoltage) {
  add_load(1, {.pl = 1.0, .ql = 0.5});
  // The model is given in percent, current then impedance, first for P and then for Q. The unit
  // drew 1.0 as constant power, and at 0.9 constant impedance draws base * 0.81, so the base
  // becomes 1 / 0.81.
  LOADUNIT_SET_MODEL(0, 100, 0, 100, 0.9, LOADUNIT[1]);
  EXPECT_NEAR(LOADUNIT[1].PL, 1.0 / 0.81, 1e-12);
  EXPECT_EQ(LOADUNIT[1].FZP, 1.0);
  const double v = 0.9;
  EXPECT_NEAR(LOADUNIT[1].PL * (1 + (v * v - 1)), 1.0, 1e-12);
  // A whole bus, then back to constant power at 1.0 pu: the bases do not change at V = 1.
  add_load(1, {.id = "2 ", .pl = 2.0, .fip = 0.5});
  LOAD_SET_BUS_MODEL(b1, 30, 20, 0, 0, 1.0);
  EXPECT_NEAR(LOADUNIT[2].PL, 2.0, 1e-12);
  EXPECT_NEAR(LOADUNIT[2].FIP, 0.3, 1e-12);
  EXPECT_NEAR(LOAD[b1].PC, 1.0 / 0.81 + 2.0, 1e-12);
  // Zero voltage with an all-impedance model draws nothing: the unit is left as it was.
  LOADUNIT_SET_MODEL(0, 100, 0, 100, 0.0, LOADUNIT[2]);
  EXPECT_NEAR(LOADUNIT[2].PL, 2.0, 1e-12);
  EXPECT_NEAR(LOADUNIT[2].FIP, 0.3, 1e-12);
}

// ------------------------------------------------------------ slots
TEST_F(LoadUnits, SlotsRestoreValuesOnly) {
  add_load(1, {.id = "1 ", .pl = 1.0, .ql = 0.2});
  add_load(1, {.id = "2 ", .pl = 0.5});
  LOAD[b1].KPC = 0.1;
  LOAD_STATE_SAVE(3);
  int st = 0;
  // Status, bus total and increment are each disturbed after the save, so the restore has to bring
  // back all three.
  LOADUNIT_SWITCH_OFF(b1, id2("1 "), st);
  LOAD[b1].PC = 2.0;
  LOAD[b1].KPC = 0.0;
  LOAD_STATE_RESTORE(3);
  EXPECT_EQ(LOADUNIT[1].STATUS, L_TRUE);
  EXPECT_EQ(LOADUNIT[1].PL, 1.0);
  EXPECT_NEAR(LOAD[b1].PC, 1.5, 1e-12);
  EXPECT_EQ(LOAD[b1].KPC, 0.1);
  // Twice in a row is the same as once.
  LOAD_STATE_SAVE(3);
  LOAD_STATE_SAVE(3);
  // A slot survives being restored, unlike the backup tables, so it can be read again.
  LOAD_STATE_RESTORE(3);
  LOAD_STATE_RESTORE(3);
  EXPECT_NEAR(LOAD[b1].PC, 1.5, 1e-12);
  // A unit added after the save keeps what it was added with.
  add_load(1, {.id = "3 ", .pl = 0.25});
  LOAD_STATE_RESTORE(3);
  EXPECT_EQ(LOADUNIT[3].PL, 0.25);
  EXPECT_EQ(LOADUNIT[3].STATUS, L_TRUE);
}

// ------------------------------------------------------------ continuation increments
TEST_F(LoadUnits, IncrementsAndSteps) {
  add_load(1, {.pl = 2.0, .ql = 1.0});
  const int b3 = add_bus(3, 0);
  LOAD_SET_INCREMENT(b1, 10, 5);
  EXPECT_NEAR(LOAD[b1].KPC, 0.2, 1e-12);
  EXPECT_NEAR(LOAD[b1].KQC, 0.05, 1e-12);
  add_load(3, {.pl = 0.0, .ql = 1.0});
  LOAD_SET_INCREMENT(b3, 10, 5);
  // With no MW load both increments are zero, even though 5 percent of the 1.0 of Q would give
  // 0.05.
  EXPECT_EQ(LOAD[b3].KPC, 0.0);
  EXPECT_EQ(LOAD[b3].KQC, 0.0);
  BUS[b1].ISLAND = 3;
  BUS[b3].ISLAND = 3;
  EXPECT_NEAR(LOAD_ISLAND_KPC_SUM(3), 0.2, 1e-12);
  LOAD_CLEAR_INCREMENTS();
  EXPECT_EQ(LOAD[b1].KPC, 0.0);
}

TEST_F(LoadUnits, StepRaisesTheDrawnLoadByExactlyTheIncrement) {
  struct Case {
    const char* what;
    // The increment is a rise in drawn load, kpc * step = 0.1, while pc_rise is the matching rise
    // in the base value. Constant impedance at 0.9 draws 0.81 of its base, so the base must rise
    // by 0.1 / 0.81.
    double fzp, v, kpc, step, pc_rise;
  } cases[] = {
      {"constant power", 0.0, 0.93, 0.2, 0.5, 0.1},
      {"constant impedance at 0.9", 1.0, 0.9, 0.2, 0.5, 0.1 / 0.81},
  };
  for (const Case& c : cases) {
    reset_case();
    const int b = add_bus(1, 0, c.v);
    add_load(1, {.pl = 1.0, .fzp = c.fzp});
    LOAD[b].KPC = c.kpc;
    const double drawn = LOAD[b].PCV;
    LOAD_APPLY_CPF_STEP(c.step);
    EXPECT_NEAR(LOAD[b].PC, 1.0 + c.pc_rise, 1e-12) << c.what;
    EXPECT_NEAR(LOAD[b].PCV - drawn, c.kpc * c.step, 1e-12) << c.what;
  }
  reset_case();
  const int b = add_bus(1, 0);
  add_load(1, {.pl = 0.3});
  // A falling load may cross zero within a step and is not clamped: 0.3 - 0.5 = -0.2. Its
  // increment is then cleared, so the second step changes nothing.
  LOAD[b].KPC = -0.5;
  LOAD_APPLY_CPF_STEP(1.0);
  EXPECT_NEAR(LOAD[b].PC, -0.2, 1e-12);
  EXPECT_EQ(LOAD[b].KPC, 0.0);
  LOAD_APPLY_CPF_STEP(1.0);
  EXPECT_NEAR(LOAD[b].PC, -0.2, 1e-12);
}

TEST_F(LoadUnits, LoadDecreaseAgainstTheFirstOperatingPoint) {
  add_load(1, {.pl = 1.0, .fzp = 1.0});
  // The first slot supplies the reference voltages, here 1.0 at both buses. The base value never
  // changes in this test; the drop comes from voltage alone, as constant impedance at 0.95 draws
  // 0.9025 against 1.0.
  BUSST[b1].SLOT[0].UM = 1.0;
  BUSST[b2].SLOT[0].UM = 1.0;
  set_voltage(b1, 1.0);
  EXPECT_EQ(LOAD_BELOW_BASE_CASE(0.0), L_FALSE);
  set_voltage(b1, 0.95);
  EXPECT_EQ(LOAD_BELOW_BASE_CASE(0.0), L_TRUE);
}

}  // namespace
}  // namespace kelvora
