// Static contingency tables and events: the tables' in-place edits, the
// text line of the events (read and written), and what each kind of event
// does to a small network and to the island balance. Expected values are
// worked by hand from the event definitions.

#include <gtest/gtest.h>

#include <string>

#include "pf_case_fixture.h"
#include "steady/pfctg.h"
#include "steady/pfunits.h"

namespace kelvora {
namespace {

using namespace pftest;

// ------------------------------------------------------------ tables

class PfctgTables : public ::testing::Test {
 protected:
  void SetUp() override {
    int s = 0;
    PFCTG_SETTINGS_RESET();
    PFCTG_FREE(s);
    PFEVT_FREE(s);
    PFCTG_CAPACITY = PFEVT_CAPACITY = 0;
  }
  int add(const char* name, int events) {
    int s = 0;
    const int k = PFCTG_APPEND(name, s);
    EXPECT_EQ(s, 0);
    for (int e = 0; e < events; ++e) {
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_SHUNTON, EXTNUM{k * 100 + e, 0}, EXTNUM{}, FText<2>(), 0.0, 0.0, s);
      EXPECT_EQ(s, 0);
    }
    return k;
  }
};

TEST_F(PfctgTables, GrowFromNothingAndKeepTheEndMarker) {
  const int k = add("A", 0);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(PFCTG.capacity(), 200);
  EXPECT_EQ(PFCTG[1].SOLSTATE, PFCTG_NOT_SOLVED);
  EXPECT_FALSE(PFCTG_IS_SELECTED(1));
  add("B", 1);
  EXPECT_EQ(PFEVT.capacity(), 100);
  EXPECT_TRUE(PFCTG_IS_SELECTED(2));
  EXPECT_EQ(PFCTG[3].FIRSTEVT, NEVT + 1);
  EXPECT_EQ(PFCTG_GET_NAME(0), FText<30>());
  EXPECT_EQ(PFCTG_GET_NAME(3), FText<30>());
  EXPECT_EQ(PFCTG_GET_NAME(2).trimmed(), "B");
  // Growth past the first 200 keeps every record.
  for (int j = 3; j <= 250; ++j) add(("C" + std::to_string(j)).c_str(), j == 250 ? 2 : 0);
  EXPECT_EQ(PFCTG_COUNT(), 250);
  EXPECT_GE(PFCTG.capacity(), 251);
  EXPECT_EQ(PFCTG_GET_NAME(2).trimmed(), "B");
  EXPECT_EQ(PFCTG[250].FIRSTEVT, 2);
  EXPECT_EQ(PFCTG[251].FIRSTEVT, 4);
}

TEST_F(PfctgTables, InsertDeleteAndEmptyKeepEventsContiguous) {
  add("A", 2);
  add("B", 1);
  add("C", 4);
  // Inserting into the first shifts every later contingency by one.
  int s = 0;
  PFEVT_INSERT(1, L_TRUE, PFEVT_T_SHUNTOFF, EXTNUM{7, 0}, EXTNUM{}, FText<2>(), 0.0, 0.0, s);
  EXPECT_EQ(PFEVT[3].TYPE, PFEVT_T_SHUNTOFF);
  EXPECT_EQ(PFCTG[2].FIRSTEVT, 4);
  EXPECT_EQ(PFCTG[4].FIRSTEVT, 9);
  PFEVT_DELETE(1, 3);
  EXPECT_EQ(PFCTG[2].FIRSTEVT, 3);
  EXPECT_EQ(NEVT, 7);
  // Deleting the first of three with 2, 1 and 4 events.
  PFCTG_DELETE(1);
  EXPECT_EQ(PFCTG_COUNT(), 2);
  EXPECT_EQ(NEVT, 5);
  EXPECT_EQ(PFCTG[3].FIRSTEVT, 6);
  EXPECT_EQ(PFCTG[2].FIRSTEVT, 2);
  EXPECT_EQ(PFEVT[2].BUS1.main, 300);
  EXPECT_EQ(PFEVT[5].BUS1.main, 303);
  PFCTG_CLEAR_EVENTS(1);
  EXPECT_EQ(PFCTG[1].FIRSTEVT, PFCTG[2].FIRSTEVT);
  EXPECT_EQ(NEVT, 4);
  EXPECT_EQ(PFEVT[1].BUS1.main, 300);
}

TEST_F(PfctgTables, UserTableRowsGoToTheFirstHolder) {
  add("A", 0);
  add("B", 0);
  PFCTG[1].UDTROW = 5;
  PFCTG[2].UDTROW = 5;
  EXPECT_TRUE(PFCTG_STATE_IN_USE(5));
  PFCTG_UDT_ROW_CLEAR(5);
  EXPECT_EQ(PFCTG[1].UDTROW, 0);
  EXPECT_EQ(PFCTG[2].UDTROW, 5);
  PFCTG_UDT_ROW_RENUMBER(5, 3);
  EXPECT_EQ(PFCTG[2].UDTROW, 3);
  PFCTG_CLEAR_RESULTS();
  EXPECT_FALSE(PFCTG_STATE_IN_USE(3));
}

// A record past the count that still holds results (a table read from a
// binary case file with little room, or the leftovers of deletions) is a
// fresh record once the table has grown; the records in use and their events
// are kept, and the capacity steps by 200 from the count.
TEST_F(PfctgTables, GrowthKeepsTheRecordsInUseAndRefreshesTheRest) {
  PFCTG_CAPACITY = 3;
  int s = 0;
  PFCTG_ALLOC(s);
  ASSERT_EQ(s, 0);
  PFCTG_REC& stale = PFCTG[3];
  stale.NAME = "OLD";
  stale.SOLSTATE = PFCTG_CONVERGED;
  stale.NVHIGH = 4;
  stale.UDTROW = 7;
  stale.REP[0].VHIGH = 1.2;
  stale.REP[0].CKT = "9 ";
  add("A", 1);
  add("B", 2);
  ASSERT_EQ(PFCTG.capacity(), 3);
  add("C", 0);
  EXPECT_EQ(PFCTG.capacity(), 202);
  EXPECT_EQ(PFCTG_CAPACITY, 202);
  const auto fresh_past_count = [] {
    for (int j = PFCTG_COUNT() + 1; j <= PFCTG.capacity(); ++j) {
      const PFCTG_REC& r = PFCTG[j];
      SCOPED_TRACE(j);
      ASSERT_EQ(r.FIRSTEVT, NEVT + 1);
      ASSERT_EQ(r.SOLSTATE, PFCTG_NOT_SOLVED);
      ASSERT_EQ(r.NVHIGH + r.NVLOW + r.NDV + r.NDQG + r.NLOADING + r.UDTROW, 0);
      ASSERT_TRUE(r.NAME.blank());
      ASSERT_EQ(r.REP[0].VHIGH, 0.0);
      ASSERT_EQ(r.REP[0].CKT, FText<2>("0 "));
    }
  };
  fresh_past_count();
  // The new contingency took the stale record's place without its results.
  EXPECT_EQ(PFCTG[3].NAME.trimmed(), "C");
  EXPECT_EQ(PFCTG[3].REP[0].VHIGH, 0.0);
  EXPECT_EQ(PFCTG[3].REP[0].CKT, FText<2>("0 "));
  for (int j = 4; j <= 202; ++j) add(("D" + std::to_string(j)).c_str(), j % 50 == 0 ? 1 : 0);
  EXPECT_EQ(PFCTG.capacity(), 401);
  fresh_past_count();
  EXPECT_EQ(PFCTG[1].NAME.trimmed(), "A");
  EXPECT_EQ(PFCTG[2].FIRSTEVT, 2);
  EXPECT_EQ(PFCTG[3].FIRSTEVT, 4);
  EXPECT_EQ(PFEVT[2].BUS1.main, 200);
  EXPECT_EQ(PFEVT[3].BUS1.main, 201);
  EXPECT_EQ(PFCTG[201].FIRSTEVT, 8);
  EXPECT_EQ(PFCTG[202].NAME.trimmed(), "D202");
  EXPECT_EQ(NEVT, 7);
}

// ------------------------------------------------------------ events on a small network

// Bus 1 swing, bus 2 a generator of 100 MW with two units (ids 1 and 2,
// 60 MW maximum each), bus 3 a load of 100 MW + 50 Mvar in units of 60 and
// 40 MW, bus 4 a generator of 50 MW; a 100 MVA base.
class PfctgEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    new_case(10, 10);
    b1_ = add_bus(1, 3, 1.02);
    b2_ = add_bus(2, 2, 1.01);
    b3_ = add_bus(3, 0);
    b4_ = add_bus(4, 2, 1.0);
    add_gen(b1_, 1.0, 0.0, -5.0, 5.0, 5.0);
    add_gen(b2_, 0.5, 0.0, -1.0, 1.0, 0.6);
    add_gen(b2_, 0.5, 0.0, -1.0, 1.0, 0.6);
    GENUNIT[GENUNIT_COUNT].ID = FText<2>("2 ");
    add_gen(b4_, 0.5, 0.0, -1.0, 1.0, 1.0);
    add_load(b3_, 0.6, 0.3);
    add_load(b3_, 0.4, 0.2);
    LOADUNIT[2].ID = FText<2>("2 ");
    BUS[b3_].BC = 1.0;
    BUS[b3_].BS = 1.0;
    BUS[b3_].SS = L_TRUE;
    add_branch(b1_, b2_, 0.01, 0.1, 0.0);
    add_branch(b2_, b3_, 0.01, 0.1, 0.0);
    add_branch(b1_, b3_, 0.01, 0.1, 0.0);
    add_branch(b3_, b4_, 0.01, 0.1, 0.0);
    for (int b = 1; b <= BRANCH_COUNT; ++b) BRANCH[b].CKT = FText<2>("1 ");
    finish();
    for (int i : {b1_, b2_, b4_}) GEN_SUM_UNITS(i);
    PFCTG_SETTINGS_RESET();
    ctg_ = PFCTG_APPEND("T", status_);
  }
  // Parses one event line into the contingency; the status of the parse.
  int parse(const std::string& line) {
    PFCTG_EVENT_LINE = line;
    FText<10> kw;
    rt::Target t[] = {rt::Target::of(kw)};
    rt::LIST_READ(line, t);
    int type = PFCTG_EVENT_NAME(kw);
    int s = 0;
    PFCTG_APPLY_EVENT(PFEVT_MODE_PARSE, ctg_, 0, type, s);
    return s;
  }
  // Applies the last parsed event; the status of the apply.
  int apply_last() {
    int type = 0, s = 0;
    PFCTG_APPLY_EVENT(PFEVT_MODE_APPLY, ctg_, NEVT, type, s);
    return s;
  }
  double balance(int i) { return *PFCTG_BALANCE_ENTRY(BUS[i].ISLAND); }
  double unit_mw(int u) { return LOADUNIT[u].PL * 100.0; }

  int b1_ = 0, b2_ = 0, b3_ = 0, b4_ = 0, ctg_ = 0, status_ = 0;
};

TEST_F(PfctgEvents, GenChangeIsCappedAtTheAvailableMaximum) {
  ASSERT_EQ(parse("GEN 2 50"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(GEN[b2_].PG, 1.2, 1e-12);
  EXPECT_NEAR(balance(b2_), -0.2, 1e-12);
  // A decrease has no lower cap.
  ASSERT_EQ(parse("gen 2 -150"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  GEN_SET_P_CAPPED(b2_, 1.0, status_);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(GEN[b2_].PG, -0.5, 1e-12);
  EXPECT_NEAR(balance(b2_), 1.5, 1e-12);
}

TEST_F(PfctgEvents, GenIdNeedsAUnitWithThatId) {
  EXPECT_EQ(parse("GENID 2 3 10"), 0);  // read, not valid, no error
  EXPECT_FALSE(IS_TRUE(PFEVT[NEVT].VALID));
  EXPECT_EQ(apply_last(), 4);
  EXPECT_EQ(parse("GENID 3 1 10"), 1);  // a bus without generation
  EXPECT_EQ(parse("GENID 2 2 10"), 0);
  EXPECT_TRUE(IS_TRUE(PFEVT[NEVT].VALID));
}

TEST_F(PfctgEvents, GenOffLeavesTheLossInTheBalanceOrHandsItOn) {
  ASSERT_EQ(parse("GENOFF 4 0"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_EQ(GEN_UNITS_IN_SERVICE(b4_), 0);
  EXPECT_NEAR(balance(b4_), 0.5, 1e-12);
  EXPECT_EQ(apply_last(), 4);  // nothing left in service
  // With scope 2 the island's other generators take it up.
  GEN_UNIT_SWITCH_ON(b4_, FText<2>("1 "), 0.5, status_);
  ASSERT_EQ(parse("GENOFF 4 1.5"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  const double before = GEN[b1_].PG + GEN[b2_].PG;
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(balance(b4_), 0.0, 1e-3);
  EXPECT_NEAR(GEN[b1_].PG + GEN[b2_].PG - before, 0.5, 1e-3);
  // A scope that names neither the area nor the island hands nothing on:
  // the loss stays in the balance and the event is applied, not refused as
  // an element that does not exist.
  GEN_UNIT_SWITCH_ON(b4_, FText<2>("1 "), 0.5, status_);
  ASSERT_EQ(parse("GENOFF 4 3"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  const double others = GEN[b1_].PG + GEN[b2_].PG;
  EXPECT_EQ(apply_last(), 0);
  EXPECT_EQ(GEN_UNITS_IN_SERVICE(b4_), 0);
  EXPECT_NEAR(balance(b4_), 0.5, 1e-12);
  EXPECT_EQ(GEN[b1_].PG + GEN[b2_].PG, others);
}

TEST_F(PfctgEvents, LoadChangeScalesTheUnitsAndRecordsTheRequest) {
  ASSERT_EQ(parse("LOAD 3 10 5"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(unit_mw(1), 66.0, 1e-9);
  EXPECT_NEAR(unit_mw(2), 44.0, 1e-9);
  EXPECT_NEAR((LOADUNIT[1].QL + LOADUNIT[2].QL) * 100.0, 55.0, 1e-9);
  EXPECT_NEAR(balance(b3_), 0.1, 1e-12);
  // Load units all out of service: the load stays 0, the request is kept.
  int s = 0;
  LOADUNIT_SWITCH_OFF(b3_, FText<2>(), s);
  PFCTG_MWBALANCE.fill(0.0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_EQ(LOADUNIT_SUM_P(b3_), 0.0);
  EXPECT_NEAR(balance(b3_), 0.1, 1e-12);
}

TEST_F(PfctgEvents, LoadSwitchingAndIslandLoad) {
  ASSERT_EQ(parse("LOADIDOFF 3 2 0"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(LOADUNIT_SUM_P(b3_), 0.6, 1e-12);
  EXPECT_NEAR(balance(b3_), -0.4, 1e-12);
  ASSERT_EQ(parse("LOADIDON 3 2 0"), 0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(LOADUNIT_SUM_P(b3_), 1.0, 1e-12);
  ASSERT_EQ(parse("LOADSYS 1 50 ' '"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(LOADUNIT_SUM_P(b3_), 1.5, 1e-9);
  EXPECT_NEAR(balance(b1_), 0.5, 1e-12);
  // A bus without load units has nothing to switch off.
  ASSERT_EQ(parse("LOADOFF 2 0"), 0);
  EXPECT_EQ(apply_last(), 4);
}

TEST_F(PfctgEvents, ShuntChangesAndShedding) {
  ASSERT_EQ(parse("SHUNT 3 50"), 0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(BUS_GET_SHUNT_B_ACTIVE(b3_), 1.5, 1e-12);
  ASSERT_EQ(parse("SHUNTSHD 3 150"), 0);
  EXPECT_EQ(PFEVT[NEVT].VAL2, 100.0);
  ASSERT_EQ(parse("SHUNTSHD 3 -10"), 0);
  EXPECT_EQ(PFEVT[NEVT].VAL2, 0.0);
  ASSERT_EQ(parse("SHUNTSHD 3 50"), 0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_NEAR(BUS_GET_SHUNT_B_ACTIVE(b3_), 0.75, 1e-12);
  ASSERT_EQ(parse("SHUNT 3 -75"), 0);
  EXPECT_EQ(apply_last(), 0);
  EXPECT_FALSE(IS_TRUE(BUS[b3_].SS));
  ASSERT_EQ(parse("SHUNTON 2"), 0);  // no device: read, applied as nothing
  EXPECT_EQ(apply_last(), 0);
}

TEST_F(PfctgEvents, BranchLinesReadAndWritten) {
  EXPECT_EQ(parse("BRANCH 1 2  ' 1'"), 0);
  EXPECT_EQ(PFEVT[NEVT].ID, FText<2>("1 "));
  EXPECT_EQ(parse("BRANCH 1 4 1"), 1);  // no such branch
  EXPECT_FALSE(IS_TRUE(PFEVT[NEVT].VALID));
  const int before = NEVT;
  EXPECT_EQ(parse("BRANCH 1 2"), 7000);  // no circuit id
  EXPECT_EQ(NEVT, before);
  EXPECT_EQ(parse("FOO 1 2 1"), 1);  // no such keyword
  EXPECT_EQ(NEVT, before);
  // The written form, columns fixed.
  int s = 0;
  PFEVT_INSERT(ctg_, L_TRUE, PFEVT_T_BRANCH, EXTNUM{1001, 0}, EXTNUM{20, 5}, FText<2>("1 "), 0.0, 0.0, s);
  int type = 0;
  PFCTG_APPLY_EVENT(PFEVT_MODE_FORMAT, ctg_, NEVT, type, s);
  EXPECT_EQ(PFCTG_EVENT_LINE.trimmed(), "BRANCH       1001        20.5  1");
  type = PFEVT_T_BRANCHIN;
  PFCTG_APPLY_EVENT(PFEVT_MODE_TEMPLATE, 0, 0, type, s);
  EXPECT_EQ(PFCTG_EVENT_LINE.view().substr(0, 10), "BRANCHIN  ");
  EXPECT_EQ(PFCTG_EVENT_LINE.view().substr(59, 2), "11");
  PFCTG_APPLY_EVENT(7, 0, 0, type, s);
  EXPECT_EQ(s, 5);
  PFEVT[NEVT].TYPE = 0;
  PFCTG_APPLY_EVENT(PFEVT_MODE_APPLY, ctg_, NEVT, type, s);
  EXPECT_EQ(s, 1);
}

TEST_F(PfctgEvents, BranchOpenThenCloseSavesTheAdmittances) {
  ASSERT_EQ(parse("BRANCH 2 3 1"), 0);
  ASSERT_EQ(parse("BRANCHIN 2 3 1"), 0);
  EXPECT_EQ(PFCTG_APPLY_EVENTS(ctg_), 0);
  EXPECT_TRUE(branch_ends_closed(BRANCH[2]));
  EXPECT_EQ(BRANCHD[2].G_[0], BRANCH[2].G);
}

// An island code with no balance entry (never reached, or an island
// numbered above 3333) is left out of the balance, nothing written past it.
TEST_F(PfctgEvents, GeneratorOnAnUnreachedNodeWritesNoBalance) {
  ASSERT_EQ(parse("GEN 4 10"), 0);
  PFCTG_MWBALANCE.fill(0.0);
  for (int code : {0, 10001, 40000}) {
    BUS[b4_].ISLAND = code;
    EXPECT_EQ(PFCTG_BALANCE_ENTRY(code), nullptr);
    EXPECT_EQ(apply_last(), 0);
  }
  for (double m : PFCTG_MWBALANCE) EXPECT_EQ(m, 0.0);
}

}  // namespace
}  // namespace kelvora
