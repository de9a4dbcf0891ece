// Branch ends that follow bus renumbering, splits and merges; circuit ids;
// jumper removal; operating-point slots; loading and ratings; monitoring.

#include <gtest/gtest.h>

#include <vector>

#include "branch_fixture.h"
#include "core/strings.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"

namespace kelvora {
namespace {

using branch_test::add_line;
using branch_test::commit;
using branch_test::count_containing;
using branch_test::fill_flow_terms;
using branch_test::lines_of;
using branch_test::make_network;
using branch_test::N;
using branch_test::stage;

// Fixture for tests that edit a small seven-bus network in memory and check the branch table, the
// per-bus adjacency lists and the bus records afterwards. A test adds branches, links them where
// it needs the lists, makes one edit and reads the shared global tables back. SetUp rebuilds those
// tables, so nothing carries over between tests. Bus indexes follow the order of entry: buses 1, 2
// and 3 sit at indexes 1, 2 and 3, but bus 10 is at index 4, so larger numbers go through
// BUS_FIND_INDEX.
class BranchEdit : public ::testing::Test {
 protected:
  void SetUp() override { make_network(branch_test::plain_buses({1, 2, 3, 10, 20, 30, 100})); }
};

TEST_F(BranchEdit, ReconnectRenamesAClashingCircuitAndReportsIt) {
  const int a = add_line(10, 30, 0.01, 0.1, "1 ");
  // Once bus 20 becomes bus 10, this branch runs 10-30 with id "1 ", the same key as branch a, so
  // it has to take a new id. Branch c becomes 10-3, which clashes with nothing and keeps its id.
  const int b = add_line(20, 30, 0.01, 0.1, "1 ");
  const int c = add_line(20, 3, 0.01, 0.1, "1 ");
  // The adjacency lists are built after the last branch is added. A test that adds more branches
  // later links again before it relies on the lists.
  BRANCH_LINK_ALL();
  const auto lines = lines_of([] { BRANCH_RECONNECT_BUS(N(10), N(20), true); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Warning(Branch): Circ.# 1  changed to 2  at branch:     10    -     30");
  EXPECT_EQ(BRANCH[a].CKT.str(), "1 ");
  EXPECT_EQ(BRANCH[b].CKT.str(), "2 ");
  EXPECT_TRUE(BRANCH[b].FROMBUS == N(10));
  EXPECT_TRUE(BRANCH[c].FROMBUS == N(10));
  EXPECT_EQ(BRANCH[c].CKT.str(), "1 ");
  // The removed bus's entries now hang on the kept bus.
  EXPECT_EQ(NET_POINT[BUS_FIND_INDEX(N(20))], 0);
  // Branch a was there already; b and c came over from bus 20.
  EXPECT_EQ(NET_BUS_ELEMENT_COUNT(BUS_FIND_INDEX(N(10))), 3);
}

TEST_F(BranchEdit, DuplicateCircuitsOfParallelBranches) {
  const int a = add_line(1, 2, 0.01, 0.1, "1 ");
  const int b = add_line(1, 2, 0.01, 0.1, "1 ");
  BRANCH_LINK_ALL();
  BRANCH_FIX_DUPLICATE_CIRCUITS(BUS_COUNT());
  // The first of them in bus 1's list takes "2 "; bus 2's pass finds no duplicate.
  const int first = NET_ENTRY_BRANCH(NET_BUS_FIRST_ENTRY(1));
  EXPECT_EQ(BRANCH[first].CKT.str(), "2 ");
  // Which of the two heads the list depends on the order of linking, so the expectation picks the
  // other one instead of assuming that b comes first.
  EXPECT_EQ(BRANCH[first == a ? b : a].CKT.str(), "1 ");
}

TEST_F(BranchEdit, CircuitNumbers) {
  add_line(1, 2, 0.01, 0.1, "1 ");
  add_line(1, 2, 0.01, 0.1, "3 ");
  const int x = add_line(1, 2, 0.01, 0.1, "A ");
  BRANCH_LINK_ALL();
  // The letter id gives no number, so x gets one above the largest numeric id among its parallels:
  // 3 + 1 = 4.
  BRANCH_SET_CIRCUIT_NUMBER(x);
  EXPECT_EQ(BRANCH[x].CIRCNUM, 4);
  // Branch 1 has the numeric id "1 ", so it keeps that number and is not moved past its parallels.
  BRANCH_SET_CIRCUIT_NUMBER(1);
  EXPECT_EQ(BRANCH[1].CIRCNUM, 1);
  // Beside a lone parallel "-3" the largest non-zero id is -3: the new
  // branch takes -2; beside letters alone it takes 1.
  add_line(3, 10, 0.01, 0.1, "-3");
  const int y = add_line(3, 10, 0.01, 0.1, "B ");
  add_line(20, 30, 0.01, 0.1, "C ");
  const int z = add_line(20, 30, 0.01, 0.1, "D ");
  BRANCH_LINK_ALL();
  BRANCH_SET_CIRCUIT_NUMBER(y);
  EXPECT_EQ(BRANCH[y].CIRCNUM, -2);
  BRANCH_SET_CIRCUIT_NUMBER(z);
  EXPECT_EQ(BRANCH[z].CIRCNUM, 1);
}

TEST_F(BranchEdit, RenumberCircuitsGivesConsecutiveIdsInAdjacencyOrder) {
  for (const char* id : {"7 ", "3 ", "5 "}) {
    const int k = add_line(1, 2, 0.01, 0.1, id);
    // The numeric form of the id is filled in by hand here, so that id and number agree before the
    // renumbering.
    BRANCH[k].CIRCNUM = ID2_TO_INT(BRANCH[k].CKT.view());
  }
  BRANCH_LINK_ALL();
  BRANCH_RENUMBER_CIRCUITS();
  std::vector<std::string> ids;
  // Reads the ids in list order, not table order, so the result does not depend on which of 7, 3
  // and 5 was linked first. Entry 0 ends the list.
  for (int e = NET_BUS_FIRST_ENTRY(1); e > 0; e = NET_ENTRY_NEXT(e)) ids.push_back(BRANCH[NET_ENTRY_BRANCH(e)].CKT.str());
  EXPECT_EQ(ids, (std::vector<std::string>{"1 ", "2 ", "3 "}));
}

TEST_F(BranchEdit, SplitMovesListedBranchesAndAddsAClosedJumper) {
  const int a = add_line(10, 20, 0.01, 0.1);
  const int b = add_line(30, 10, 0.01, 0.1);
  // Neither end of this tap changer is at bus 10 and it is not in the list passed below. It is
  // here for its controlled bus, which must still follow the split from 10 to 100.
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(10);
  const int t = commit();
  // The list of branches to move ends with a 0. Branch a is left out and so must stay on bus 10.
  const int list[] = {b, 0};
  int st = 0;
  BRANCH_SPLIT_MOVE(N(10), N(100), true, 3, 4, list, st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(BRANCH[a].FROMBUS == N(10));
  EXPECT_TRUE(BRANCH[b].TOBUS == N(100));
  EXPECT_TRUE(BRANCH[t].BC == N(100));
  // Three branches plus the new jumper. This is an ASSERT because the next line reads record 4.
  ASSERT_EQ(BRANCH_COUNT, 4);
  const BRANCH_REC& j = BRANCH[4];
  EXPECT_EQ(j.KIND, BRANCH_KIND_JUMPER);
  EXPECT_EQ(j.CKT.str(), "1 ");
  // With G = 0 this is a reactance of 1/10000 = 0.0001 pu, the same value the jumper tests below
  // pass in.
  EXPECT_DOUBLE_EQ(j.B, -10000.0);
  EXPECT_TRUE(IS_TRUE(j.BRKF) && IS_TRUE(j.BRKT));
  EXPECT_EQ(j.BRAREA, 3);
  EXPECT_EQ(j.BRZONE, 4);
}

TEST_F(BranchEdit, RenumberBusFollowsEveryEndAndControlledBus) {
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(2);
  commit();
  // Changes bus 2 to main number 2, sub-number 5 in the branch records. The from end is checked as
  // well, to show that other buses are left alone.
  BRANCH_RENUMBER_BUS(N(2), N(2, 5));
  EXPECT_TRUE(BRANCH[1].TOBUS == N(2, 5));
  EXPECT_TRUE(BRANCH[1].BC == N(2, 5));
  EXPECT_TRUE(BRANCH[1].FROMBUS == N(1));
}

// A jumper between buses that another branch also joins cannot be merged;
// it stays in the table so that the two buses stay connected.
TEST_F(BranchEdit, JumperRemovalMergesChainsAndKeepsAJumperItCannotMerge) {
  int st = 0;
  // Jumpers 1-2 and 2-3 form a chain: bus 2 is an end of both, so the second merge must work on
  // what the first one left. Buses 2 and 3 are expected to go and bus 1 to remain.
  BRANCH_ADD_FROM_DATA(N(1), N(2), 0.0, -10000.0, 1, BRANCH_KIND_JUMPER, 1, 1, 1, st);
  BRANCH_ADD_FROM_DATA(N(2), N(3), 0.0, -10000.0, 1, BRANCH_KIND_JUMPER, 1, 1, 1, st);
  BRANCH_ADD_FROM_DATA(N(10), N(20), 0.0, -10000.0, 1, BRANCH_KIND_JUMPER, 1, 1, 1, st);
  // This parallel line blocks the merge: with 10 and 20 made one bus, it would run from a bus to
  // itself.
  add_line(10, 20, 0.01, 0.1, "2 ");
  BRANCH_ADD_FROM_DATA(N(30), N(100), 0.0, -10000.0, 1, BRANCH_KIND_JUMPER, 1, 1, 0, st);  // open
  BRANCH_LINK_ALL();
  const auto lines = lines_of([&] { BRANCH_REMOVE_JUMPERS(st); });
  EXPECT_EQ(count_containing(lines, "Removing Jumpers"), 1);
  EXPECT_EQ(count_containing(lines, "Jumper     10   -    20   # kept, its buses cannot be merged"), 1);
  for (int gone : {2, 3}) {
    const int i = BUS_FIND_INDEX(N(gone));
    // A removed bus may be gone from the lookup (index 0) or still be found with its DELETED flag
    // set; both are accepted.
    EXPECT_TRUE(i == 0 || IS_TRUE(BUS[i].DELETED)) << gone;
  }
  int kept_jumpers = 0;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    // A marked jumper counts as removed, so the count is right whether or not the marked records
    // have been dropped from the table.
    if (BRANCH[k].KIND == BRANCH_KIND_JUMPER && !IS_TRUE(BRANCH[k].MARK)) ++kept_jumpers;
  }
  EXPECT_EQ(kept_jumpers, 2);  // the one that could not merge and the open one
  // The outcome depends on whether the case-file services are available to the test program, so
  // both are allowed for.
  if (st == status::CASE_SERVICE_NOT_AVAILABLE) {
    // Without the case-file services the run does not claim success.
    EXPECT_EQ(count_containing(lines, "Jumpers Removed"), 0);
  } else {
    EXPECT_EQ(st, 0);
    EXPECT_EQ(count_containing(lines, "Jumpers Removed"), 1);
  }
}

TEST_F(BranchEdit, JumperRemovalWithoutJumpersStillChecksAndBuilds) {
  add_line(1, 2, 0.01, 0.1);
  BRANCH_LINK_ALL();
  // Starts at a value that is not success, so a 0 below must have been written by the call.
  int st = -1;
  const auto lines = lines_of([&] { BRANCH_REMOVE_JUMPERS(st); });
  EXPECT_EQ(count_containing(lines, "Removing Jumpers"), 1);
  if (st != status::CASE_SERVICE_NOT_AVAILABLE) {
    EXPECT_EQ(st, 0);
    EXPECT_EQ(count_containing(lines, "Jumpers Removed"), 1);
    EXPECT_EQ(BRANCH_COUNT, 1);
  }
}

TEST_F(BranchEdit, JumperKeepsTheLowerExtendedNumber) {
  // Replaces the fixture's network. Bus 100 sub 1 is entered first and is also the jumper's from
  // end, so neither table order nor branch direction can explain why plain 100 survives.
  make_network({{N(100, 1)}, {N(100)}});
  int st = 0;
  BRANCH_ADD_FROM_DATA(N(100, 1), N(100), 0.0, -10000.0, 1, BRANCH_KIND_JUMPER, 1, 1, 1, st);
  BRANCH_LINK_ALL();
  lines_of([&] { BRANCH_REMOVE_JUMPERS(st); });
  const int removed = BUS_FIND_INDEX(N(100, 1));
  EXPECT_TRUE(removed == 0 || IS_TRUE(BUS[removed].DELETED));
  EXPECT_FALSE(IS_TRUE(BUS[BUS_FIND_INDEX(N(100))].DELETED));
}

// ------------------------------------------------------------ slots

TEST_F(BranchEdit, StateSlotsRestoreTapsStatusesAndReengageTapControl) {
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(2);
  BRANCH_TEMP.VMIN = 0.95;
  BRANCH_TEMP.VMAX = 1.05;
  const int t = commit();
  // Set before the save, so that slot 1 holds the tap-control state.
  BRANCH[t].TIPO = BRANCH_CTL_TAP;
  const int l = add_line(2, 3, 0.01, 0.1);
  BRANCH_STATE_SAVE(1);
  BRANCH[l].BRKF = L_FALSE;
  BRANCH[t].TAP = 0.9;
  BRANCH[t].TIPO = BRANCH_CTL_RELEASED;
  // Cleared so that the 4 expected below can come only from the restore engaging the control
  // again.
  BUS[2].TIPO = 0;
  BRANCH_STATE_RESTORE(1);
  EXPECT_TRUE(IS_TRUE(BRANCH[l].BRKF));
  EXPECT_DOUBLE_EQ(BRANCH[t].TAP, 1.0);
  EXPECT_EQ(BRANCH[t].TIPO, BRANCH_CTL_TAP);
  EXPECT_EQ(BRANCH[t].CTLBUSIDX, 2);
  EXPECT_EQ(BUS[2].TIPO, 4);

  // Open at the moment of the restore: state 2 comes back, nothing is engaged.
  BRANCH[t].BRKT = L_FALSE;
  // Both traces of the earlier engagement are wiped; otherwise they would look like a new one.
  BRANCH[t].CTLBUSIDX = 0;
  BUS[2].TIPO = 0;
  BRANCH_STATE_RESTORE(1);
  EXPECT_EQ(BRANCH[t].TIPO, BRANCH_CTL_TAP);
  EXPECT_EQ(BRANCH[t].CTLBUSIDX, 0);
  EXPECT_EQ(BUS[2].TIPO, 0);
  // The saved end status returns as well, so the branch finishes closed and in the tap-control
  // state, yet with no controlled bus engaged.
  EXPECT_TRUE(IS_TRUE(BRANCH[t].BRKT));
}

TEST_F(BranchEdit, StatusRestoreTouchesOnlyTheEnds) {
  const int l = add_line(1, 2, 0.01, 0.1);
  BRANCH_STATE_SAVE(2);
  BRANCH[l].BRKF = BRANCH[l].BRKT = L_FALSE;
  BRANCH[l].TAP = 0.8;
  BRANCH_STATUS_RESTORE(l, 2);
  EXPECT_TRUE(IS_TRUE(BRANCH[l].BRKF) && IS_TRUE(BRANCH[l].BRKT));
  // The tap keeps its changed value, whereas BRANCH_STATE_RESTORE would bring back the saved one.
  EXPECT_DOUBLE_EQ(BRANCH[l].TAP, 0.8);
}

TEST_F(BranchEdit, AdmittanceReductionNeverReachesZero) {
  stage(N(1), N(2), 0.01, 0.1);
  BRANCH_TEMP.BSH = 0.2;
  const int l = commit();
  // The reductions below overwrite the record, so the original admittances are kept in slot 2 for
  // the restore at the end.
  BRANCHD_SAVE_SLOT(l, 2);
  const double g = BRANCH[l].G, b = BRANCH[l].B;
  BRANCH_ADMITTANCE_REDUCE(l, 50.0);
  EXPECT_DOUBLE_EQ(BRANCH[l].G, g / 2);
  EXPECT_DOUBLE_EQ(BRANCH[l].B, b / 2);
  // The charging of 0.2 is split into 0.1 at each end, and a 50 percent reduction leaves 0.05.
  EXPECT_DOUBLE_EQ(BRANCH[l].BFROM, 0.05);
  EXPECT_EQ(BRANCH[l].GFROM, 0.0);
  BRANCH_ADMITTANCE_REDUCE(l, 100.0);
  // A full reduction stops at a tiny admittance that keeps the signs of G and B. With both at 0,
  // turning them back into R = G/(G^2+B^2) would divide 0 by 0. The shunts have no such floor and
  // do reach 0.
  EXPECT_EQ(BRANCH[l].G, 1e-6);
  EXPECT_EQ(BRANCH[l].B, -1e-6);
  EXPECT_EQ(BRANCH[l].GTO, 0.0);
  BRANCHD_RESTORE_SLOT(l, 2);
  EXPECT_EQ(BRANCH[l].G, g);
  EXPECT_EQ(BRANCH[l].BTO, 0.1);
}

// ------------------------------------------------------------ engage test

TEST_F(BranchEdit, TapChangerMayTakeControlOnlyWithFlowAndRoom) {
  BUS[2].VCLO = 0.98;
  BUS[2].VCHI = 1.02;
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);  // B = -10: flow threshold 0.2 MW
  BRANCH_TEMP.BC = N(2);
  BRANCH_TEMP.VMIN = 0.98;
  BRANCH_TEMP.VMAX = 1.02;
  BRANCH_TEMP.TAPMIN = 0.9;
  BRANCH_TEMP.TAPMAX = 1.1;
  const int t = commit();
  BRANCH[t].TAP = 1.0;
  // The conversion in commit stores ratio limits as reciprocals, so the entered 0.9 to 1.1 became
  // about 0.909 to 1.111. The lower limit is put back to 0.9 here, which gives the last case its
  // room of 0.904 - 0.9 = 0.004.
  BRANCH[t].TAPMIN = 0.9;
  struct Case {
    double p_mw, v, tap;
    bool expected;
  } cases[] = {
      {0.1, 1.0, 1.0, false},    // too little flow
      {0.3, 1.0, 1.0, true},     // within the band
      {0.3, 1.022, 1.0, true},   // too high, the tap can fall
      {0.3, 1.022, 0.904, false},  // too high, room 0.004 only
  };
  for (const auto& c : cases) {
    BUS[2].UM = c.v;
    BRANCH[t].TAP = c.tap;
    // With both voltages 1 pu and G = 0 the from-end P is -S * F2 = -100 * PFROM.
    BUS[1].UM = 1.0;
    // The self term V^2 (GFROM + G t^2) vanishes for G = GFROM = 0.
    BRANCHF[t].PFROM = -c.p_mw / 100.0;
    EXPECT_EQ(OLTC_CAN_CONTROL(t), c.expected) << c.p_mw << " " << c.v << " " << c.tap;
  }
  BUS[2].TIPO = 2;  // held by a generator
  // A flow of 1 MW with the voltage inside the band would otherwise allow control, so the refusal
  // comes from the generator alone.
  BRANCHF[t].PFROM = -0.01;
  BUS[2].UM = 1.0;
  EXPECT_FALSE(OLTC_CAN_CONTROL(t));
}

// ------------------------------------------------------------ loading and ratings

TEST_F(BranchEdit, LoadingUsesTheLargerEndAndTheSelectedRating) {
  const int l = add_line(1, 2, 0.0, 0.1);
  BRANCH[l].NORMAL = 100.0;
  BRANCH[l].OVERL = 99999.0;
  // From-end P = -100 PFROM (G = 0, no shunts); to-end P = -100 PTO.
  BRANCHF[l].PFROM = -0.8;
  BRANCHF[l].PTO = 1.2;
  BUS[1].UM = 1.0;
  BUS[2].UM = 1.2;
  // The mutual reactive terms cancel the self terms -V^2 B: no reactive flow.
  BRANCHF[l].QFROM = 1.0 * 1.0 * -10.0;
  BRANCHF[l].QTO = 1.2 * 1.2 * -10.0;
  PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = L_FALSE;
  double loading, flow, rating;
  BRANCH_LOADING(l, loading, flow, rating);
  EXPECT_DOUBLE_EQ(rating, 100.0);
  // The from end carries 80 MVA and the to end 120 MVA; the larger one counts.
  EXPECT_NEAR(flow, 120.0, 1e-9);
  EXPECT_NEAR(loading, 120.0, 1e-9);
  // By current, each end's MVA is divided by its voltage: 80 / 1.0 = 80 and 120 / 1.2 = 100, so
  // the loading falls from 120 to 100 percent. The setting stays on for the rest of this test, and
  // make_network resets it for the next.
  PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = L_TRUE;
  BRANCH_LOADING(l, loading, flow, rating);
  EXPECT_NEAR(loading, 100.0, 1e-9);
  // Rating set 2 selects the 99999 entered in OVERL: 100 / 99999 is about 0.1 percent.
  PF_SETTINGS[PF_SET_WORKING].RATING_SET = 2;
  BRANCH_LOADING(l, loading, flow, rating);
  EXPECT_LT(loading, 1.0);
  EXPECT_GT(loading, 0.0);
  PF_SETTINGS[PF_SET_WORKING].RATING_SET = 1;
  // 2000 MVA at 1.2 pu over a rating of 100 would be about 1667 percent; the result is capped at
  // 999.
  BRANCHF[l].PTO = 20.0;
  BRANCH_LOADING(l, loading, flow, rating);
  EXPECT_EQ(loading, 999.0);
  // Index 0 stands for no branch and gives a rating of 0.
  EXPECT_EQ(BRANCH_RATING(0), 0.0);
}

// Loading by current with an end at 0 pu (a bus switched off): that end
// carries nothing and keeps its 0 MVA, so the loading is the far
// end's 80 MVA over the 100 MVA rating; the quotient 0 / 0 would make it NaN.
TEST_F(BranchEdit, LoadingByCurrentWithAnEndAtZeroVoltsIsTheOtherEndsLoading) {
  const int l = add_line(1, 2, 0.0, 0.1);
  BRANCH[l].NORMAL = 100.0;
  BUS[1].UM = 1.0;
  BUS[2].UM = 0.0;
  BRANCHF[l].PFROM = -0.8;
  BRANCHF[l].QFROM = 1.0 * 1.0 * -10.0;
  BRANCHF[l].PTO = 0.0;
  BRANCHF[l].QTO = 0.0;
  PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = L_TRUE;
  double loading = 0.0, flow = 0.0, rating = 0.0;
  BRANCH_LOADING(l, loading, flow, rating);
  PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = L_FALSE;
  EXPECT_NEAR(flow, 80.0, 1e-9);
  EXPECT_NEAR(loading, 80.0, 1e-9);
}

TEST_F(BranchEdit, FlowByKeyIsMeasuredAtTheFirstBusGiven) {
  // The angle has to be set before fill_flow_terms, which computes the terms from the present
  // voltages. It gives 100 sin(0.02) / 0.1, about 20.0 MW from bus 1 to bus 2.
  BUS[1].UA = 0.02;
  const int l = add_line(1, 2, 0.0, 0.1);
  BRANCH_LINK_ALL();
  fill_flow_terms(l);
  double p12, q12, p21, q21;
  BRANCH_FLOW_BY_KEY(N(1), N(2), "1 ", 0, p12, q12);
  BRANCH_FLOW_BY_KEY(N(2), N(1), "1 ", 0, p21, q21);
  EXPECT_NEAR(p12, 100.0 * std::sin(0.02) / 0.1, 1e-9);
  EXPECT_NEAR(p21, -p12, 1e-9);
  // No such branch exists. p21 still holds about -20 MW from the call before, so the 0 shows that
  // the outputs are cleared.
  BRANCH_FLOW_BY_KEY(N(2), N(77), "1 ", 0, p21, q21);
  EXPECT_EQ(p21, 0.0);
}

TEST_F(BranchEdit, PreparationReleasesControlsAndChainsTapChangersPerIsland) {
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].ISLAND = 3;
  // Bus 30 is placed in a different island from the ends of branch c, which controls it. That
  // makes c the one whose control must be dropped.
  BUS[BUS_FIND_INDEX(N(30))].ISLAND = 6;
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(3);
  BRANCH_TEMP.SIDE = 2;
  const int a = commit();
  stage(N(2), N(10), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(3);
  BRANCH_TEMP.SIDE = 2;
  const int b = commit();
  stage(N(1), N(10), 0.0, 0.1, BRANCH_KIND_TAP_CHANGER);
  BRANCH_TEMP.BC = N(30);
  BRANCH_TEMP.SIDE = 2;
  const int c = commit();
  BRANCH[a].ACTIVE = BRANCH[b].ACTIVE = BRANCH[c].ACTIVE = 1;
  BRANCH[a].TIPO = BRANCH_CTL_TAP;
  // With bus 20 out of service, the preparation must open branch d at that end.
  BUS[BUS_FIND_INDEX(N(20))].STATUS = L_FALSE;
  const int d = add_line(10, 20, 0.01, 0.1);
  BRANCH_PREPARE_SOLUTION();
  const int c3 = BUS_FIND_INDEX(N(3));
  EXPECT_EQ(BUS[c3].TAPCNTRL, b);  // descending table order
  // The bus record holds the head of the chain and CTLNEXT links the rest: bus 3 to b, b to a,
  // then 0 as the end.
  EXPECT_EQ(BRANCH[b].CTLNEXT, a);
  EXPECT_EQ(BRANCH[a].CTLNEXT, 0);
  EXPECT_EQ(BRANCH[c].ACTIVE, 0);
  EXPECT_EQ(BUS[BUS_FIND_INDEX(N(30))].TAPCNTRL, 0);
  EXPECT_FALSE(IS_TRUE(BRANCH[d].BRKT));
  for (int k = 1; k <= BRANCH_COUNT; ++k) EXPECT_EQ(BRANCH[k].TIPO, BRANCH_CTL_RELEASED);
}

// ------------------------------------------------------------ monitoring

TEST_F(BranchEdit, MonitoringFollowsBusesZonesAndAreas) {
  make_network({{N(1), 1.0, 0.0, true, 1, 1, 138.0},
                {N(2), 1.0, 0.0, true, 1, 1, 69.0},
                {N(3), 1.0, 0.0, true, 2, 2, 138.0},
                {N(4), 1.0, 0.0, true, 2, 2, 0.0}});
  const int a = add_line(1, 2, 0.01, 0.1);
  const int b = add_line(1, 3, 0.01, 0.1);
  // An area that none of the buses has, so a match on 7 can come only from the branch record.
  BRANCH[b].BRAREA = 7;
  BUS[1].MONITOR = L_TRUE;
  BUS[2].MONITOR = L_TRUE;
  BUS[3].MONITOR = L_FALSE;
  // With false one monitored end is enough, so b qualifies through bus 1. With true both ends are
  // required, and bus 3 rules it out.
  BRANCH_MONITOR_BY_BUSES(false);
  EXPECT_TRUE(BRANCH_IS_MONITORED(b));
  BRANCH_MONITOR_BY_BUSES(true);
  EXPECT_FALSE(BRANCH_IS_MONITORED(b));
  EXPECT_TRUE(BRANCH_IS_MONITORED(a));

  // Cleared before each selection, so that a flag seen afterwards was set by the call under test.
  BRANCH_SET_MONITORED_ALL(false);
  EXPECT_FALSE(BRANCH_MONITOR_BY_ZONE(100.0, 0.0, 1, true));  // 138 and 69 kV: not both
  EXPECT_FALSE(BRANCH_IS_MONITORED(a));
  // The limits are 100 kV from below and 0 from above. Since 138 kV passes, an upper value of 0
  // means no upper limit.
  EXPECT_TRUE(BRANCH_MONITOR_BY_ZONE(100.0, 0.0, 1, false));
  EXPECT_TRUE(BRANCH_IS_MONITORED(a));
  EXPECT_TRUE(BRANCH_IS_MONITORED(b));  // one end in zone 1 at 138 kV
  BRANCH_SET_MONITORED_ALL(false);
  EXPECT_TRUE(BRANCH_MONITOR_BY_AREA(0.0, 0.0, 7, true));  // the branch's own area
  EXPECT_TRUE(BRANCH_IS_MONITORED(b));
  EXPECT_FALSE(BRANCH_IS_MONITORED(a));
  // The result tells whether anything matched; no bus or branch is in area 9.
  EXPECT_FALSE(BRANCH_MONITOR_BY_AREA(0.0, 0.0, 9, false));
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// Fixture with two buses at different voltages, 1.0 pu at 0.03 rad and 1.1 pu at 0, and in
// different areas. The unequal values make a mix-up of the two ends show in the results.
class BranchFlowExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    make_network({{N(1), 1.0, 0.03, true, 1, 1, 138.0}, {N(2), 1.1, 0.0, true, 2, 1, 138.0}});
  }
};

// Line-end shunts of j0.05 (from) and j0.07 (to), R = 0, X = 0.1.
TEST_F(BranchFlowExtras, LineEndShuntMvarWithBothOrOneEndClosed) {
  stage(N(1), N(2), 0.0, 0.1);
  BRANCH_TEMP.BSHTFR = 0.05;
  BRANCH_TEMP.BSHTTO = 0.07;
  BRANCH_TEMP.SHTFST = L_TRUE;
  BRANCH_TEMP.SHTTST = L_TRUE;
  const int l = commit();
  double near, far;
  // The second argument is the index of the bus taken as near. The near shunt gives 100 * 0.05 *
  // 1.0^2 = 5 Mvar, the far one 100 * 0.07 * 1.1^2 = 8.47 Mvar.
  BRANCH_END_SHUNT_MVAR(l, 1, near, far);
  EXPECT_NEAR(near, 5.0, 1e-12);
  EXPECT_NEAR(far, 100.0 * 0.07 * 1.21, 1e-12);
  BRANCH_END_SHUNT_MVAR(l, 2, near, far);
  EXPECT_NEAR(near, 100.0 * 0.07 * 1.21, 1e-12);
  EXPECT_NEAR(far, 5.0, 1e-12);
  // To end open: the far voltage is the divider of the open end, 1/0.07 over 1/0.07 - 0.1.
  BRANCH[l].BRKT = L_FALSE;
  BRANCH_END_SHUNT_MVAR(l, 1, near, far);
  const double r = (1.0 / 0.07) / (1.0 / 0.07 - 0.1);
  EXPECT_NEAR(near, 5.0, 1e-12);
  // Bus 2's 1.1 pu no longer plays a part: the open end rises from bus 1's 1.0 pu to about
  // 1.00705, which gives 7.099 Mvar.
  EXPECT_NEAR(far, 100.0 * 0.07 * r * r, 1e-9);
  BRANCH[l].SHTFST = L_FALSE;
  BRANCH_END_SHUNT_MVAR(l, 1, near, far);
  EXPECT_EQ(near, 0.0);
  // Bus index 7 is at neither end of the branch, so the result is 0.
  BRANCH_END_SHUNT_MVAR(l, 7, near, far);
  EXPECT_EQ(far, 0.0);
}

TEST_F(BranchFlowExtras, TieFlowGoesToTheAreaAtTheFarEnd) {
  const int l = add_line(1, 2, 0.0, 0.1);
  fill_flow_terms(l);
  double pf, qf, pt, qt;
  BRANCH_FLOW_AT_END(l, 1, pf, qf);
  BRANCH_FLOW_AT_END(l, 2, pt, qt);
  // The sums are indexed directly by area number and kept in per unit, hence the division by the
  // 100 MVA base in the checks.
  std::vector<double> p(1001, 0.0), q(1001, 0.0);
  AREA_TIE_FLOW_ADD(l, 1, p, q);
  EXPECT_NEAR(p[2], pf / 100.0, 1e-12);
  EXPECT_NEAR(q[2], qf / 100.0, 1e-12);
  AREA_TIE_FLOW_ADD(l, 2, p, q);
  EXPECT_NEAR(p[1], pt / 100.0, 1e-12);
  EXPECT_NEAR(pf, 100.0 * 1.0 * 1.1 * std::sin(0.03) / 0.1, 1e-9);
}

TEST_F(BranchFlowExtras, FlowsIntoAnOperatingPointSlot) {
  const int l = add_line(1, 2, 0.0, 0.1);
  BRANCH_PREPARE_SOLUTION();
  fill_flow_terms(l);
  BRANCH_FLOWS_TO_SLOT(3);
  // Slots are numbered from 1 but the array starts at 0, so slot 3 is element 2. The value is the
  // from-end flow, about 33.0 MW.
  EXPECT_NEAR(BRANCHST[l].MWFLOW[2], 100.0 * 1.1 * std::sin(0.03) / 0.1, 1e-9);
}

TEST_F(BranchFlowExtras, MonitoringAtOneBus) {
  const int l = add_line(1, 2, 0.0, 0.1);
  BRANCH_LINK_ALL();
  BRANCH_SET_MONITORED_ALL(false);
  BUS[2].MONITOR = L_FALSE;
  // With true the bus at the other end must be monitored too, and bus 2 is not. With false, being
  // connected to bus 1 is enough.
  BRANCH_MONITOR_AT_BUS(N(1), true);
  EXPECT_FALSE(BRANCH_IS_MONITORED(l));
  BRANCH_MONITOR_AT_BUS(N(1), false);
  EXPECT_TRUE(BRANCH_IS_MONITORED(l));
}

}  // namespace
}  // namespace kelvora
