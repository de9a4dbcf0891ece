// Branch table storage, lookups, labels, validation and the edits that
// change its membership.

#include <gtest/gtest.h>

#include "branch_fixture.h"

namespace kelvora {
namespace {

using branch_test::add_line;
using branch_test::BusSpec;
using branch_test::commit;
using branch_test::count_containing;
using branch_test::lines_of;
using branch_test::make_network;
using branch_test::N;
using branch_test::stage;

// Each test starts from a new network of eight buses and no branches. Buses 1, 2 and 3 sit at
// table positions 1, 2 and 3, so lookups by position can use the same figures. Numbers such as 55,
// 77, 98 and 99 are not in the table and serve as missing buses.
class BranchTable : public ::testing::Test {
 protected:
  void SetUp() override { make_network(branch_test::plain_buses({1, 2, 3, 5, 7, 10, 20, 30})); }
};

// ------------------------------------------------------------ storage

TEST_F(BranchTable, FreshRecordsHoldTheDefaults) {
  int st = 0;
  // A request for zero records succeeds and leaves no storage, yet the work record BRANCH_TEMP
  // still receives its defaults.
  BRANCH_ALLOC(0, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(BRANCH.capacity(), 0);
  EXPECT_TRUE(BRANCH_TEMP.CKT.str() == "0 ");
  BRANCH_ALLOC(5, st);
  const BRANCH_REC& r = BRANCH[5];
  EXPECT_TRUE(r.CKT.str() == "0 ");
  EXPECT_EQ(r.NORMAL, 0.0);
  EXPECT_TRUE(IS_TRUE(r.MONITOR));
  EXPECT_EQ(r.CTLSIGN, 1.0);
  EXPECT_EQ(r.RAWCODE, 1);
  EXPECT_EQ(r.TAP, 0.0);
}

// The table starts with room for 21 records. The 20th append leaves one slot free and does not
// grow it; the 21st makes the count equal to the capacity, which adds 40, so 21 + 40 = 61. The
// companion arrays share the branch index and have to grow in step with BRANCH.
TEST_F(BranchTable, AppendThatFillsTheTableGrowsEveryCompanionByForty) {
  for (int k = 0; k < 19; ++k) add_line(1, 2, 0.01, 0.1, "1 ");
  // Values planted at index 7 of three companions show that growth carries old contents over and
  // does not merely allocate larger arrays.
  BRANCHST[7].MWFLOW[2] = 12.5;
  BRANCHD[7].G_[1] = 3.5;
  BRANCHF[7].PFROM = -1.25;
  ASSERT_EQ(BRANCH_COUNT, 19);
  add_line(1, 3, 0.01, 0.1);
  EXPECT_EQ(BRANCH_COUNT, 20);
  EXPECT_EQ(BRANCH_CAPACITY, 21);
  add_line(2, 3, 0.01, 0.1);
  EXPECT_EQ(BRANCH_COUNT, 21);
  EXPECT_EQ(BRANCH_CAPACITY, 61);
  EXPECT_EQ(BRANCH.capacity(), 61);
  EXPECT_EQ(BRANCHST.capacity(), 61);
  EXPECT_EQ(BRANCHD.capacity(), 61);
  EXPECT_EQ(BRANCHF.capacity(), 61);
  // NET needs two entries per branch, one for each end, hence at least 122 for 61 branches.
  EXPECT_GE(NET.capacity(), 2 * 61);
  EXPECT_EQ(BRANCHST[7].MWFLOW[2], 12.5);
  EXPECT_EQ(BRANCHD[7].G_[1], 3.5);
  EXPECT_EQ(BRANCHF[7].PFROM, -1.25);
  EXPECT_TRUE(BRANCH[21].TOBUS == N(3));
  EXPECT_TRUE(BRANCH_TEMP.CKT.str() == "0 ");  // growth resets the work record
}

// A growth that failed leaves the table full: the count took its increment,
// the capacity stayed. Each of the three appends then grows the table before
// it stores, instead of writing the record one past the table's end.
TEST_F(BranchTable, AppendToATableLeftFullGrowsItFirst) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below capture nothing and hand back their status
    // through the reference.
    void (*append)(int& status);
  };
  const Case cases[] = {
      {"staged record",
       [](int& st) {
         stage(N(3), N(5), 0.01, 0.1);
         BRANCH_TO_INTERNAL(0);
         BRANCH_APPEND_CURRENT(st);
       }},
      {"branch from data",
       [](int& st) { BRANCH_ADD_FROM_DATA(N(3), N(5), 0.0, -10.0, 1, 0, 1, 1, 1, st); }},
      {"copy with new ends", [](int& st) { BRANCH_APPEND_COPY(1, N(3), N(5), FText<2>("2 "), st); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_network(branch_test::plain_buses({1, 2, 3, 5, 7, 10, 20, 30}));
    // Twenty lines leave the count at 20 in a table of 21, one short of the append that would grow
    // it.
    for (int k = 0; k < 20; ++k) add_line(1, 2, 0.01, 0.1, "1 ");
    ASSERT_EQ(BRANCH_CAPACITY, 21);
    ASSERT_EQ(BRANCH.capacity(), 21);
    // The 21st record stored, its growth failed.
    BRANCH[21] = BRANCH[1];
    // Setting the count by hand bypasses the growth a normal append would do at this point, so
    // count and capacity are both 21.
    BRANCH_COUNT = 21;
    // Starts away from 0, so the check after the call proves that the append wrote its status.
    int st = -1;
    c.append(st);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(BRANCH_COUNT, 22);
    // Strictly greater: a free slot has to remain after the 22nd record is stored.
    EXPECT_GT(BRANCH_CAPACITY, 22);
    EXPECT_GE(BRANCH.capacity(), BRANCH_CAPACITY);
    EXPECT_GE(BRANCHST.capacity(), BRANCH_CAPACITY);
    EXPECT_GE(BRANCHD.capacity(), BRANCH_CAPACITY);
    EXPECT_GE(BRANCHF.capacity(), BRANCH_CAPACITY);
    EXPECT_GE(NET.capacity(), 2 * BRANCH_CAPACITY);
    EXPECT_TRUE(BRANCH[22].FROMBUS == N(3));
    EXPECT_TRUE(BRANCH[22].TOBUS == N(5));
    // Record 21 was copied from record 1, which ends at bus 2. Finding it unchanged shows that
    // growth kept the last slot and that the new record did not land on it.
    EXPECT_TRUE(BRANCH[21].TOBUS == N(2));
  }
}

// BRANCHT holds the copy from BRANCH_BACKUP until BRANCH_RESTORE puts records, companions and
// count back and releases it. Growth in between must leave that copy alone, or the restore would
// bring back the wrong case.
TEST_F(BranchTable, BackupSurvivesGrowthAndRestoreBringsTheCaseBack) {
  const int a = add_line(1, 2, 0.01, 0.1);
  BRANCHST[a].SLOT[0].TAP = 0.97;
  int cap = 0, st = 0;
  BRANCH_BACKUP(cap, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(cap, 21);
  // Changes the live record after the backup, so that the restore has something to undo.
  BRANCH[a].BRKF = L_FALSE;
  for (int k = 0; k < 25; ++k) add_line(2, 3, 0.02, 0.2);  // grows past the backup
  EXPECT_EQ(BRANCH_CAPACITY, 61);
  EXPECT_EQ(BRANCHT.capacity(), 21);  // the copy was not used as scratch
  BRANCH_RESTORE(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(BRANCH_COUNT, 1);
  EXPECT_TRUE(IS_TRUE(BRANCH[a].BRKF));
  EXPECT_EQ(BRANCHST[a].SLOT[0].TAP, 0.97);
  EXPECT_FALSE(BRANCHT.allocated());
  // The capacity counter has to follow the restored array; otherwise a later append would judge
  // the free room by the wrong size.
  EXPECT_EQ(BRANCH_CAPACITY, BRANCH.capacity());
}

// ------------------------------------------------------------ lookups and labels

TEST_F(BranchTable, ParallelBranchesAreFoundByTheirOwnCircuitId) {
  const int b1 = add_line(1, 2, 0.01, 0.1, "1 ");
  const int b2 = add_line(1, 2, 0.01, 0.1, "2 ");
  // The lookup by positions works on the linked bus lists, so linking comes after branches are
  // added or marked and before the search.
  BRANCH_LINK_ALL();
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(1, 2, "1 "), b1);
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(2, 1, "2 "), b2);
  // Circuit ids are compared column by column: " 1" and "1 " are different circuits. Position 0
  // stands for no bus and yields 0 as well.
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(1, 2, " 1"), 0);
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(0, 2, "1 "), 0);
  BRANCH_MARK(b1);
  BRANCH_LINK_ALL();
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(1, 2, "1 "), 0);  // marked branches are not linked
}

// A branch whose end bus is not in the table has no list to enter: it is
// left out, and the lists of the other buses hold their own branches only.
TEST_F(BranchTable, BranchWithAnEndBusNotFoundIsNotLinked) {
  const int b1 = add_line(1, 2, 0.01, 0.1);
  const int b2 = add_line(2, 3, 0.01, 0.1);
  const int orphan = add_line(3, 5, 0.01, 0.1);
  // Only the from end is broken; the to end still names bus 5. The list of bus 5 is nevertheless
  // expected to be empty, because a branch enters the lists at both ends or at neither.
  BRANCH[orphan].FROMBUS = N(99);
  BRANCH_LINK_ALL();
  const int i2 = BUS_FIND_INDEX(N(2)), i3 = BUS_FIND_INDEX(N(3)), i5 = BUS_FIND_INDEX(N(5));
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(i2), 2);
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(i3), 1);
  EXPECT_EQ(NET_BUS_NTH_BRANCH(i3, 1), b2);
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(i5), 0);
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(N(1)), i2, "1 "), b1);
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(i3, i5, "1 "), 0);
}

TEST_F(BranchTable, FindByNumbersInEitherOrientation) {
  add_line(1, 2, 0.01, 0.1, "1 ");
  const int b = add_line(2, 3, 0.01, 0.1, "1 ");
  // One open end is enough for the open flag: from closed and to open gives open = 1.
  BRANCH[b].SIMBRKF = L_TRUE;
  BRANCH[b].SIMBRKT = L_FALSE;
  int index = -7, open = -7, kind = -7, reversed = -7;
  BRANCH_FIND(N(3), N(2), "1 ", index, open, kind, reversed);
  EXPECT_EQ(index, b);
  EXPECT_EQ(reversed, 1);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(kind, 0);
  BRANCH_FIND(N(2), N(3), "1 ", index, open, kind, reversed);
  EXPECT_EQ(reversed, 0);
  // Puts the markers back, since the successful lookups overwrote them. A failed lookup sets index
  // to 0 and leaves the other three outputs as they were, so a caller has to test index before
  // reading them.
  open = kind = reversed = -7;
  BRANCH_FIND(N(99), N(3), "1 ", index, open, kind, reversed);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(open, -7);
  EXPECT_EQ(kind, -7);
  EXPECT_EQ(reversed, -7);
}

// Each bus takes six columns for its number, right-aligned, and three for the sub-number with its
// point, blank when it is zero. With "-" between the buses, "#" and a two-column circuit id, the
// label has 22 characters.
TEST_F(BranchTable, LabelLayout) {
  stage(N(5), N(7, 12), 0.0, 0.1, 0, "A ");
  EXPECT_EQ(BRANCH_LABEL_TEXT(0).str(), "     5   -     7.12#A ");
  stage(N(123456, 3), N(7), 0.0, 0.1, 0, "12");
  EXPECT_EQ(BRANCH_LABEL_TEXT(0).str(), "123456.3 -     7   #12");
}

TEST_F(BranchTable, FlowTextNamesTheStoredEnds) {
  BUS[BUS_FIND_INDEX(N(1))].UA = 0.05;
  const int b = add_line(1, 2, 0.0, 0.1);
  BRANCH_LINK_ALL();
  branch_test::fill_flow_terms(b);
  std::string text;
  int len = 0;
  BRANCH_FLOW_TEXT(N(2), N(1), "1     ", 1, text, len);  // buses named in reverse order
  // Zero resistance and an angle difference of 0.05 rad over a reactance of 0.1 give 100 *
  // sin(0.05) / 0.1 = 49.98, printed as 50.0 MW.
  const double p = 100.0 * std::sin(0.05) / 0.1;
  EXPECT_EQ(text, rt::FMT("(F12.1,' MW')", {p}));
  // Selector 1 reads the stored from end and 3 the stored to end, so the sign depends on the
  // selector and not on the order in which the caller names the buses.
  BRANCH_FLOW_TEXT(N(1), N(2), "1", 3, text, len);
  EXPECT_EQ(text, rt::FMT("(F12.1,' MW')", {-p}));
  BRANCH_FLOW_TEXT(N(1), N(2), "1", 5, text, len);
  EXPECT_EQ(text, " Invalid");
  // An unknown circuit gives the same text as an unknown selector.
  BRANCH_FLOW_TEXT(N(1), N(2), "9", 1, text, len);
  EXPECT_EQ(text, " Invalid");
}

// ------------------------------------------------------------ validation

TEST_F(BranchTable, ValidationRefusesMissingOrEqualBuses) {
  // A refused record prints one line, returns its own status and is not stored, so the count stays
  // 0 and the cases can follow one another without a reset.
  struct Case {
    EXTNUM from, to;
    int status;
    const char* message;
  } cases[] = {
      {N(99), N(2), BRANCH_NO_FROM_BUS, "Error(Branch): Bus     99    of Branch     99   -     2   # does not exist"},
      {N(1), N(98), BRANCH_NO_TO_BUS, "Error(Branch): Bus     98    of Branch      1   -    98   # does not exist"},
      {N(2), N(2), BRANCH_SAME_BUS, "Error(Branch): Bus From:     2    equal to Bus To"},
  };
  for (const auto& c : cases) {
    stage(c.from, c.to, 0.01, 0.1);
    BRANCH_TO_INTERNAL(0);
    int st = 0;
    const auto lines = lines_of([&] { BRANCH_APPEND_CURRENT(st); });
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(BRANCH_COUNT, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.message);
  }
}

// Repairs differ in whether they speak up: the invalid area is warned about, while the replaced
// ratings and the end opened at an out-of-service bus are silent. That is why a single line is
// expected.
TEST_F(BranchTable, ValidationRepairsWithOneWarningPerFault) {
  BUS[BUS_FIND_INDEX(N(2))].STATUS = L_FALSE;
  stage(N(1), N(2), 0.01, 0.1);
  BRANCH_TEMP.BRAREA = 0;
  BRANCH_TEMP.BSH = 0.3;
  BRANCH_TEMP.BSHTFR = 0.05;
  BRANCH_TEMP.GSHTFR = 0.01;
  BRANCH_TEMP.SHTFST = L_TRUE;
  BRANCH_TEMP.BSHTTO = 0.07;  // out of service
  BRANCH_TO_INTERNAL(0);
  int st = 0;
  const auto lines = lines_of([&] { BRANCH_APPEND_CURRENT(st); });
  EXPECT_EQ(st, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Warning(Branch): Branch      1   -     2   #. Invalid area (=> default)");
  const BRANCH_REC& r = BRANCH[1];
  EXPECT_EQ(r.BRAREA, 100);
  // The three ratings were not staged and come out as 99999.
  EXPECT_EQ(r.NORMAL, 99999.0);
  EXPECT_EQ(r.OVERL, 99999.0);
  EXPECT_EQ(r.EMERG, 99999.0);
  // Only the end at the out-of-service bus 2 opens; the end at bus 1 stays closed.
  EXPECT_FALSE(IS_TRUE(r.BRKT));
  EXPECT_TRUE(IS_TRUE(r.BRKF));
  EXPECT_DOUBLE_EQ(r.GFROM, 0.01);
  // Half of the charging goes to each end: 0.3 / 2 = 0.15. The from shunt is in service and adds
  // 0.05, giving 0.2. The to shunt of 0.07 is out of service, so that end keeps 0.15.
  EXPECT_DOUBLE_EQ(r.BFROM, 0.2);
  EXPECT_DOUBLE_EQ(r.GTO, 0.0);
  EXPECT_DOUBLE_EQ(r.BTO, 0.15);
  EXPECT_EQ(r.ACTIVE, 1);
}

// SIDE tells which end is controlled: 2 for the to bus, 1 for the from bus, 0 for neither. CTLSIGN
// is 1 for the to bus and -1 in the other cases here. With a remote or missing controlled bus the
// control is stored inactive. A minimum of 0.0 at bus 3 makes both limits its scheduled 1.02, and
// a minimum of 1.3 falls back to 1.0 while the maximum stays.
TEST_F(BranchTable, TapChangerControlSetUp) {
  BUS[BUS_FIND_INDEX(N(3))].VSPEC = 1.02;
  struct Case {
    const char* what;
    EXTNUM bc;
    double vmin, vmax;
    int side, active;
    double ctlsign, vmin_after, vmax_after;
    int warnings;
  } cases[] = {
      {"controls its to bus", N(2), 0.98, 1.02, 2, 1, 1.0, 0.98, 1.02, 0},
      {"controls its from bus", N(1), 0.98, 1.02, 1, 1, -1.0, 0.98, 1.02, 0},
      {"limits from the scheduled voltage", N(3), 0.0, 1.05, 0, 0, -1.0, 1.02, 1.02, 1},
      {"minimum above the check range", N(2), 1.3, 1.4, 2, 1, 1.0, 1.0, 1.4, 1},
      {"controlled bus missing", N(77), 0.0, 0.0, 0, 0, -1.0, 0.0, 0.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the table so that each case is stored as record 1 again.
    BRANCH_COUNT = 0;
    stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
    BRANCH_TEMP.BC = c.bc;
    BRANCH_TEMP.VMIN = c.vmin;
    BRANCH_TEMP.VMAX = c.vmax;
    BRANCH_TEMP.TAPMIN = 0.9;
    BRANCH_TEMP.TAPMAX = 1.1;
    BRANCH_TO_INTERNAL(0);
    int st = 0;
    const auto lines = lines_of([&] { BRANCH_APPEND_CURRENT(st); });
    ASSERT_EQ(st, 0);
    const BRANCH_REC& r = BRANCH[1];
    EXPECT_EQ(r.SIDE, c.side);
    EXPECT_EQ(r.ACTIVE, c.active);
    EXPECT_EQ(r.CTLSIGN, c.ctlsign);
    EXPECT_DOUBLE_EQ(r.VMIN, c.vmin_after);
    EXPECT_DOUBLE_EQ(r.VMAX, c.vmax_after);
    EXPECT_EQ(static_cast<int>(lines.size()), c.warnings);
  }
}

TEST_F(BranchTable, PhaseShifterAngleAndTarget) {
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_PHASE_SHIFTER);
  BRANCH_TEMP.DEF = -75.0;  // entered 75 degrees
  BRANCH_TEMP.DEFMIN = -10.0;
  BRANCH_TEMP.DEFMAX = 10.0;
  BRANCH_TEMP.VMIN = 1.0;
  BRANCH_TEMP.VMAX = 2.0;
  BRANCH_TO_INTERNAL(0);
  int st = 0;
  const auto lines = lines_of([&] { BRANCH_APPEND_CURRENT(st); });
  EXPECT_EQ(st, 0);
  // The magnitude is cut from 75 to 60 degrees with its sign kept, and the result is stored in
  // radians. DEFREF takes the angle after this reset, not the one entered.
  EXPECT_NEAR(BRANCH[1].DEF, -60.0 * DEG_TO_RAD, 1e-15);
  EXPECT_EQ(BRANCH[1].DEFREF, BRANCH[1].DEF);
  // The target is the middle of VMIN and VMAX: (1.0 + 2.0) / 2 = 1.5.
  EXPECT_DOUBLE_EQ(BRANCH[1].PTARGET, 1.5);
  EXPECT_EQ(count_containing(lines, "Reseting phase shift for"), 1);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(BranchTable, FixedTapOutsideItsLimitsIsNotWarned) {
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_FIXED_TAP);
  BRANCH_TEMP.TAP = 1.2;
  BRANCH_TEMP.TAPMIN = 0.9;
  BRANCH_TEMP.TAPMAX = 1.1;
  BRANCH_TO_INTERNAL(0);
  int st = 0;
  EXPECT_TRUE(lines_of([&] { BRANCH_APPEND_CURRENT(st); }).empty());
}

TEST_F(BranchTable, DuplicatedBranchIsReportedButKept) {
  add_line(1, 2, 0.01, 0.1);
  add_line(1, 2, 0.01, 0.1);
  BRANCH_LINK_ALL();
  const auto lines = lines_of([] { BRANCH_VALIDATE_EACH(); });
  // Both records of the pair report the duplicate, hence two messages for one pair.
  EXPECT_EQ(count_containing(lines, "is duplicated"), 2);
  EXPECT_EQ(BRANCH_COUNT, 2);
}

// ------------------------------------------------------------ add, copy, compaction

TEST_F(BranchTable, BranchFromDataTakesAreaFromAnEndBus) {
  BUS[BUS_FIND_INDEX(N(10))].AREA = 4;
  BUS[BUS_FIND_INDEX(N(20))].AREA = 6;
  int st = 0;
  BRANCH_ADD_FROM_DATA(N(10), N(-20), 0.0, -50.0, 3, 0, 0, 2, 1, st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(BRANCH_COUNT, 1);
  EXPECT_TRUE(BRANCH[1].TOBUS == N(20));
  EXPECT_EQ(BRANCH[1].BRAREA, 4);
  EXPECT_TRUE(BRANCH[1].CKT.str() == "3 ");
  EXPECT_EQ(BRANCH[1].B, -50.0);
  EXPECT_TRUE(IS_TRUE(BRANCH[1].BRKF) && IS_TRUE(BRANCH[1].BRKT));
  BRANCH_ADD_FROM_DATA(N(10), N(20), 0.0, -50.0, 123, 0, 0, 2, 1, st);
  EXPECT_EQ(BRANCH[2].BRAREA, 6);
  // Circuit 123 does not fit the two-character id and is stored as "99".
  EXPECT_TRUE(BRANCH[2].CKT.str() == "99");
}

TEST_F(BranchTable, BranchFromDataOpensAtAnOutOfServiceBusAndSkipsAMissingOne) {
  BUS[BUS_FIND_INDEX(N(1))].STATUS = L_FALSE;
  int st = 0;
  BRANCH_ADD_FROM_DATA(N(1), N(2), 0.0, -10.0, 1, 0, 1, 1, 1, st);
  EXPECT_FALSE(IS_TRUE(BRANCH[1].BRKF));
  // Both ends open although only bus 1 is out of service, unlike a staged record, where just the
  // end at that bus opens.
  EXPECT_FALSE(IS_TRUE(BRANCH[1].BRKT));
  // A missing bus is a warning here and not an error: status 0, nothing stored.
  const auto lines = lines_of([&] { BRANCH_ADD_FROM_DATA(N(2), N(55), 0.0, -10.0, 1, 0, 1, 1, 1, st); });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(BRANCH_COUNT, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Warning(Branch): Bus     55    does not exist. Branch:     2   -    55   #");
}

TEST_F(BranchTable, CopyTakesNewEndsAndCircuitNumber) {
  const int b = add_line(1, 2, 0.01, 0.1, "1 ");
  int st = 0;
  BRANCH_APPEND_COPY(b, N(3), N(5), "B ", st);
  EXPECT_EQ(BRANCH_COUNT, 2);
  // An id that is not a number, such as "B ", gives circuit number 0.
  EXPECT_EQ(BRANCH[2].CIRCNUM, 0);
  EXPECT_EQ(BRANCH[2].G, BRANCH[1].G);
  BRANCH_APPEND_COPY(b, N(3), N(5), "7 ", st);
  EXPECT_EQ(BRANCH[3].CIRCNUM, 7);
  // Index 9 lies past the three stored records, so the copy is refused and the count stays.
  BRANCH_APPEND_COPY(9, N(3), N(5), "7 ", st);
  EXPECT_EQ(st, BRANCH_INDEX_INVALID);
  EXPECT_EQ(BRANCH_COUNT, 3);
}

// Every companion entry is tagged with its original index. After records 2 and 5 are marked,
// positions 1 to 4 must hold tags 1, 3, 4 and 6; a companion that did not move with its branch
// would show the wrong tag.
TEST_F(BranchTable, CompactionClosesGapsWithCompanions) {
  for (int k = 1; k <= 6; ++k) {
    add_line(1, 2, 0.01 * k, 0.1);
    BRANCHST[k].MWFLOW[0] = k;
    BRANCHD[k].B_[0] = k;
    BRANCHF[k].QTO = k;
  }
  BRANCH_MARK(2);
  BRANCH_MARK(5);
  BRANCH_COMPACT();
  ASSERT_EQ(BRANCH_COUNT, 4);
  const int kept[] = {1, 3, 4, 6};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(BRANCHST[n].MWFLOW[0], kept[n - 1]);
    EXPECT_EQ(BRANCHD[n].B_[0], kept[n - 1]);
    EXPECT_EQ(BRANCHF[n].QTO, kept[n - 1]);
  }
}

TEST_F(BranchTable, CompactionTurnsAnOrphanTapChangerIntoFixedTap) {
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(3);
  BRANCH_TEMP.VMIN = 0.95;
  BRANCH_TEMP.VMAX = 1.05;
  commit();
  BRANCH[1].CTLBUSIDX = 3;
  // Bus 333 is not in the table, so compaction finds no bus to control. It turns the branch into a
  // fixed tap and clears the stored position, which would otherwise go on pointing at bus 3.
  BRANCH[1].BC = N(333);
  BRANCH_COMPACT();
  EXPECT_EQ(BRANCH[1].KIND, BRANCH_KIND_FIXED_TAP);
  EXPECT_EQ(BRANCH[1].CTLBUSIDX, 0);
}

TEST_F(BranchTable, StoreOverAnExistingBranchValidatesFirst) {
  add_line(1, 2, 0.01, 0.1);
  stage(N(1), N(3), 0.02, 0.2);
  BRANCH_TO_INTERNAL(0);
  int st = 0;
  BRANCH_STORE_CURRENT(1, st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(BRANCH[1].TOBUS == N(3));
  stage(N(1), N(1), 0.02, 0.2);
  // The staged record has equal ends and is refused, so record 1 keeps the to bus of the earlier
  // store.
  lines_of([&] { BRANCH_STORE_CURRENT(1, st); });
  EXPECT_EQ(st, BRANCH_SAME_BUS);
  EXPECT_TRUE(BRANCH[1].TOBUS == N(3));
  // The staged record still has equal ends, yet the status is the one for a bad index: the index
  // is checked before the record is validated.
  BRANCH_STORE_CURRENT(5, st);
  EXPECT_EQ(st, BRANCH_INDEX_INVALID);
}

}  // namespace
}  // namespace kelvora
