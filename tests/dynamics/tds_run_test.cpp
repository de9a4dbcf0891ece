// The run loop of a time-domain simulation on an infinite bus feeding a
// shunt load: a run without events stays where it started and records one
// trend row per accepted step; stop requests, the time budget and events
// end or interrupt it as the run state says; the Integration Report lines.

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "one_bus_source.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/sanitizers.h"
#include "platform/ui/window_services.h"

namespace kelvora {
namespace {

bool has_line(const std::string& text) {
  for (const std::string& m : bustest::messages())
    if (m == text) return true;
  return false;
}

int index_of(const std::string& text) {
  const auto& m = bustest::messages();
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i] == text) return static_cast<int>(i);
  return -1;
}

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(onebus::infinite_source());
    int status = -1;
    TDS_SET_BUS_VOLTAGE_POLAR(1, v, angle);
    // The load is the shunt that draws what the infinite bus gives (its 75 %
    // of P and all of Q): S = V² (G - jB). The runs leave the rest of the
    // generation out (no conversion into shunts).
    TDS_NET_SET_SHUNT(1, 0.75 * 1.2 / (v * v), -0.4 / (v * v));

    TRENDDEF_ALLOC(10, status);
    ASSERT_EQ(status, 0);
    TREND_ALLOC(1, status);
    ASSERT_EQ(status, 0);
    TDS_EVENT_SOURCE = TdsEventSource{};
    // Events a run earlier in this process left loaded would be applied again.
    TDS_EVENTS_CLEAR();
    TDS_TOTAL_TIME = 10.0;
    TDS_TIME_BUDGET = 600.0;
    TDS_RUNS_UNATTENDED = false;
    RUN_STOP_FLAG.store(L_FALSE);
    RUN_HOLD_FLAG.store(L_FALSE);
    MSG_SUPPRESS_FLAG = L_FALSE;
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
    TREND_FREE(st);
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_TOTAL_TIME = 15.0;
    TDS_TIME_BUDGET = 600.0;
    TDS_RUNS_UNATTENDED = false;
  }
  void add_integrator_curve(int variable) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = TRENDDEF_COUNT() + 1;
    TRNDDEF_STAGED.category = PLOT_CAT_INT;
    TRNDDEF_STAGED.variable = variable;
    TRNDDEF_APPEND_STAGED();
  }
  const double v = 1.02, angle = 0.1;
};

TEST_F(RunLoop, RunWithoutEventsStaysFlatAndRecordsEveryAcceptedStep) {
  add_integrator_curve(1);  // step size
  add_integrator_curve(2);  // order
  const double vr0 = v * std::cos(angle), vi0 = v * std::sin(angle);
  int status = -1;
  TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_TREND, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_GE(TDS_TIME, 10.0);
  EXPECT_NEAR(TDS_VN()[1], vr0, 1e-8);
  EXPECT_NEAR(TDS_VN()[2], vi0, 1e-8);
  EXPECT_TRUE(TDS_STEADY_FLAG);

  const TDS_RUN_SUMMARY_REC& s = TDS_RUN_SUMMARY;
  EXPECT_EQ(TREND_ROW_COUNT(), s.steps);  // one row per accepted step, the zero step included
  EXPECT_GT(s.steps, 3);
  EXPECT_EQ(s.divergences, 0);
  // Row 1 is the zero step at t = 0, row 2 the first step of h0 = 0.001.
  EXPECT_EQ(TREND_SAMPLE(1, 0), 0.0F);
  EXPECT_EQ(TREND_SAMPLE(1, 1), 0.0F);
  EXPECT_FLOAT_EQ(TREND_SAMPLE(2, 0), 0.001F);
  EXPECT_FLOAT_EQ(TREND_SAMPLE(2, 1), 0.001F);
  EXPECT_EQ(s.smallest_step, 0.001);
  for (int r = 2; r <= TREND_ROW_COUNT(); ++r) {
    // The time column advances by the recorded step.
    EXPECT_NEAR(TREND_SAMPLE(r, 0) - TREND_SAMPLE(r - 1, 0), TREND_SAMPLE(r, 1), 1e-5 * TREND_SAMPLE(r, 0)) << r;
    EXPECT_TRUE(TREND_SAMPLE(r, 2) == 1.0F || TREND_SAMPLE(r, 2) == 2.0F) << r;
  }
  EXPECT_TRUE(has_line("Begining of initial conditon analysis >>>>"));
  EXPECT_TRUE(has_line("End of initial conditon analysis      <<<<"));
}

TEST_F(RunLoop, StopRequestEndsTheRunAndIsCleared) {
  RUN_STOP_FLAG.store(L_TRUE);
  int status = -1;
  TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_TREND, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_USER);
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  EXPECT_EQ(TDS_TIME, 0.0);  // the first pass, the zero step at t = 0, was still recorded
  EXPECT_EQ(TREND_ROW_COUNT(), 1);
  EXPECT_EQ(TDS_RUN_SUMMARY.smallest_step, 10.0);  // no non-zero step
  EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "Simulation Completed              ");
}

// A budget spent at once ends only an unattended run (a slave's), with code 1
// and a line naming the setting; a desktop or script run, whatever the budget
// and the message detail, and an unattended run without a budget, go on to
// their end time.
TEST_F(RunLoop, TimeBudgetEndsOnlyUnattendedRunsAndSaysSo) {
  const std::string said = "Warning(TDS): Run ended by the time budget of unattended runs: "
                           "[Simulation] UnattendedTimeBudget = 1e-09 s of computing";
  const struct {
    bool unattended;
    double budget;
    bool detail;
    bool ended;
  } cases[] = {
      {false, 1e-9, true, false},
      {false, 1e-9, false, false},
      {true, 0.0, false, false},
      {true, 1e-9, false, true},
      {true, 1e-9, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unattended) + " " + std::to_string(c.budget) + " " + std::to_string(c.detail));
    ui::MSGWIN_CLEAR();
    TDS_RUNS_UNATTENDED = c.unattended;
    TDS_TIME_BUDGET = c.budget;
    MSG_DETAIL_FLAG.store(c.detail ? L_TRUE : L_FALSE);
    int status = -1;
    TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_NONE, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, c.ended ? TDS_END_BUDGET : TDS_END_TIME);
    if (c.ended) {
      EXPECT_LT(TDS_TIME, 1.0);
    } else {
      EXPECT_GE(TDS_TIME, TDS_TOTAL_TIME);
    }
    EXPECT_EQ(has_line(said), c.ended);
  }
}

TEST_F(RunLoop, EventsAreAppliedAtTheirTimeAndReSolvedWithAZeroStep) {
  // Two events at t = 0 (applied together in the second pass) and one at
  // t = 0.3337 that the steps have to land on.
  std::vector<double> times = {0.0, 0.0, 0.3337};
  std::size_t next = 0;
  std::vector<double> applied_at;
  TDS_EVENT_SOURCE.init = [&] { next = 0; };
  TDS_EVENT_SOURCE.next_time = [&] { return next < times.size() ? times[next] : TDS_NO_EVENT_TIME; };
  TDS_EVENT_SOURCE.apply_due = [&](bool& resolve) {
    const double t = times[next];
    while (next < times.size() && times[next] == t) {
      applied_at.push_back(TDS_TIME);
      ++next;
    }
    resolve = true;
  };
  TDS_EVENT_SOURCE.done = [&] { return next >= times.size(); };
  TDS_TOTAL_TIME = 1.0;
  int status = -1;
  TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_TREND, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  ASSERT_EQ(applied_at.size(), 3u);
  EXPECT_EQ(applied_at[0], 0.0);
  EXPECT_EQ(applied_at[1], 0.0);
  EXPECT_NEAR(applied_at[2], 0.3337, 1e-9);
  // t = 0 solved twice with h = 0, and the event instant 0.3337 recorded twice.
  EXPECT_EQ(TREND_SAMPLE(1, 0), 0.0F);
  EXPECT_EQ(TREND_SAMPLE(2, 0), 0.0F);
  EXPECT_FLOAT_EQ(TREND_SAMPLE(3, 0), 0.001F);
  int at_event = 0;
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r)
    if (std::abs(TREND_SAMPLE(r, 0) - 0.3337F) < 1e-6F) ++at_event;
  EXPECT_EQ(at_event, 2);
}

TEST_F(RunLoop, StatusBarShowsTimeAndStepWithFourDecimals) {
  std::vector<std::string> shown;
  const int token = ui::STATUS_BAR_OBSERVE([&](int part, const std::string& text) {
    if (part == 1) shown.push_back(text);
  });
  TDS_TOTAL_TIME = 0.5;
  int status = -1;
  TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_NONE, status);
  ui::STATUS_BAR_UNOBSERVE(token);
  ASSERT_EQ(status, 0);
  // One text per accepted step, then the closing one; each fills the
  // 34 characters before the field's NUL.
  ASSERT_EQ(static_cast<int>(shown.size()), TDS_RUN_SUMMARY.steps + 1);
  EXPECT_EQ(shown[0], "Time=    0.0000    Step=   0.0000 ");
  EXPECT_EQ(shown[1], "Time=    0.0010    Step=   0.0010 ");
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    ASSERT_EQ(shown[i].size(), 34u) << shown[i];
    EXPECT_EQ(shown[i].substr(0, 5), "Time=") << shown[i];
    EXPECT_EQ(shown[i].substr(15, 9), "    Step=") << shown[i];
    EXPECT_EQ(shown[i][10], '.') << shown[i];
    EXPECT_EQ(shown[i][28], '.') << shown[i];
  }
  EXPECT_EQ(shown.back(), "Simulation Completed              ");
}

TEST_F(RunLoop, IslandsAreSearchedAtTheStartAndAtEventInstantsOnly) {
  // An event at 0.5 s that marks the bus's island: the search of an event
  // instant that re-solves puts the island back; an event that asks for no
  // re-solve leaves the mark, since accepted steps search no islands.
  for (const bool resolve_asked : {false, true}) {
    TDS_EVENT_SOURCE = TdsEventSource{};
    bool applied = false;
    int searched = 0;
    TDS_EVENT_SOURCE.init = [&] { applied = false; };
    TDS_EVENT_SOURCE.next_time = [&] { return applied ? TDS_NO_EVENT_TIME : 0.5; };
    TDS_EVENT_SOURCE.apply_due = [&](bool& resolve) {
      searched = TDS_BUS_ISLAND_COLOR(1);
      TDS_NET.COLOR[1] = 5;
      applied = true;
      resolve = resolve_asked;
    };
    TDS_EVENT_SOURCE.done = [&] { return applied; };
    TDS_TOTAL_TIME = 1.0;
    int status = -1;
    TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_NONE, status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(applied);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    if (resolve_asked) {
      EXPECT_EQ(TDS_BUS_ISLAND_COLOR(1), searched);
    } else {
      EXPECT_EQ(TDS_BUS_ISLAND_COLOR(1), 5);
    }
  }
}

TEST_F(RunLoop, EventsAreAppliedAtTheirOwnTimeWhenTheLandingStepRoundsShort) {
  // Times at which the steps that land on the event sum to a hair below it:
  // the event is still applied there, not one smallest step later.
  for (const double te : {2.3105, 2.3653, 2.379, 2.4064}) {
    std::vector<double> applied_at;
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_EVENT_SOURCE.next_time = [&] { return applied_at.empty() ? te : TDS_NO_EVENT_TIME; };
    TDS_EVENT_SOURCE.apply_due = [&](bool& resolve) {
      applied_at.push_back(TDS_TIME);
      resolve = true;
    };
    TDS_EVENT_SOURCE.done = [&] { return !applied_at.empty(); };
    TDS_TOTAL_TIME = te + 0.2;
    int status = -1;
    TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_NONE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(applied_at.size(), 1u) << te;
    EXPECT_NEAR(applied_at[0], te, 1e-12) << te;
  }
}

TEST_F(RunLoop, IntegrationReportLinesOfEachEnd) {
  struct Case {
    int code;
    const char* termination;  // nullptr: none
    const char* detail;       // the line after the closing dashes, nullptr: none
  };
  const Case cases[] = {
      {0, " Termination code         : Simulation Time", nullptr},
      {-1, " Termination code         : User requested", nullptr},
      {1, " Termination code         : CPU time exceeded", nullptr},
      {2, " Termination code         : Instability detection", nullptr},
      {3, " Termination code         : Unable to converge", nullptr},
      {-2, " Termination code         : Assimptotic stability detection", nullptr},
      {7, " Termination code         : Model inconsistency",
       "Error(TDS): Missing diagonal element at IBUS bus:    101    ID: 0  position:  2:  2:    2"},
      {10, " Termination code         : Model inconsistency",
       "Error(TDS): Invalid function entry at IBUS bus:    101    ID: 0  position:  2:  2:    2"},
      {9, " Termination code         : Model inconsistency",
       "Error(TDS): Unidentified network model inconsistency at bus   101"},
      {12, nullptr, "Warning(TDS): Network singularity detected"},
      {-5, nullptr, nullptr},
  };
  const std::string dashes(68, '-');
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    TDS_RUN_SUMMARY = TDS_RUN_SUMMARY_REC{};
    TDS_RUN_SUMMARY.elapsed = 1.5;
    TDS_RUN_SUMMARY.steps = 123;
    TDS_RUN_SUMMARY.factorisations = 7;
    TDS_RUN_SUMMARY.rejected = 2;
    TDS_RUN_SUMMARY.divergences = 1;
    TDS_RUN_SUMMARY.entry = 1;
    TDS_RUN_SUMMARY.bus = EXTNUM{101, 0};
    TDS_RUN_SUMMARY.part_position = 2;
    TDS_RUN_SUMMARY.local = 2;
    TDS_RUN_SUMMARY.position = 2;
    TDS_TERM_CODE = c.code;
    TDS_INTEGRATION_REPORT();
    const auto& m = bustest::messages();
    ASSERT_GE(m.size(), 10u) << c.code;
    EXPECT_EQ(m[1], dashes);
    EXPECT_EQ(m[2], " Integration Report");
    EXPECT_EQ(m[4], " Simulation time          =     1.5000");
    EXPECT_EQ(m[5], " Smaller time step        =   10.00000");
    EXPECT_EQ(m[6], " Number of Steps          =        123");
    EXPECT_EQ(m[7], " Number of factorization  =          7");
    EXPECT_EQ(m[8], " Number of divergencies   =          1");
    EXPECT_EQ(m[9], " Number of rejected steps =          2");
    std::size_t next = 10;
    if (c.termination != nullptr) {
      ASSERT_GT(m.size(), next) << c.code;
      EXPECT_EQ(m[next++], c.termination) << c.code;
    }
    ASSERT_GT(m.size(), next) << c.code;
    EXPECT_EQ(m[next++], dashes) << c.code;
    if (c.detail != nullptr) {
      ASSERT_GT(m.size(), next) << c.code;
      EXPECT_EQ(m[next++], c.detail) << c.code;
    }
    EXPECT_EQ(m.size(), next) << c.code;
  }
  // A long run's counts keep their digits in the same columns.
  ui::MSGWIN_CLEAR();
  TDS_RUN_SUMMARY = TDS_RUN_SUMMARY_REC{};
  TDS_RUN_SUMMARY.steps = 1234567;
  TDS_RUN_SUMMARY.factorisations = 100000;
  TDS_RUN_SUMMARY.divergences = 99999;
  TDS_RUN_SUMMARY.rejected = 250000;
  TDS_TERM_CODE = 0;
  TDS_INTEGRATION_REPORT();
  const auto& m = bustest::messages();
  ASSERT_GE(m.size(), 10u);
  EXPECT_EQ(m[6], " Number of Steps          =    1234567");
  EXPECT_EQ(m[7], " Number of factorization  =     100000");
  EXPECT_EQ(m[8], " Number of divergencies   =      99999");
  EXPECT_EQ(m[9], " Number of rejected steps =     250000");
  (void)index_of;
}

// ---- Trend store ----

class TrendStore : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = -1;
    TRENDDEF_ALLOC(5, status);
    ASSERT_EQ(status, 0);
    MSG_SUPPRESS_FLAG = L_FALSE;
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    TREND_FREE(st);
  }
  static void define(int curve, float scale = 1.0F) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = curve;
    TRNDDEF_STAGED.category = PLOT_CAT_INT;
    TRNDDEF_STAGED.variable = 1;
    TRNDDEF_STAGED.scale = scale;
    TRNDDEF_APPEND_STAGED();
  }
  static std::vector<int> numbers() {
    std::vector<int> n;
    for (int k = 1; k <= TRENDDEF_COUNT(); ++k) n.push_back(TRNDDEF(k).curve);
    return n;
  }
};

// The three ways of recording a row share one row advance: the 2001st row
// finds the 2000 rows full, rows 1, 3, ..., 1999 of the columns it writes
// become rows 1 to 1000 (row 2000 is dropped), and the new row goes into row
// 1001. Columns the recorder does not write stay as they were. Row i holds
// values of i that a float keeps exactly.
TEST_F(TrendStore, The2001stRowHalvesTheColumnsItWritesAndLandsInRow1001) {
  struct Case {
    const char* name;
    int last;  // last column the recorder writes
    std::function<void()> alloc;
    std::function<void(int i)> record;
    std::function<float(int i, int c)> value;
  };
  const Case cases[] = {
      {"simulation step, one curve of five", 1,
       [] {
         define(1);
         int status = -1;
         TREND_ALLOC(1, status);
         ASSERT_EQ(status, 0);
       },
       [](int i) {
         TDS_INTEG.h = 0.5 * i;  // curve 1: the step size
         TREND_RECORD_STEP(i);
       },
       [](int i, int c) { return c == 0 ? static_cast<float>(i) : 0.5F * static_cast<float>(i); }},
      {"test-bench row", 3,
       [] {
         int status = -1;
         TREND_ALLOC(1, status);
         ASSERT_EQ(status, 0);
       },
       [](int i) { TREND_RECORD_TEST_ROW(i, i + 0.25, -i, 2.0 * i); },
       [](int i, int c) {
         const float f = static_cast<float>(i);
         return c == 0 ? f : c == 1 ? f + 0.25F : c == 2 ? -f : 2.0F * f;
       }},
      {"continuation point", 2,
       [] {
         int status = -1;
         TRENDDEF2_ALLOC(2, status);
         TREND_ALLOC(2, status);
         ASSERT_EQ(status, 0);
       },
       [](int i) {
         const float row[3] = {static_cast<float>(i), 10.0F * static_cast<float>(i), -static_cast<float>(i)};
         TREND_APPEND_ROW(row);
       },
       [](int i, int c) {
         const float f = static_cast<float>(i);
         return c == 0 ? f : c == 1 ? 10.0F * f : -f;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TRENDDEF_RESET();
    k.alloc();
    for (int i = 1; i <= 2000; ++i) k.record(i);
    ASSERT_EQ(TREND_ROW_COUNT(), 2000);
    ASSERT_EQ(TREND_SAMPLE(2000, 0), 2000.0F);
    // Columns nobody writes in this run: marked so a move would show.
    for (int c = k.last + 1; c < TRNDS.cols; ++c)
      for (int r = 1; r <= 2000; ++r) TRNDS.column(c)[r - 1] = static_cast<float>(100 * c + r);
    k.record(2001);
    ASSERT_EQ(TREND_ROW_COUNT(), 1001);
    for (int c = 0; c <= k.last; ++c) {
      for (int j = 1; j <= 1000; ++j) ASSERT_EQ(TREND_SAMPLE(j, c), k.value(2 * j - 1, c)) << "row " << j << " column " << c;
      EXPECT_EQ(TREND_SAMPLE(1001, c), k.value(2001, c)) << "column " << c;
    }
    for (int c = k.last + 1; c < TRNDS.cols; ++c)
      for (int r = 1; r <= 2000; ++r) ASSERT_EQ(TRNDS.column(c)[r - 1], static_cast<float>(100 * c + r)) << r << ' ' << c;
    k.record(2002);
    EXPECT_EQ(TREND_ROW_COUNT(), 1002);
    EXPECT_EQ(TREND_SAMPLE(1002, 0), 2002.0F);
  }
}

// Each halving doubles the spacing of the rows kept: after 3001 steps rows 1
// to 500 hold steps 1, 5, ..., 1997 (4j - 3), rows 501 to 1000 the steps
// 2001, 2003, ..., 2999 (2j + 999) and row 1001 step 3001. Step n > 2000
// ends in row 1000 + (n - 2001) mod 1000 + 1.
TEST_F(TrendStore, LaterHalvingsKeepTheWholeRunAtWiderSpacing) {
  define(1, 2.0F);
  int status = -1;
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  int n = 0;
  auto step = [&n] {
    ++n;
    TDS_INTEG.h = 0.25 * n;  // curve 1 doubled: 0.5 n
    TREND_RECORD_STEP(n);
  };
  while (n < 3001) step();
  ASSERT_EQ(TREND_ROW_COUNT(), 1001);
  for (int j = 1; j <= 1000; ++j) {
    const int from = j <= 500 ? 4 * j - 3 : 2 * j + 999;
    ASSERT_EQ(TREND_SAMPLE(j, 0), static_cast<float>(from)) << j;
    ASSERT_EQ(TREND_SAMPLE(j, 1), 0.5F * static_cast<float>(from)) << j;
  }
  EXPECT_EQ(TREND_SAMPLE(1001, 0), 3001.0F);
  while (n < 6017) step();
  ASSERT_EQ(TREND_ROW_COUNT(), 1017);
  EXPECT_EQ(TREND_SAMPLE(1, 0), 1.0F);
  for (int r = 1001; r <= 1017; ++r) EXPECT_EQ(TREND_SAMPLE(r, 0), static_cast<float>(5000 + r)) << r;
  for (int r = 2; r <= 1017; ++r) ASSERT_GT(TREND_SAMPLE(r, 0), TREND_SAMPLE(r - 1, 0)) << r;
  EXPECT_TRUE(bustest::messages().empty());  // halving is said nowhere
}

// However long the run, the samples stay in the 2000 rows allocated before
// it: the buffer is never reallocated, and the rows kept still run from the
// first step to the last.
TEST_F(TrendStore, AVeryLongRunStaysInTheRowsAllocatedBeforeIt) {
  define(1);
  int status = -1;
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TRNDS.capacity, 2000);
  ASSERT_EQ(TRNDS.data.size(), static_cast<std::size_t>(TRNDS.cols) * 2000U);
  const float* const buffer = TRNDS.data.data();
  const int steps = 100003;
  for (int n = 1; n <= steps; ++n) TREND_RECORD_STEP(n);
  EXPECT_EQ(TRNDS.data.data(), buffer);
  EXPECT_EQ(TRNDS.capacity, 2000);
  EXPECT_EQ(TRNDS.data.size(), static_cast<std::size_t>(TRNDS.cols) * 2000U);
  // 1000 + (100003 - 2001) mod 1000 + 1.
  ASSERT_EQ(TREND_ROW_COUNT(), 1003);
  EXPECT_EQ(TREND_SAMPLE(1, 0), 1.0F);
  EXPECT_EQ(TREND_SAMPLE(1003, 0), static_cast<float>(steps));
  for (int r = 2; r <= 1003; ++r) ASSERT_GT(TREND_SAMPLE(r, 0), TREND_SAMPLE(r - 1, 0)) << r;
}

TEST_F(TrendStore, WithoutCurvesTheTimeColumnIsStillRecorded) {
  int status = -1;
  TREND_ALLOC(1, status);
  TREND_RECORD_STEP(0.5);
  TREND_RECORD_STEP(0.75);
  EXPECT_EQ(TREND_ROW_COUNT(), 2);
  EXPECT_EQ(TREND_SAMPLE(2, 0), 0.75F);
}

TEST_F(TrendStore, SecondSetRowsAndTheSwitchBetweenSets) {
  int status = -1;
  TRENDDEF2_ALLOC(0, status);
  TREND_ALLOC(2, status);
  const float row[3] = {1.0F, 2.0F, 3.0F};
  TREND_APPEND_ROW(row);
  EXPECT_EQ(TREND_ROW_COUNT(), 0);  // M = 0 records nothing
  TRENDDEF2_ALLOC(2, status);
  TREND_ALLOC(2, status);
  TREND_APPEND_ROW(row);
  TREND_APPEND_ROW(row);
  EXPECT_EQ(TREND_ROW_COUNT(), 2);
  EXPECT_EQ(TREND_SAMPLE(2, 2), 3.0F);
  TREND_ALLOC(1, status);  // a simulation discards the continuation samples
  EXPECT_EQ(TREND_ROW_COUNT(), 0);
  TREND_APPEND_ROW(row);
  EXPECT_EQ(TREND_ROW_COUNT(), 0);
}

TEST_F(TrendStore, CurveNumbersCompactDeleteAndFind) {
  for (int c : {3, 7, 5}) define(c);
  TRNDDEF_COMPACT_CODES();
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 2}));
  define(3);
  TRNDDEF_DELETE(3);  // both records with 3 go, the gaps close
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(TRNDDEF(3).curve, 0);
  EXPECT_EQ(TRENDDEF_FIND(3), 0);
  EXPECT_EQ(TRENDDEF_FIND(2), 2);
  TRNDDEF_REC r = TRNDDEF(2);
  r.scale = 4.0F;
  TRNDDEF_REPLACE(r);
  EXPECT_EQ(TRNDDEF(2).scale, 4.0F);
  // A full table takes no more curves.
  for (int c = 10; c < 20; ++c) define(c);
  EXPECT_EQ(TRENDDEF_COUNT(), 5);
  TRENDDEF_RESET();
  EXPECT_EQ(TRENDDEF_COUNT(), 0);
  EXPECT_EQ(TRNDDEF(0).title, "Time (s)");
}

TEST_F(TrendStore, TestBenchRowsAndExternalTitles) {
  int status = -1;
  TREND_ALLOC(1, status);
  TREND_RECORD_TEST_ROW(0.1, 1.0, 2.5, -3.0);
  EXPECT_EQ(TREND_ROW_COUNT(), 1);
  EXPECT_EQ(TREND_SAMPLE(1, 3), -3.0F);
  TRNDDEFE_ALLOC(true, 2, status);
  ASSERT_EQ(status, 0);
  TRNDDEFE(2).title = "Speed";
  FText<256> text;
  EXPECT_TRUE(TRNDDEFE_GET_TITLE(2, text));
  EXPECT_EQ(text.trimmed(), "Speed");
  EXPECT_FALSE(TRNDDEFE_GET_TITLE(3, text));
  TRNDDEFE_FREE(true, status);
  EXPECT_FALSE(TRNDDEFE_GET_TITLE(0, text));
}

}  // namespace
}  // namespace kelvora
