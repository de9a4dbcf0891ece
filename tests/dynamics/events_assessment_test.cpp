// Dynamic contingencies through the run drivers and their assessment: a
// classical machine against an infinite bus, faulted at its terminal and
// cleared just before and just after the critical clearing time that the
// equal-area criterion gives, run as two contingencies of the table; and the
// voltage criteria watched during a run.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "../network/bus_fixture.h"
#include "core/params.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/assessment.h"
#include "dynamics/events/criteria.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "ctg_fixture.h"
#include "pass_run.h"
#include "platform/threads/run_flags.h"
#include "services/dispatch/tds_run.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// H = 3.5 s, E' = 1.2, X = 0.6 between E' and the infinite bus's source of
// 1.0 (X'd 0.3, a line of 0.2, the source's own 0.1), Pm = 1.0, 60 Hz.
constexpr double kH = 3.5, kE = 1.2, kX = 0.6, kPm = 1.0, kEinf = 1.0;
constexpr double kXd = 0.3, kXl = 0.2, kXinf = 0.1;
constexpr double kOmegaS = 2.0 * M_PI * 60.0;
constexpr double kFaultAt = 0.1;

// Equal-area criterion with no power transfer during the fault.
double critical_clearing_time() {
  const double pmax = kE * kEinf / kX;
  const double d0 = std::asin(kPm / pmax);
  const double dmax = M_PI - d0;
  const double dc = std::acos(kPm / pmax * (dmax - d0) + std::cos(dmax));
  return std::sqrt(4.0 * kH * (dc - d0) / (kOmegaS * kPm));
}

class CriticalPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // The message switch is the process's: given back as found.
    suppress_ = MSG_SUPPRESS_FLAG.load();
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    DYN_REGISTRY_CLEAR();
    const double d0 = std::asin(kPm * kX / (kE * kEinf));
    const cplx e = std::polar(kE, d0), i = (e - kEinf) / cplx(0.0, kX);
    const cplx v1 = kEinf + cplx(0.0, kXinf) * i;
    const cplx v2 = e - cplx(0.0, kXd) * i;
    BUS[1].UM = std::abs(v1);
    BUS[1].UA = std::arg(v1);
    BUS[2].UM = std::abs(v2);
    BUS[2].UA = std::arg(v2);
    for (int b = 1; b <= 2; ++b) BUS[b].MONITOR = L_TRUE;
    const cplx s1 = v1 * std::conj(-i), s2 = v2 * std::conj(i);
    GEN[1].PG = s1.real();
    GEN[1].QG = s1.imag();
    GEN[2].PG = s2.real();
    GEN[2].QG = s2.imag();
    // The infinite bus takes over the generation of its bus's unit.
    const int u1 = bustest::give_unit(1, 9.0, -9.0, 2.0);
    GENUNIT[u1].GROUP = 1;
    GENUNIT[u1].PGEN = s1.real();
    GENUNIT[u1].QGEN = s1.imag();
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = 1;
    GENUNIT[u].PGEN = s2.real();
    GENUNIT[u].QGEN = s2.imag();
    bustest::add_branch(EXTNUM{101, 0}, EXTNUM{102, 0}, BRANCH_KIND_LINE, 0.0, -1.0 / kXl);
    BRANCH[1].CKT = "1 ";
    bustest::link_all();
    passtest::read_record(BINF_TYPE, "  101 xx 100 100\n  0.1 100\n");
    ASSERT_EQ(DYN_STATUS, 0);
    passtest::read_record(SM01_TYPE, "  102 0 1 'GEN' /\n  0.3 0 0 0 3.5 0 /\n");
    ASSERT_EQ(DYN_STATUS, 0);
    FILE_KIND_MARK_LOADED("DYN");
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_CRITERIA = TDS_CRITERIA_REC{};
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 3.0;
  }
  void TearDown() override {
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
    FILE_KINDS_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  LOGICAL suppress_ = L_FALSE;

  // A bolted fault at the machine's terminal from kFaultAt, cleared after `clearing`.
  static void contingency(int k, const char* name, double clearing) {
    ctgtest::bus_fault(k, name, EXTNUM{102, 0}, 1e-6, kFaultAt, kFaultAt + clearing);
  }
};

TEST_F(CriticalPair, AssessmentRanksTheLateClearingUnstableAndTheEarlyOneStable) {
  const double tc = critical_clearing_time();
  ASSERT_GT(tc, 0.15);
  ASSERT_LT(tc, 0.2);
  TDSCTG_SET_COUNT(2);
  contingency(1, "CLEARED LATE", tc + 0.01);
  contingency(2, "CLEARED EARLY", tc - 0.01);
  // Results of an earlier run must not survive into this one.
  TDSCTG[2].ASSESS_MARGIN_OK = L_FALSE;
  TDSCTG[2].NTLBUS = 7;
  int status = -1;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(TDSCTG_GET_NAME(k).str());
    const TDSCTG_REC& c = TDSCTG[k];
    EXPECT_TRUE(IS_TRUE(c.ASSESS_DONE));
    ASSERT_EQ(c.NMBUS, 1);
    EXPECT_EQ(c.MBUS[0], (EXTNUM{102, 0}));
    EXPECT_LE(c.NTLBUS, 2);
  }
  const TDSCTG_REC& late = TDSCTG[1];
  const TDSCTG_REC& early = TDSCTG[2];
  EXPECT_FALSE(IS_TRUE(late.ASSESS_MARGIN_OK));
  EXPECT_LT(late.MARGIN[0], 0.0);
  EXPECT_TRUE(IS_TRUE(early.ASSESS_MARGIN_OK));
  EXPECT_TRUE(IS_TRUE(early.CONVERGED));
  // The early clearing's margin is the decelerating area the equal-area
  // criterion leaves between the peak of its first swing and the unstable
  // equilibrium pi - d0, per radian from d0 to there, times the system base.
  // The peak is the one the machine's equivalent reached (the last case
  // run is the early clearing); Pe = Pmax sin(load angle) exactly.
  const double pmax = kE * kEinf / kX, d0 = std::asin(kPm / pmax), du = M_PI - d0;
  const double peak = OMIB(1).AngleMax;
  ASSERT_GT(peak, 1.9);
  ASSERT_LT(peak, 2.2);
  auto energy = [&](double d) { return -pmax * std::cos(d) - kPm * d; };
  const double area = energy(du) - energy(peak);
  const double expected = SYSTEM_MVA_BASE * area / (du - d0);
  EXPECT_NEAR(early.MARGIN[0], expected, 0.05 * expected);
  EXPECT_EQ(early.MBUS[0], (EXTNUM{102, 0}));
}

// The margins of the equivalents are kept for a run that ended normally or
// by instability, not for one that failed.
TEST_F(CriticalPair, MarginsAreKeptOnlyForARunThatDidNotFail) {
  TDSCTG_SET_COUNT(1);
  contingency(1, "CLEARED EARLY", critical_clearing_time() - 0.01);
  int status = -1;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDSCTG[1].NMBUS, 1);
  const struct {
    const char* what;
    int code;
    bool margins;
  } cases[] = {
      {"normal end", TDS_END_TIME, true},
      {"asymptotic end", TDS_END_ASYMPTOTIC, true},
      {"lost synchronism", TDS_END_UNSTABLE, true},
      {"no convergence", TDS_END_NO_CONVERGENCE, false},
      {"network not a number", TDS_END_NET_NAN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDSCTG_CLEAR_RESULTS(1);
    int st = -1;
    TDS_ASSESS_MARGINS(1, c.code, st);
    EXPECT_EQ(TDSCTG[1].NMBUS, c.margins ? 1 : 0);
    if (c.margins) EXPECT_EQ(TDSCTG[1].MBUS[0], (EXTNUM{102, 0}));
    EXPECT_TRUE(IS_TRUE(TDSCTG[1].ASSESS_DONE));
  }
}

// The margin verdict of a run that ended normally is the machines' margin
// list's: a negative margin of a generation group or of an island's critical
// group is shown in its own row, the island's with its own verdict, and does
// not turn the machines' verdict.
TEST_F(CriticalPair, MarginVerdictIsTheMachinesListsAndTheIslandsHaveTheirOwn) {
  TDSCTG_SET_COUNT(1);
  contingency(1, "CLEARED EARLY", critical_clearing_time() - 0.01);
  int status = -1;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(IS_TRUE(TDSCTG[1].ASSESS_MARGIN_OK));
  ASSERT_EQ(TDSCTG[1].NMBUS, 1);
  const int machine = 1, group = MACH_COUNT() + 1, island = MACH_COUNT() + OMIB_GROUPS + 1;
  ASSERT_GE(OMIB_RECORD_COUNT(), island);
  ASSERT_GE(OMIB_ISLAND_COUNT(), 1);
  const double saved[] = {OMIB(machine).MarginForward, OMIB(group).MarginForward, OMIB(island).MarginForward};
  const double saved_inertia = MGROUP[1].M;
  // Group 1 takes part in the verdict only if it was formed.
  MGROUP[1].M = 1.0;
  const struct {
    const char* what;
    int record;
    bool margin_ok, island_ok;
  } cases[] = {
      {"machine with a negative margin", machine, false, true},
      {"generation group with a negative margin", group, true, true},
      {"island's critical group with a negative margin", island, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OMIB(c.record).MarginForward = -5.0;
    TDSCTG_CLEAR_RESULTS(1);
    int st = -1;
    TDS_ASSESS_MARGINS(1, TDS_END_TIME, st);
    EXPECT_EQ(IS_TRUE(TDSCTG[1].ASSESS_MARGIN_OK), c.margin_ok);
    EXPECT_EQ(IS_TRUE(TDSCTG[1].ASSESS_CMARGIN_OK), c.island_ok);
    if (c.record == group) {
      EXPECT_EQ(TDSCTG[1].GMARGIN[0], -5.0);
    }
    OMIB(machine).MarginForward = saved[0];
    OMIB(group).MarginForward = saved[1];
    OMIB(island).MarginForward = saved[2];
  }
  MGROUP[1].M = saved_inertia;
}

// A generation group with no machine in the run forms no equivalent: its row
// holds no margin, whatever its record's words hold (until the monitoring
// starts they keep what an earlier run left, or 0, which the margin table
// would list as a margin of a group that has no machines).
TEST_F(CriticalPair, GroupWithoutMachinesHasNoMarginInItsRow) {
  TDSCTG_SET_COUNT(1);
  contingency(1, "CLEARED EARLY", critical_clearing_time() - 0.01);
  int status = -1;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  const int group = MACH_COUNT() + 1;
  ASSERT_GE(OMIB_RECORD_COUNT(), group);
  const double saved_inertia = MGROUP[1].M;
  const double saved_forward = OMIB(group).MarginForward, saved_back = OMIB(group).MarginBack;
  const LOGICAL saved_side = OMIB(group).BackSide;
  MGROUP[1].M = 0.0;
  OMIB(group).MarginForward = OMIB(group).MarginBack = 0.0;
  OMIB(group).BackSide = L_TRUE;
  TDSCTG_CLEAR_RESULTS(1);
  int st = -1;
  TDS_ASSESS_MARGINS(1, TDS_END_TIME, st);
  // The report lists a group only below 900 (report_td_tables).
  EXPECT_GE(TDSCTG[1].GMARGIN[0], 900.0);
  EXPECT_GE(TDSCTG[1].GMARGIN_[0], 900.0);
  EXPECT_EQ(TDSCTG[1].GISLND[0], 0);
  EXPECT_FALSE(IS_TRUE(TDSCTG[1].GBCKSWING[0]));
  EXPECT_TRUE(IS_TRUE(TDSCTG[1].ASSESS_MARGIN_OK));
  MGROUP[1].M = saved_inertia;
  OMIB(group).MarginForward = saved_forward;
  OMIB(group).MarginBack = saved_back;
  OMIB(group).BackSide = saved_side;
}

// The damping part of the assessment: only a run that kept its synchronism
// is fitted, and one without a window after its last event is reported.
TEST_F(CriticalPair, DampingIsFittedOnlyAfterAStableRunWithAWindow) {
  TDSCTG_SET_COUNT(1);
  contingency(1, "CLEARED EARLY", 0.05);
  int status = -1;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  const int start = OMIB_START_SAMPLE;
  struct Case {
    const char* what;
    int code;
    int lines;
  };
  const Case cases[] = {
      {"normal end, no window", TDS_END_TIME, 1},
      {"asymptotic end, no window", TDS_END_ASYMPTOTIC, 1},
      {"lost synchronism", TDS_END_UNSTABLE, 0},
      {"no convergence", TDS_END_NO_CONVERGENCE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OMIB_START_SAMPLE = 0;
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    int st = -1;
    TDS_ASSESS_MARGINS(1, c.code, st);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(bustest::count_messages(" Unable to compute damping factors"), c.lines);
    EXPECT_EQ(TDSCTG[1].NDBUS, 0);
    EXPECT_TRUE(IS_TRUE(TDSCTG[1].ASSESS_DONE));
  }
  OMIB_START_SAMPLE = start;
}

// The assessment takes the run loop's status: a run that ended on a
// non-number (the correction of the states or of the voltages) keeps that
// status and gets no bus-violation lists, whatever was watched before it
// failed; a run that ended with status 0 lists its violations.
TEST_F(CriticalPair, BusViolationsAreListedOnlyForARunWhoseLoopEndedWithStatusZero) {
  TDSCTG_SET_COUNT(1);
  contingency(1, "CLEARED EARLY", critical_clearing_time() - 0.01);
  int status = -1;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  TDS_ALLOC_ALL(1, 2, 6, 4, status);
  ASSERT_EQ(status, 0);
  TDS_VIOL_ALLOC(status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* what;
    int code;
    int loop_status;
    int listed;
  };
  const Case cases[] = {
      {"end time", TDS_END_TIME, 0, 2},
      {"non-number in the states", TDS_END_FUNCTION_NAN, TDS_NAN_IN_DY, 0},
      {"non-number in the voltages", TDS_END_NET_NAN, TDS_NAN_IN_DV, 0},
  };
  const int code = TDS_TERM_CODE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int b = 1; b <= 2; ++b) CRTRBUSVIOL[static_cast<std::size_t>(b)].il = true;
    TDSCTG_CLEAR_RESULTS(1);
    TDS_TERM_CODE = c.code;
    double loading = -1.0, shortfall = -1.0;
    int branch = -1, bus = -1, st = c.loop_status;
    TDS_ASSESS_CASE(1, loading, branch, shortfall, bus, st);
    EXPECT_EQ(st, c.loop_status);
    EXPECT_EQ(TDSCTG[1].NILBUS, c.listed);
    EXPECT_TRUE(IS_TRUE(TDSCTG[1].ASSESS_DONE));
  }
  TDS_TERM_CODE = code;
  TDS_VIOL_FREE(status);
  TDS_FREE_ALL(status);
}

// Stop during the run of every dynamic contingency ends the simulation under
// way, which the simulation takes back; the list goes on with the next
// contingency, which runs to its end time.
TEST_F(CriticalPair, StopEndsTheContingencyUnderWayAndTheListGoesOn) {
  TDSCTG_SET_COUNT(2);
  contingency(1, "FIRST", 0.1);
  contingency(2, "SECOND", 0.1);
  RUN_STOP_FLAG.store(L_TRUE);
  int status = -1;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const std::vector<std::string> lines = testing_core::slave_lines([&] { TDS_RUN_CONTINGENCIES(status); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  const bool left = IS_TRUE(RUN_STOP_FLAG.load());
  RUN_STOP_FLAG.store(L_FALSE);
  EXPECT_FALSE(left);
  EXPECT_EQ(status, 0);
  std::vector<std::string> ends;
  for (const std::string& l : lines)
    if (l.rfind(" Termination code", 0) == 0) ends.push_back(l);
  EXPECT_EQ(ends, (std::vector<std::string>{" Termination code         : User requested",
                                            " Termination code         : Simulation Time"}));
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_TRUE(IS_TRUE(TDSCTG[2].ASSESS_DONE));
  EXPECT_EQ(TDSCTG[2].NMBUS, 1);
}

// The voltage checks on a hand-set voltage sequence.
TEST_F(CriticalPair, VoltageCriteriaRecordTheirFirstViolation) {
  int status = -1;
  TDS_ALLOC_ALL(1, 2, 6, 4, status);
  ASSERT_EQ(status, 0);
  TDS_VIOL_ALLOC(status);
  ASSERT_EQ(status, 0);
  TDS_MONITOR_ENABLE_FLAG = true;
  BUS[1].KV = 138.0;
  BUS[2].KV = 69.0;
  auto at = [](double v1, double v2) {
    TDS_SET_BUS_VOLTAGE_POLAR(1, v1, 0.0);
    TDS_SET_BUS_VOLTAGE_POLAR(2, v2, 0.0);
  };
  // Instantaneous high: 1.3 is no violation, 1.3001 is.
  at(1.3, 1.3);
  TDS_CHECK_VOLT_CRIT_A(0.0, 0.1);
  EXPECT_FALSE(CRTRBUSVIOL[1].ih);
  at(1.3001, 1.3001);
  TDS_CHECK_VOLT_CRIT_A(0.1, 0.1);
  EXPECT_TRUE(CRTRBUSVIOL[1].ih);
  EXPECT_DOUBLE_EQ(CRTRBUSVIOL[1].ih_time, 0.2);
  TDS_CHECK_VOLT_CRIT_A(0.2, 0.1);
  EXPECT_DOUBLE_EQ(CRTRBUSVIOL[1].ih_time, 0.2);
  // Timed high at 1.25 pu: 0.1 s, back to 1.1, then three steps; the 69-kV
  // bus is below the criterion's level.
  const double v[] = {1.25, 1.1, 1.25, 1.25, 1.25};
  for (int s = 0; s < 5; ++s) {
    at(v[s], v[s]);
    TDS_CHECK_VOLT_CRIT_C(1.0 + 0.1 * s, 0.1);
    if (s == 1) {
      EXPECT_EQ(CRTRBUSVIOL[1].th_accum, 0.0);
    }
    if (s == 2) {
      EXPECT_FALSE(CRTRBUSVIOL[1].th);
    }
  }
  EXPECT_TRUE(CRTRBUSVIOL[1].th);
  EXPECT_DOUBLE_EQ(CRTRBUSVIOL[1].th_time, 1.4);
  EXPECT_FALSE(CRTRBUSVIOL[2].th);
  // Nothing is examined while monitoring is off.
  TDS_MONITOR_ENABLE_FLAG = false;
  at(0.1, 0.1);
  TDS_CHECK_VOLT_CRIT_B(2.0, 0.1);
  EXPECT_FALSE(CRTRBUSVIOL[1].il);
  TDS_MONITOR_ENABLE_FLAG = true;
  TDS_CHECK_VOLT_CRIT_B(2.1, 0.1);
  EXPECT_TRUE(CRTRBUSVIOL[1].il);
  EXPECT_TRUE(CRTRBUSVIOL[2].il);
  // The bus-violation lists of a contingency, in bus order.
  TDSCTG_SET_COUNT(1);
  TDS_ASSESS_BUS_VIOL(1, status);
  EXPECT_EQ(TDSCTG[1].NIHBUS, 2);  // the instantaneous criteria watch 69 kV too
  EXPECT_EQ(TDSCTG[1].NTHBUS, 1);
  EXPECT_EQ(TDSCTG[1].NILBUS, 2);
  EXPECT_EQ(TDSCTG[1].ILBUS[1], (EXTNUM{102, 0}));
  TDS_VIOL_FREE(status);
  TDS_FREE_ALL(status);
}

}  // namespace
}  // namespace kelvora
