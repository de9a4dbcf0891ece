// Operating-point slots, the case-wide backup, the run options of scripts,
// and the checks the auxiliary openers make before they open anything.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/params.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "services/clear_case.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/rmtctrl.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/op_point.h"
#include "network/shunt/shunt.h"
#include "steady/op_slots.h"
#include "services/prm_file.h"

namespace kelvora::filestest {
namespace {

class CaseSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    const auto path = temp_path("slots14.ntw");
    CASE_FILE_SAVE(s, path.string());
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
    ui::MSGWIN_CLEAR();
  }
};

TEST_F(CaseSlots, SlotOneBringsBackTheCaseAsReadAfterASolve) {
  const int b = BUS_FIND_INDEX(EXTNUM{12, 0});
  const double v_read = BUS[b].UM;
  const double a_read = BUS[b].UA;
  int s = 0;
  PF_RUN_AND_REPORT(s);
  ASSERT_EQ(s, 0);
  ASSERT_NE(BUS[b].UM, v_read);
  BRANCH[1].BRKF = L_FALSE;
  CASE_STATE_RESTORE(1);
  EXPECT_EQ(BUS[b].UM, v_read);
  EXPECT_EQ(BUS[b].UA, a_read);
  EXPECT_TRUE(IS_TRUE(BRANCH[1].BRKF));
}

// Every value an operating point covers, and those its restore sets on the
// way (squared voltages, chain heads and links, the codes and controlled
// buses a tap changer's engagement sets), read from the tables.
std::vector<double> point_values() {
  std::vector<double> v;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    v.insert(v.end(), {b.UM, b.UA, b.U2, b.BSHT, b.BS, b.BC, b.GS, b.GC, double(b.SS), double(b.TIPO), double(b.TB),
                       double(b.CNTRB.main), double(b.CNTRB.sub), double(b.TAPCNTRL), double(b.STATUS)});
    v.insert(v.end(), {GEN[i].PG, GEN[i].QG, GEN[i].KPG, double(GEN[i].LIST)});
    v.insert(v.end(), {LOAD[i].PC, LOAD[i].QC, LOAD[i].KPC, LOAD[i].KQC});
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    v.insert(v.end(), {GENUNIT[u].PGEN, GENUNIT[u].QGEN, double(GENUNIT[u].STAT), double(GENUNIT[u].NEXT)});
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) v.insert(v.end(), {LOADUNIT[u].PL, LOADUNIT[u].QL, double(LOADUNIT[u].STATUS)});
  for (int i = 1; i <= SHUNT_COUNT; ++i) v.insert(v.end(), {SHUNT[i].BO, double(SHUNT[i].DISCR), double(SHUNT[i].STATUS)});
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) v.push_back(double(RMTGENCNTRL[e].ENGAGED));
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) v.push_back(double(RMTSHTCNTRL[e].ENGAGED));
  for (int i = 1; i <= BRANCH_COUNT; ++i) {
    const BRANCH_REC& r = BRANCH[i];
    v.insert(v.end(), {double(r.TIPO), r.TAP, r.DEF, double(r.BRKF), double(r.BRKT), double(r.ACTIVE),
                       double(r.CHGMODE), double(r.SHTFST), double(r.SHTTST), double(r.CTLBUSIDX)});
  }
  return v;
}

// What a contingency and its solution may leave behind, different in each
// round: voltages and codes, generation and unit states, loads, shunts,
// branch switching and controls.
void disturb(int round) {
  const double d = 0.01 * (round + 1);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UM += d;
    BUS[i].UA -= d;
    BUS[i].TIPO = round;
    BUS[i].TAPCNTRL = 0;
    GEN[i].QG += d;
    GEN[i].PG -= d;
    LOAD[i].PC *= 1.0 + d;
  }
  BUS[3].BSHT = 0.3 + d;
  BUS[4].STATUS = L_FALSE;
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    GENUNIT[u].QGEN += d;
    GENUNIT[u].NEXT = u % GENUNIT_COUNT + 1;
  }
  for (int i = 1; i <= GEN.capacity(); ++i) GEN[i].LIST = round;
  if (GENUNIT_COUNT > 0) GENUNIT[1].STAT = L_FALSE;
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) LOADUNIT[u].QL -= d;
  if (LOADUNIT_COUNT > 0) LOADUNIT[LOADUNIT_COUNT].STATUS = L_FALSE;
  for (int i = 1; i <= SHUNT_COUNT; ++i) SHUNT[i].BO += d;
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].ENGAGED = L_FALSE;
  for (int i = 1; i <= BRANCH_COUNT; ++i) {
    BRANCH[i].TIPO = BRANCH_CTL_RELEASED;
    BRANCH[i].CTLBUSIDX = 0;
    BRANCH[i].TAP += d;
  }
  BRANCH[1 + round].BRKF = L_FALSE;
  BRANCH[2 + round].BRKT = L_FALSE;
  BRANCH[3 + round].DEF = d;
  BRANCH[4 + round].ACTIVE = 0;
}

// The contingency run puts its base case back from a side-by-side copy of
// its slot: the tables must come out as the slot itself leaves them, tap
// changers engaged again included, round after round; once the slot is
// saved again the copy is no longer the slot's and the slot itself is used.
TEST_F(CaseSlots, SideBySideCopyOfASlotPutsBackWhatTheSlotPutsBack) {
  int s = 0;
  PF_RUN_AND_REPORT(s);
  ASSERT_EQ(s, 0);
  // A tap changer engaged in the saved point (the last branch, beyond those
  // the rounds open): the restore engages it again.
  const int tap = BRANCH_COUNT;
  ASSERT_GT(tap, 6);
  int held = 0;
  for (int i = 1; i <= BUS_COUNT() && held == 0; ++i) {
    if (BUS[i].TIPO == eq::LOAD) held = i;
  }
  ASSERT_GT(held, 0);
  BRANCH[tap].BC = BUS[held].NUM;
  BRANCH[tap].TIPO = BRANCH_CTL_TAP;
  CASE_STATE_SAVE(2);
  const std::vector<double> saved = point_values();
  NetworkPointCopy copy;
  NETWORK_POINT_COPY_SLOT(2, copy);
  ASSERT_TRUE(NETWORK_POINT_COPY_FITS(copy));
  EXPECT_TRUE(NETWORK_POINT_COPY_MATCHES_SLOT(copy));
  for (int round = 0; round < 3; ++round) {
    disturb(round);
    ASSERT_NE(point_values(), saved);
    CASE_STATE_RESTORE_POINT_FROM(2, copy);
    const std::vector<double> from_copy = point_values();
    disturb(round);
    CASE_STATE_RESTORE_POINT(2);
    EXPECT_EQ(from_copy, point_values()) << "round " << round;
    EXPECT_EQ(BUS[held].TIPO, eq::TAP_HELD) << "round " << round;
  }
  EXPECT_TRUE(NETWORK_POINT_COPY_MATCHES_SLOT(copy));

  // Saved again: the copy is stale and the slot's new point comes back.
  disturb(0);
  CASE_STATE_SAVE(2);
  EXPECT_FALSE(NETWORK_POINT_COPY_FITS(copy));
  disturb(1);
  CASE_STATE_RESTORE_POINT_FROM(2, copy);
  const std::vector<double> after_resave = point_values();
  disturb(1);
  CASE_STATE_RESTORE_POINT(2);
  EXPECT_EQ(after_resave, point_values());
  EXPECT_NE(after_resave, saved);

  // A copy of another slot, or none, is not used for slot 2 either.
  NETWORK_POINT_COPY_SLOT(3, copy);
  disturb(2);
  CASE_STATE_RESTORE_POINT_FROM(2, copy);
  const std::vector<double> other_slot = point_values();
  disturb(2);
  CASE_STATE_RESTORE_POINT(2);
  EXPECT_EQ(other_slot, point_values());
}

// The copy keeps the generators' chains with the buses its units were on:
// a unit found on another bus after the copy (moved, or its bus's number
// now another record's) is linked where the slot's restore links it.
TEST_F(CaseSlots, SideBySideCopyRelinksTheUnitsOfAnotherBus) {
  ASSERT_GE(GENUNIT_COUNT, 2);
  const int first = BUS_FIND_INDEX(GENUNIT[1].BUS);
  const int second = BUS_FIND_INDEX(GENUNIT[2].BUS);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_NE(first, second);
  int load_bus = 0;
  for (int i = BUS_COUNT(); i >= 1 && load_bus == 0; --i) {
    if (GEN[i].LIST == 0) load_bus = i;
  }
  ASSERT_GT(load_bus, 0);
  CASE_STATE_SAVE(2);
  NetworkPointCopy copy;
  NETWORK_POINT_COPY_SLOT(2, copy);
  ASSERT_TRUE(NETWORK_POINT_COPY_FITS(copy));

  const auto both_restores_agree = [&](const char* what) {
    disturb(0);
    CASE_STATE_RESTORE_POINT_FROM(2, copy);
    const std::vector<double> from_copy = point_values();
    disturb(0);
    CASE_STATE_RESTORE_POINT(2);
    EXPECT_EQ(from_copy, point_values()) << what;
  };
  both_restores_agree("as copied");

  // The first unit moved to a bus without generation.
  const EXTNUM was = GENUNIT[1].BUS;
  GENUNIT[1].BUS = BUS[load_bus].NUM;
  both_restores_agree("a unit moved");
  EXPECT_EQ(GEN[load_bus].LIST, 1);
  GENUNIT[1].BUS = was;
  both_restores_agree("the unit back");
  EXPECT_EQ(GEN[first].LIST, 1);

  // The second unit's bus and the bus without generation swap numbers: the
  // unit's number now names the other record.
  std::swap(BUS[second].NUM, BUS[load_bus].NUM);
  NE2NI_REBUILD();
  both_restores_agree("the numbers of two buses swapped");
  EXPECT_EQ(GEN[load_bus].LIST, 2);
  std::swap(BUS[second].NUM, BUS[load_bus].NUM);
  NE2NI_REBUILD();
  both_restores_agree("the numbers back");
  EXPECT_EQ(GEN[second].LIST, 2);
}

// Every bus load as evaluated (PCV, QCV).
std::vector<double> evaluated_loads() {
  std::vector<double> v;
  for (int i = 1; i <= BUS_COUNT(); ++i) v.insert(v.end(), {LOAD[i].PCV, LOAD[i].QCV});
  return v;
}

void scribble_evaluated_loads() {
  for (int i = 1; i <= BUS_COUNT(); ++i) LOAD[i].PCV = LOAD[i].QCV = -7.0;
}

// The contingency run puts its base case back with the loads evaluated in
// the same walk: the loads must come out as an evaluation of every bus after
// the slot itself is put back, to the bit, whatever the load models and
// whether voltages lie below the constant-power threshold.
struct LoadEvalCase {
  const char* file;
  double fi, fz;      // fractions of every load's P (Q gets them swapped)
  double threshold;   // VCONST_P of the working set
};

class CaseSlotsLoads : public ::testing::TestWithParam<LoadEvalCase> {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    FILE_KINDS_CLEAR();
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + GetParam().file, network, true), 0);
    ui::MSGWIN_CLEAR();
  }
};

TEST_P(CaseSlotsLoads, RestoreWithLoadsEvaluatesThemAsAnEvaluationAfterTheRestore) {
  const LoadEvalCase c = GetParam();
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = c.threshold;
  int loaded = -1;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    LOAD[i].FIP = LOAD[i].FZQ = c.fi;
    LOAD[i].FZP = LOAD[i].FIQ = c.fz;
    // Voltages spread around the threshold.
    BUS[i].UM = 0.9 + 0.2 * (i % 5) / 4.0;
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
    if (loaded < 0 && LOAD[i].PC != 0.0 && BUS[i].UM < c.threshold) loaded = i;
  }
  CASE_STATE_SAVE(2);
  NetworkPointCopy copy;
  NETWORK_POINT_COPY_SLOT(2, copy);
  ASSERT_TRUE(NETWORK_POINT_COPY_FITS(copy));
  for (int round = 0; round < 2; ++round) {
    disturb(round);
    scribble_evaluated_loads();
    CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(2, copy);
    const std::vector<double> point = point_values();
    const std::vector<double> loads = evaluated_loads();
    disturb(round);
    scribble_evaluated_loads();
    CASE_STATE_RESTORE_POINT(2);
    LOAD_EVAL_ALL_BUSES();
    EXPECT_EQ(point, point_values()) << "round " << round;
    EXPECT_EQ(loads, evaluated_loads()) << "round " << round;
  }
  // By hand at a loaded bus below the threshold: every part a constant
  // impedance drawing its value at the threshold.
  if (loaded > 0) {
    const double v = BUS[loaded].UM, w = v * v, m = c.threshold;
    const double p = LOAD[loaded].PC * ((1.0 - c.fi - c.fz) * w / (m * m) + c.fi * w / m + c.fz * w);
    EXPECT_NEAR(LOAD[loaded].PCV, p, 1e-12 * std::fabs(p));
  }
  // Saved again, the copy is stale: the slot is put back and evaluated.
  disturb(1);
  CASE_STATE_SAVE(2);
  disturb(0);
  scribble_evaluated_loads();
  CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(2, copy);
  const std::vector<double> loads = evaluated_loads();
  disturb(0);
  scribble_evaluated_loads();
  CASE_STATE_RESTORE_POINT(2);
  LOAD_EVAL_ALL_BUSES();
  EXPECT_EQ(loads, evaluated_loads());
}

INSTANTIATE_TEST_SUITE_P(PublicCases, CaseSlotsLoads,
                         ::testing::Values(LoadEvalCase{"ieee57cdf.iee", 0.0, 0.0, 0.0},
                                           LoadEvalCase{"ieee57cdf.iee", 0.3, 0.5, 0.97},
                                           LoadEvalCase{"ieee118cdf.iee", 0.0, 1.0, 1.02},
                                           LoadEvalCase{"ieee118cdf.iee", 0.25, 0.25, 0.0}));

// The tables lose a branch after the copy (the records it covers are not the
// tables' any more): the copy does not fit and is not put back.
TEST_F(CaseSlots, SideBySideCopyDoesNotFitTablesOfAnotherSize) {
  CASE_STATE_SAVE(2);
  NetworkPointCopy copy;
  NETWORK_POINT_COPY_SLOT(2, copy);
  ASSERT_TRUE(NETWORK_POINT_COPY_FITS(copy));
  --BRANCH_COUNT;
  EXPECT_FALSE(NETWORK_POINT_COPY_FITS(copy));
  ++BRANCH_COUNT;
  EXPECT_TRUE(NETWORK_POINT_COPY_FITS(copy));
  NETWORK_POINT_COPY_SLOT(0, copy);
  EXPECT_FALSE(NETWORK_POINT_COPY_FITS(copy));
}

TEST_F(CaseSlots, BackupSurvivesAnotherCaseAndRestoresTheTables) {
  int s = 0;
  CASE_BACKUP_ALL(s);
  ASSERT_EQ(s, 0);
  const int branches = BRANCH_COUNT;
  const double v = BUS[5].UM;
  CASE_NEW_DEFAULT(s);
  ASSERT_EQ(BUS_COUNT(), 1);
  CASE_RESTORE_ALL(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(BRANCH_COUNT, branches);
  EXPECT_EQ(BUS[5].UM, v);
}

// After an edit removed a bus, the check compacts the tables and the build
// that follows sees a consistent case.
TEST_F(CaseSlots, CheckAfterEditDropsTheRemovedBusAndItsBranches) {
  BUS_REMOVE(EXTNUM{14, 0});
  int s = 0;
  CASE_DATA_CHECK(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 13);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{14, 0}), 0);
  EXPECT_EQ(BRANCH_COUNT, 18);  // 9-14 and 13-14 are gone
  NETWORK_BUILD_AFTER_READ(s);
  EXPECT_EQ(s, 0);
}

TEST(RunOptions, ScriptSwitchesMapOntoTheNormalSetInvertedWhereTheyBlock) {
  PRM_SET_DEFAULTS();
  RUN_OPTIONS_SET(L_TRUE, L_TRUE, L_FALSE, L_TRUE, L_TRUE);
  const PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  EXPECT_EQ(n.BLOCK_TAP, L_FALSE);
  EXPECT_EQ(n.DISCRETE_TAP, L_TRUE);
  EXPECT_EQ(n.BLOCK_SHUNT, L_TRUE);
  EXPECT_EQ(n.INTERCHANGE, L_TRUE);
  EXPECT_EQ(n.BLOCK_SHIFT, L_FALSE);
  LOGICAL tap = 0, tdscr = 0, shunt = 0, inchg = 0, shift = 0;
  RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
  EXPECT_EQ(tap, L_TRUE);
  EXPECT_EQ(tdscr, L_TRUE);
  EXPECT_EQ(shunt, L_FALSE);
  EXPECT_EQ(inchg, L_TRUE);
  EXPECT_EQ(shift, L_TRUE);

  PF_SETTINGS[PF_SET_WORKING].MAX_ITER = 7;
  PF_SETTINGS_SAVE();
  PF_SETTINGS[PF_SET_WORKING].MAX_ITER = 99;
  PF_SETTINGS_RESTORE();
  EXPECT_EQ(PF_SETTINGS[PF_SET_WORKING].MAX_ITER, 7);
}

TEST(AuxOpeners, EachChecksTheDataItNeedsBeforeOpeningAnything) {
  struct Case {
    const char* name;
    bool network, dynamics;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"a.ctg", false, false, 3000, "Error(File): PF Contingencies data requires network data"},
      {"a.dyn", false, false, 5002, "Error(File): Dynamic models require network data"},
      {"a.evt", true, false, 1, "Events require network and dynamic data"},
      {"a.plv", true, false, 1, "Error(File): Plotting data require network and dynamic data"},
      {"a.drw", false, false, 1, "Error(File): Drawings require network data"},
      {"missing.sen", true, false, 7100, "Error(File): Unable to Open Sensitivity data file."},
  };
  for (const Case& c : cases) {
    FILE_KINDS_CLEAR();
    if (c.network) FILE_KIND_SET_LOADED("PFD");
    if (c.dynamics) FILE_KIND_MARK_LOADED("DYN");
    ui::MSGWIN_CLEAR();
    bool network = true;
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(temp_path(c.name).string(), network, true), c.status) << c.name;
    EXPECT_TRUE(any_line_contains(c.message)) << c.name;
  }
  // A drawing read quietly is passed over.
  FILE_KIND_SET_LOADED("PFD");
  bool network = true;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(temp_path("a.drw").string(), network, true), 0);
}

}  // namespace
}  // namespace kelvora::filestest
