// The Prony analysis of the curve under a double click: a damped swing of
// 0.8 Hz decaying at 0.4 1/s recorded for 20 s is picked at a point of its
// line and analysed whole; a click off the curve or outside the plotting
// area does nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "dynamics/modal/prony_curve.h"
#include "plot_fixture.h"
#include "platform/ui/dialog.h"
#include "plots/plot_geometry.h"
#include "plots/plot_prony.h"

namespace kelvora {
namespace {

double swing(double t) { return 30.0 + 12.0 * std::exp(-0.4 * t) * std::sin(2.0 * M_PI * 0.8 * t); }

class PronyPick : public ::testing::Test {
 protected:
  void SetUp() override {
    TDS_EVENTS_CLEAR();
    plottest::make_set(1, 2000, [](int r, int c) {
      const double t = 0.01 * (r - 1);
      return static_cast<float>(c == 0 ? t : swing(t));
    });
    graph_ = plottest::add_graph("Angle", {1});
    PLOT_NEW_TDS_CURVES();
    PLOT_SET_AREA(GRAFP(graph_), PLOT_LAYOUT(600, 400));
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    ui::HEADLESS_DIALOGS_SHOWN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    TDS_EVENTS_CLEAR();
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
  }

  // The pixel of the curve at time t.
  void point_at(double t, int& px, int& py) const {
    PLOT_VALUE_TO_POINT(GRAFP(graph_), static_cast<float>(t), static_cast<float>(swing(t)), px, py);
  }
  int graph_ = 0;
};

TEST_F(PronyPick, AClickOnTheLineAnalysesTheWholeCurve) {
  // The current contingency's last event (in its list) at 0.5 s.
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  TDSCTG[1].NEV = 2;
  TDSCTG[1].EVENTTYPE[0] = TDSCTG[1].EVENTTYPE[1] = 3;
  TDSCTG[1].TIME[0] = 2.0;
  TDSCTG[1].TIME[1] = 0.5;
  TDS_LOAD_CTG_EVENTS(1);
  ui::HEADLESS_DIALOG_SCRIPT(PRONY_DIALOG_RESOURCE, [](ui::Dialog& d) {
    int s = 0;
    ui::DLG_USER_EDIT(d, PRONY_ORDER_FIELD, "20", s);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  // A click on the line: the pixel of the curve in the column one to the
  // right of the curve's point at 5 s.
  int px = 0, py = 0;
  point_at(5.0, px, py);
  float t = 0, v = 0;
  PLOT_POINT_TO_VALUE(GRAFP(graph_), px + 1, py, t, v);
  int column = 0;
  point_at(t, column, py);
  int status = -1;
  PRONY_RUN_ON_CURVE(graph_, px + 1, py, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ui::HEADLESS_DIALOGS_SHOWN().size(), 1u);
  const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Prony Analysis:");
  EXPECT_EQ(lines[2], " Signal: Curve 1");
  // From the last event of the contingency on (the first sample from 0.5 s).
  EXPECT_EQ(lines[3].substr(0, 31), " Initial System order:   20 To ");
  const double t0 = std::stod(lines[3].substr(lines[3].find('=') + 1));
  EXPECT_GE(t0, 0.5);
  EXPECT_LE(t0, 0.511);
  bool found = false;
  for (std::size_t k = 6; k < lines.size(); ++k) {
    double f = 0, d = 0, r = 0, a = 0, ph = 0;
    if (std::sscanf(lines[k].c_str(), "%lf %lf %lf %lf %lf", &f, &d, &r, &a, &ph) != 5) continue;
    if (std::fabs(f - 0.8) < 2e-3) {
      found = true;
      EXPECT_NEAR(d, 0.4, 5e-3) << lines[k];
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(PronyPick, AClickBesideTheCurveOrOutsideTheAreaDoesNothing) {
  int px = 0, py = 0;
  point_at(5.0, px, py);
  const PLT_REC& p = GRAFP(graph_);
  struct Case {
    const char* name;
    int x, y;
  };
  const Case cases[] = {
      {"20 pixels above the line", px, py - 20 >= p.AREA_TOP ? py - 20 : py + 20},
      {"left of the area", p.AREA_LEFT - 3, py},
      {"below the area", px, p.AREA_BOTTOM + 3},
      {"another graph", px, py},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    PRONY_RUN_ON_CURVE(std::string(c.name) == "another graph" ? graph_ + 5 : graph_, c.x, c.y, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ui::HEADLESS_DIALOGS_SHOWN().empty());
    EXPECT_TRUE(ui::MSGWIN_LINES_SNAPSHOT().empty());
  }
}

}  // namespace
}  // namespace kelvora
