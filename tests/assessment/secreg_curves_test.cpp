// The region curve store and the curves drawn from a recorded direction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_curves.h"
#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_report.h"
#include "services/secreg_methods.h"
#include "steady/cpf_group.h"

namespace kelvora {
namespace {

class RegionCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    SREG_CURVES_CLEAR();
    // G1 500 of 100..800 MW, G2 300 of 50..400, G3 200 of 0..250.
    const char* names[3] = {"NORTH", "SOUTH", "EAST"};
    const double pg[3] = {500.0, 300.0, 200.0}, pmax[3] = {800.0, 400.0, 250.0}, pmin[3] = {100.0, 50.0, 0.0};
    for (int g = 1; g <= 3; ++g) {
      GROUP[g].NAME = names[g - 1];
      GROUP[g].PG = pg[g - 1];
      GROUP[g].PGMAX = pmax[g - 1];
      GROUP[g].PGMIN = pmin[g - 1];
    }
    SREG_CURVES_SET_WINDOW(2, true);
    SREG_CURVES_INIT("IEEE14");
  }
  void TearDown() override {
    for (int g = 1; g <= 3; ++g) GROUP[g] = GROUP_REC{};
    SREG_CURVES_CLEAR();
    SECREG_UI_HOOKS = SecregUiHooks{};
  }
};

TEST_F(RegionCurves, InitialisationTakesAxesFromTheTransferGroups) {
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  // (xmin, xmax, ymin, ymax, opx, opy, x name, y name) of each plane, by hand:
  // G1 min 0.95 (500 - 100 - 50) = 332.5; G2 min 0.95 (300 - 300 - 50) < 50;
  // G3 min 0.95 (200 - 300 - 100) < 0.
  struct Plane {
    float xmin, xmax, ymin, ymax, opx, opy;
    const char* x;
    const char* y;
  };
  const Plane want[3] = {{332.5f, 800.0f, 50.0f, 400.0f, 500.0f, 300.0f, "NORTH", "SOUTH"},
                         {332.5f, 800.0f, 0.0f, 250.0f, 500.0f, 200.0f, "NORTH", "EAST"},
                         {50.0f, 400.0f, 0.0f, 250.0f, 300.0f, 200.0f, "SOUTH", "EAST"}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    const GRAF_RECORD& r = g[k];
    EXPECT_FLOAT_EQ(r.XMIN, want[k].xmin);
    EXPECT_FLOAT_EQ(r.XMAX, want[k].xmax);
    EXPECT_FLOAT_EQ(r.YMIN, want[k].ymin);
    EXPECT_FLOAT_EQ(r.YMAX, want[k].ymax);
    EXPECT_EQ(r.OPX, want[k].opx);
    EXPECT_EQ(r.OPY, want[k].opy);
    EXPECT_EQ(r.XNAME.trimmed(), want[k].x);
    EXPECT_EQ(r.YNAME.trimmed(), want[k].y);
    EXPECT_EQ(r.TITLE.str(), "Basecase:     IEEE14" + std::string(20, ' '));
    EXPECT_EQ(r.TITLEC[0].trimmed(), "VS Limit");
    EXPECT_EQ(r.TITLEC[2].trimmed(), "VD Limit(*)");
    EXPECT_EQ(r.TITLEC[3].trimmed(), "OP Point");
    EXPECT_TRUE(IS_TRUE(r.XGRID) && IS_TRUE(r.YGRID));
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(IS_TRUE(r.SORT[c]));
      EXPECT_EQ(r.NPOINT[c], 0);
    }
    // Each slot keeps its own window flag.
    EXPECT_EQ(IS_TRUE(r.WNDOPEN), k == 1);
  }
  // A group minimum that the others' headroom does not reach.
  GROUP[2].PGMAX = 310.0;
  GROUP[3].PGMAX = 205.0;
  SREG_CURVES_INIT("X");
  EXPECT_FLOAT_EQ(SREG_CURVES_SNAPSHOT()[0].XMIN, 0.95f * (500.0f - 10.0f - 5.0f));
}

TEST_F(RegionCurves, APointGoesIntoTheSameSlotOfEveryPlane) {
  const double pts[3][3] = {{300, 500, 200}, {310, 480, 210}, {290, 520, 190}};  // G2, G1, G3
  for (int j = 0; j < 3; ++j) SREG_CURVE_ADD_POINT(2, pts[j][0], pts[j][1], pts[j][2], FText<60>("P"), j + 1);
  SREG_CURVES_SET_SORT(L_TRUE, L_FALSE, L_TRUE);
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  EXPECT_EQ(g[0].NPOINT[1], 3);
  EXPECT_EQ(g[0].CURRPOINT[1], 3);
  EXPECT_EQ(g[1].NPOINT[1], 0);
  for (int j = 1; j <= 3; ++j) {
    const double g2 = pts[j - 1][0], g1 = pts[j - 1][1], g3 = pts[j - 1][2];
    EXPECT_EQ(g[0].point(2, j).PX, g1);
    EXPECT_EQ(g[0].point(2, j).PY, g2);
    EXPECT_EQ(g[1].point(2, j).PX, g1);
    EXPECT_EQ(g[1].point(2, j).PY, g3);
    EXPECT_EQ(g[2].point(2, j).PX, g2);
    EXPECT_EQ(g[2].point(2, j).PY, g3);
    EXPECT_EQ(g[2].point(2, j).KIND, j);
  }
  for (const GRAF_RECORD& r : g) {
    EXPECT_EQ(r.SORT[0], L_FALSE);
    EXPECT_EQ(r.SORT[1], L_TRUE);
    EXPECT_EQ(r.SORT[2], L_FALSE);
  }
  // A full curve takes no more points; the trim keeps what was appended.
  for (int j = 0; j < GRAF_POINTS + 20; ++j) SREG_CURVE_ADD_POINT(1, 1.0, 2.0, 3.0, FText<60>(), j);
  SREG_CURVES_TRIM();
  EXPECT_EQ(SREG_CURVES_SNAPSHOT()[0].NPOINT[0], GRAF_POINTS);
  EXPECT_EQ(SREG_CURVES_SNAPSHOT()[0].point(1, GRAF_POINTS).KIND, GRAF_POINTS - 1);
  SREG_CURVES_RESET();
  EXPECT_EQ(SREG_CURVES_SNAPSHOT()[0].NPOINT[1], 0);
}

// Recorded directions of a VSA2 run become curve points: In crossings with
// code -d, Out crossings with +d, the thermal and voltage-violation ones only
// while valid, an In crossing at the operating point left out.
TEST_F(RegionCurves, ARecordedDirectionAddsItsCrossings) {
  SECREG_METHOD& m = SECREG_VSA2;
  SECREG_SET_NDIRECTIONS(3);
  m.NCTG = 0;
  int st = 0;
  SECREG_EDGES_INIT(m, st);
  ASSERT_EQ(st, 0);
  auto set = [](EDGE_RECORD& e, double dist, double g1, double g2, double g3) {
    e.DIST = dist;
    e.PG1 = g1;
    e.PG2 = g2;
    e.PG3 = g3;
    e.LABEL = "#" + std::to_string(static_cast<int>(dist));
  };
  // Direction 3: every crossing valid and away from the operating point but the thermal edge.
  set(m.VSEDGE(1, 3), 10.0, 490.0, 310.0, 200.0);
  set(m.VSEDGE(2, 3), 60.0, 440.0, 360.0, 200.0);
  m.TLEDGE(1, 3).VALID = m.TLEDGE(2, 3).VALID = L_FALSE;
  set(m.VVEDGE(1, 3), 20.0, 480.0, 320.0, 200.0);
  set(m.VVEDGE(2, 3), 40.0, 460.0, 340.0, 200.0);
  // Direction 1: the operating point inside; a thermal In crossing 5 MW out.
  set(m.VSEDGE(1, 1), 0.0, 500.0, 300.0, 200.0);
  set(m.VSEDGE(2, 1), 50.0, 550.0, 300.0, 150.0);
  set(m.TLEDGE(1, 1), 5.0, 505.0, 300.0, 195.0);
  set(m.TLEDGE(2, 1), 25.0, 525.0, 300.0, 175.0);
  m.VVEDGE(1, 1).VALID = m.VVEDGE(2, 1).VALID = L_FALSE;
  m.VSOPOK = L_TRUE;
  m.TLOPOK = L_FALSE;  // a contingency overloads a branch at the operating point
  m.VVOPOK = L_TRUE;
  ANG = {30.0, 60.0, 90.0};
  std::vector<std::string> status;
  int repaints = 0;
  SECREG_UI_HOOKS.process_count = [] { return 3; };  // two slaves: every direction refreshes
  SECREG_UI_HOOKS.plots_repaint = [&] { ++repaints; };
  SECREG_UI_HOOKS.status = [&](const std::string& s) { status.push_back(s); };

  int d = 3;
  VSA2_REGION_PLOT(d);
  d = 1;
  VSA2_REGION_PLOT(d);
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  auto codes = [&](int c) {
    std::vector<int> k;
    for (int j = 1; j <= g[0].NPOINT[static_cast<std::size_t>(c - 1)]; ++j) k.push_back(g[0].point(c, j).KIND);
    return k;
  };
  EXPECT_EQ(codes(1), (std::vector<int>{-3, 3, 1}));
  EXPECT_EQ(codes(2), (std::vector<int>{-1, 1}));
  EXPECT_EQ(codes(3), (std::vector<int>{-3, 3}));
  EXPECT_EQ(g[0].point(1, 3).PX, 550.0f);
  EXPECT_EQ(g[2].point(1, 3).PY, 150.0f);
  EXPECT_EQ(g[0].point(2, 1).LABEL.trimmed(), "#5");
  EXPECT_EQ(repaints, 2);
  EXPECT_EQ(status, (std::vector<std::string>{"Step:  3, Angle:   0.00 Completed",
                                              "Step:  1, Angle:  60.00 Completed"}));
  // The thermal curve is ordered by angle, the others by code.
  EXPECT_EQ(g[1].SORT[0], L_FALSE);
  EXPECT_EQ(g[1].SORT[1], L_TRUE);
  EXPECT_EQ(g[1].SORT[2], L_FALSE);

  SECREG_EDGES_FREE(m, st);
  SECREG_SET_NDIRECTIONS(0);
  ANG.clear();
}

// With five processes a direction recorded when 3 of 10 tasks are done
// paints nothing; the method's end repaints the plots whatever the count,
// with the curves' order set from the operating-point flags.
TEST_F(RegionCurves, TheMethodEndShowsEveryRecordedDirection) {
  SECREG_METHOD& m = SECREG_VSA2;
  SECREG_SET_NDIRECTIONS(2);
  m.NCTG = 0;
  int st = 0;
  SECREG_EDGES_INIT(m, st);
  ASSERT_EQ(st, 0);
  TASKLIST_ALLOC(10, st);
  ASSERT_EQ(st, 0);
  for (int t = 1; t <= 10; ++t) TASKLIST[t].STATE = t <= 3 ? TASK_FINISHED : TASK_RUNNING;
  m.VSEDGE(2, 1).DIST = 50.0;
  m.VSOPOK = m.VVOPOK = L_TRUE;
  m.TLOPOK = L_FALSE;
  int repaints = 0;
  SECREG_UI_HOOKS.process_count = [] { return 5; };
  SECREG_UI_HOOKS.plots_repaint = [&repaints] { ++repaints; };
  SECREG_UI_HOOKS.status = [](const std::string&) {};
  SECREG_REGION_PLOT(m, 1);
  EXPECT_EQ(repaints, 0);
  VSA2_CTG_LOG(st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(repaints, 1);
  const GRAF_RECORD r = SREG_CURVES_SNAPSHOT()[0];
  EXPECT_EQ(r.SORT[0], L_FALSE);
  EXPECT_EQ(r.SORT[1], L_TRUE);
  EXPECT_EQ(r.NPOINT[0], 1);
  TASKLIST_ALLOC(0, st);
  SECREG_SET_NDIRECTIONS(0);
}

TEST(RegionPlotRefresh, WithManySlavesOnlyEveryProcessCountTasks) {
  int st = 0;
  TASKLIST_ALLOC(10, st);
  ASSERT_EQ(st, 0);
  struct Case {
    int processes, finished;
    bool due;
  };
  for (const Case& c : {Case{3, 1, true}, Case{5, 5, true}, Case{5, 7, false}, Case{5, 10, true},
                        Case{4, 9, false}, Case{4, 8, true}}) {
    SCOPED_TRACE(c.processes * 100 + c.finished);
    for (int t = 1; t <= 10; ++t) TASKLIST[t].STATE = t <= c.finished ? TASK_FINISHED : TASK_RUNNING;
    SECREG_UI_HOOKS.process_count = [&c] { return c.processes; };
    EXPECT_EQ(VSA2_PLOT_REFRESH_DUE(), c.due);
  }
  SECREG_UI_HOOKS = SecregUiHooks{};
  TASKLIST_ALLOC(0, st);
}

}  // namespace
}  // namespace kelvora
