// The geometry of the security-region plot: fonts and plot area from the
// window size, MW to pixels and back, tick labels, the order of the curve
// points and their tips; and the plot's own colour file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assessment/secreg/secreg_curves.h"
#include "assessment/secreg/secreg_edges.h"
#include "platform/settings/settings.h"
#include "plots/plot_prefs.h"
#include "plots/region_plot.h"

namespace kelvora {
namespace {

GRAF_RECORD slot(int w, int h, float xmin = 0.0f, float xmax = 100.0f, float ymin = 0.0f, float ymax = 50.0f) {
  GRAF_RECORD r;
  r.CLIENTW = w;
  r.CLIENTH = h;
  r.XMIN = xmin;
  r.XMAX = xmax;
  r.YMIN = ymin;
  r.YMAX = ymax;
  return r;
}

TEST(RegionPlotGeometry, PlotAreaFollowsTheWindowSize) {
  for (auto [w, fs] : std::vector<std::pair<int, int>>{{125, 8}, {126, 10}, {250, 10}, {251, 12}, {500, 12}, {501, 14}})
    EXPECT_EQ(SREG_FONT_SIZE(w), fs) << w;
  // 600 x 400: fs 14, area (59, 56)-(586, 358), 7 and 6 intervals.
  SregLayout l = SREG_LAYOUT(slot(600, 400));
  EXPECT_EQ(l.L, 59);
  EXPECT_EQ(l.T, 56);
  EXPECT_EQ(l.R, 586);
  EXPECT_EQ(l.B, 358);
  EXPECT_EQ(l.NX, 7);
  EXPECT_EQ(l.NY, 6);
  EXPECT_FLOAT_EQ(l.XSCALE, 527.0f / 100.0f);
  EXPECT_FLOAT_EQ(l.YSCALE, 302.0f / 50.0f);
  // A tiny window keeps an area of 40 by 40 pixels, beyond its client area.
  l = SREG_LAYOUT(slot(60, 30));
  EXPECT_EQ(l.L, 35);
  EXPECT_EQ(l.R, 75);
  EXPECT_EQ(l.B - l.T, 40);
  // One x interval up to 139 pixels of area, two from 140.
  EXPECT_EQ(SREG_LAYOUT(slot(139 + 43 + 10, 300)).NX, 1);  // fs 10: L 43, R = w - 10
  EXPECT_EQ(SREG_LAYOUT(slot(140 + 43 + 10, 300)).NX, 2);
  // An axis without a range still has a finite scale.
  EXPECT_TRUE(std::isfinite(SREG_LAYOUT(slot(600, 400, 5.0f, 5.0f)).XSCALE));
}

TEST(RegionPlotGeometry, PixelsAndMegawattsConvertBothWays) {
  GRAF_RECORD r = slot(600, 400, 300.0f, 800.0f, 50.0f, 400.0f);
  SREG_LAYOUT_STORE(r, SREG_LAYOUT(r));
  int px = 0, py = 0;
  // The top left corner of the axis ranges falls on that of the area.
  SREG_MW_TO_PIXEL(r, 300.0f, 400.0f, px, py);
  EXPECT_EQ(px, r.XORG);
  EXPECT_EQ(py, r.YORG);
  // 500 MW: 200 MW of 500 along 527 pixels is 210.8, cut to 210; 230 MW:
  // 170 of 350 MW along 302 pixels is 146.7, cut to 146.
  SREG_MW_TO_PIXEL(r, 500.0f, 230.0f, px, py);
  EXPECT_EQ(px, r.XORG + 210);
  EXPECT_EQ(py, r.YORG + 146);
  float x = 0.0f, y = 0.0f;
  SREG_PIXEL_TO_MW(r, r.XORG + 527, r.YORG + 151, x, y);
  EXPECT_NEAR(x, 800.0f, 1e-3);
  EXPECT_NEAR(y, 400.0f - 151.0f * 350.0f / 302.0f, 1e-3);
  // A reversed axis (a group's lower bound above its maximum) keeps its
  // sign: 450 MW lies half way between 500 and 400, drawn from the left.
  GRAF_RECORD rev = slot(600, 400, 500.0f, 400.0f, 50.0f, 400.0f);
  SREG_LAYOUT_STORE(rev, SREG_LAYOUT(rev));
  EXPECT_FLOAT_EQ(rev.XSCALE, 527.0f / -100.0f);
  SREG_MW_TO_PIXEL(rev, 450.0f, 400.0f, px, py);
  EXPECT_EQ(px, rev.XORG + 263);
  EXPECT_EQ(SREG_COORD_TEXT(512.5f, -3.25f), "x =     512.5000 y =      -3.2500");
  for (auto [w, h] : std::vector<std::pair<int, int>>{{600, 16}, {300, 14}, {200, 12}, {120, 10}})
    EXPECT_EQ(SREG_COORD_HEIGHT(w), h) << w;
}

TEST(RegionPlotGeometry, TickLabelsTakeTheirFormatFromTheMagnitude) {
  const std::vector<std::pair<float, const char*>> cases = {
      {9.99f, " 9.99000 "},   {10.0f, " 10.0000 "},   {-250.5f, "-250.500 "}, {1234.5f, " 1234.50 "},
      {99999.9f, " 99999.9 "}, {100000.0f, " 0.1D+06 "}, {-9.999996f, "******** "}};
  for (const auto& [v, text] : cases) EXPECT_EQ(SREG_TICK_LABEL(v), text) << v;
}

// The axes of a 600 x 400 slot (area 59..586 by 56..358, NX 7, NY 6) cut
// into equal intervals: tick k at the integer part of L + k (R - L) / NX
// (B - k (B - T) / NY upwards), labelled with min + k (max - min) / N; the y
// labels with their blank moved to the front. Worked by hand.
TEST(RegionPlotGeometry, TicksCutTheAxesIntoEqualIntervals) {
  struct Case {
    float xmin, xmax, ymin, ymax;
    std::vector<std::string> x, y;
  } cases[] = {
      {300.0f, 1000.0f, 0.0f, 1200.0f,
       {" 300.000 ", " 400.000 ", " 500.000 ", " 600.000 ", " 700.000 ", " 800.000 ", " 900.000 ", " 1000.00 "},
       {"  0.00000", "  200.000", "  400.000", "  600.000", "  800.000", "  1000.00", "  1200.00"}},
      {0.0f, 700000.0f, -60.0f, 0.0f,
       {" 0.00000 ", " 0.1D+06 ", " 0.2D+06 ", " 0.3D+06 ", " 0.4D+06 ", " 0.5D+06 ", " 0.6D+06 ", " 0.7D+06 "},
       {" -60.0000", " -50.0000", " -40.0000", " -30.0000", " -20.0000", " -10.0000", "  0.00000"}},
  };
  for (const Case& c : cases) {
    const GRAF_RECORD r = slot(600, 400, c.xmin, c.xmax, c.ymin, c.ymax);
    const SregLayout l = SREG_LAYOUT(r);
    std::vector<int> xpos, ypos;
    std::vector<std::string> x, y;
    for (const PlotTick& t : SREG_X_TICKS(r, l)) {
      xpos.push_back(t.pos);
      x.push_back(t.text);
    }
    for (const PlotTick& t : SREG_Y_TICKS(r, l)) {
      ypos.push_back(t.pos);
      y.push_back(t.text);
    }
    EXPECT_EQ(xpos, (std::vector<int>{59, 134, 209, 284, 360, 435, 510, 586}));
    EXPECT_EQ(ypos, (std::vector<int>{358, 307, 257, 207, 156, 106, 56}));
    EXPECT_EQ(x, c.x) << c.xmax;
    EXPECT_EQ(y, c.y) << c.ymin;
  }
}

std::vector<SregCurvePoint> points(const std::vector<std::array<int, 3>>& xyc) {
  std::vector<SregCurvePoint> p;
  for (const auto& q : xyc) p.push_back(SregCurvePoint{q[0], q[1], q[2], std::to_string(q[0]) + "," + std::to_string(q[1])});
  return p;
}

TEST(RegionPlotCurves, PointsAreOrderedByCodeOrByAngle) {
  // Codes 2, 2, 1: the exchange sort leaves 1 (third), 2 (second), 2 (first).
  auto p = points({{1, 0, 2}, {2, 0, 2}, {3, 0, 1}});
  SREG_ORDER_BY_CODE(p);
  EXPECT_EQ(p[0].x, 3);
  EXPECT_EQ(p[1].x, 2);
  EXPECT_EQ(p[2].x, 1);
  // The In crossings from the last direction down, then the Out crossings up.
  p = points({{0, 0, -1}, {0, 0, 1}, {0, 0, -3}, {0, 0, 3}, {0, 0, -2}, {0, 0, 2}});
  SREG_ORDER_BY_CODE(p);
  std::vector<int> codes;
  for (const auto& q : p) codes.push_back(q.code);
  EXPECT_EQ(codes, (std::vector<int>{-3, -2, -1, 1, 2, 3}));
  // Round (100, 100), clockwise on the screen from the right.
  p = points({{100, 90, 0}, {90, 100, 0}, {110, 100, 0}, {100, 110, 0}});
  SREG_ORDER_BY_ANGLE(p);
  EXPECT_EQ(p[0].tip, "110,100");
  EXPECT_EQ(p[1].tip, "100,110");
  EXPECT_EQ(p[2].tip, "90,100");
  EXPECT_EQ(p[3].tip, "100,90");
  // A point on the rounded centre has the angle 0 and sorts with those at 0.
  p = points({{100, 90, 0}, {100, 100, 0}, {100, 110, 0}});
  SREG_ORDER_BY_ANGLE(p);
  EXPECT_EQ(p[0].tip, "100,100");
}

// A curve's crossings round the operating point at (100, 100): Out
// crossings along the sweep, In crossings back, the sweep starting after the
// widest angle without a ray. Each point is (screen angle in degrees,
// distance in pixels, code); the expected orders are worked by hand.
TEST(RegionPlotCurves, CrossingsRoundTheOperatingPointMakeOneSimplePolygon) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 3>> pts;
    std::vector<int> order;
    bool round;  // no half turn without a ray
  };
  const std::vector<Case> cases = {
      {"inside: a star of Out crossings by their rays' angle",
       {{180, 40, 3}, {0, 40, 1}, {270, 40, 4}, {90, 40, 2}}, {1, 2, 3, 4}, true},
      {"outside: a band, Out crossings out and In crossings back",
       {{0, 10, -1}, {0, 20, 1}, {45, 12, -2}, {45, 25, 2}, {90, 11, -3}, {90, 22, 3}}, {1, 2, 3, -3, -2, -1}, false},
      {"a band across the angle 0 starts after the widest gap",
       {{350, 10, -1}, {350, 20, 1}, {0, 10, -2}, {0, 20, 2}, {10, 10, -3}, {10, 20, 3}}, {1, 2, 3, -3, -2, -1}, false},
      {"a plane whose rays are not in the directions' order (codes 1, 2, 3 at 90, 0 and 45 degrees)",
       {{90, 30, 1}, {0, 30, 2}, {45, 30, 3}, {90, 10, -1}, {0, 10, -2}, {45, 10, -3}}, {2, 3, 1, -1, -3, -2}, false},
      {"two directions on one ray keep their order by code",
       {{0, 30, 2}, {0, 40, 1}, {180, 30, 3}}, {1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SregCurvePoint> p;
    for (const auto& q : c.pts) {
      SregCurvePoint pt;
      const double a = q[0] * M_PI / 180.0;
      pt.fx = 100.0 + q[1] * std::cos(a);
      pt.fy = 100.0 + q[1] * std::sin(a);
      pt.code = static_cast<int>(q[2]);
      p.push_back(pt);
    }
    const bool round = SREG_ORDER_AROUND(p, 100.0, 100.0);
    EXPECT_EQ(round, c.round);
    std::vector<int> got;
    for (const SregCurvePoint& q : p) got.push_back(q.code);
    EXPECT_EQ(got, c.order);
  }
}

// The polygon of a ring (rays all round the operating point, In crossings
// inside): the outer ring closed on its first ray, in along that ray, the
// inner ring back to it. A band or a star is its points as they are.
TEST(RegionPlotCurves, ARingIsClosedOnItsFirstRay) {
  auto at = [](int x, int y, int code) { return SregCurvePoint{x, y, code, ""}; };
  // Out at (140,100) (100,140) (60,100) (100,60); In at a quarter of that.
  const std::vector<SregCurvePoint> ring = {at(140, 100, 1), at(100, 140, 2), at(60, 100, 3), at(100, 60, 4),
                                            at(100, 90, -4),  at(90, 100, -3),  at(100, 110, -2), at(110, 100, -1)};
  using V = std::vector<std::array<int, 2>>;
  EXPECT_EQ(SREG_REGION_VERTICES(ring, true), (V{{140, 100}, {100, 140}, {60, 100}, {100, 60}, {140, 100}, {110, 100},
                                                 {100, 90}, {90, 100}, {100, 110}, {110, 100}}));
  EXPECT_EQ(SREG_REGION_VERTICES(ring, false).size(), ring.size());
  const std::vector<SregCurvePoint> star(ring.begin(), ring.begin() + 4);
  EXPECT_EQ(SREG_REGION_VERTICES(star, true), (V{{140, 100}, {100, 140}, {60, 100}, {100, 60}}));
}

TEST(RegionPlotCurves, TipsShowTheLabelWithinFiftyEightCharacters) {
  EXPECT_EQ(SREG_TIP_TEXT(FText<60>(std::string(60, 'A'))), std::string(58, 'A') + " ");
  EXPECT_EQ(SREG_TIP_TEXT(FText<60>()), " ");
  EXPECT_EQ(SREG_TIP_TEXT(FText<60>("# 1 Nose Limit")), "# 1 Nose Limit ");
  EXPECT_FALSE(SREG_POINT_HAS_TIP(SregCurvePoint{0, 0, 0, "None "}));
  EXPECT_TRUE(SREG_POINT_HAS_TIP(SregCurvePoint{0, 0, 0, " "}));

  // A slot's curve in drawing order, counted by slot 1's counters.
  GrafTable g{};
  for (GRAF_RECORD& r : g) {
    r = slot(600, 400, 0.0f, 100.0f, 0.0f, 100.0f);
    SREG_LAYOUT_STORE(r, SREG_LAYOUT(r));
    r.SORT = {L_FALSE, L_TRUE, L_FALSE};
  }
  g[0].NPOINT = {2, 0, 0};
  g[1].BRD[0][0] = GRAF_POINT{10.0f, 20.0f, 1, FText<60>("OUT")};
  g[1].BRD[0][1] = GRAF_POINT{30.0f, 40.0f, -1, FText<60>("IN")};
  // The Out crossing first, then the In one back.
  const auto c = SREG_CURVE_PIXELS(g, 2, 1);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].tip, "OUT ");
  EXPECT_EQ(c[1].tip, "IN ");
  EXPECT_EQ(c[1].code, -1);
  int px = 0, py = 0;
  SREG_MW_TO_PIXEL(g[1], 30.0f, 40.0f, px, py);
  EXPECT_EQ(c[1].x, px);
  EXPECT_EQ(c[1].y, py);
  EXPECT_TRUE(SREG_CURVE_PIXELS(g, 2, 2).empty());
}

TEST(RegionPlotColours, KeptInTheirOwnFileApartFromTheTimeDomainPlots) {
  const auto file = std::filesystem::temp_directory_path() / ("kelvora_sreg_" + std::to_string(::getpid()) + ".prm");
  SREG_PREFS_PATH_SET({});
  EXPECT_EQ(SREG_PREFS_PATH(), settings::APP_DIRECTORY() / "SRegWnd_Pref.Prm");
  SREG_PREFS_PATH_SET(file);
  PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
  {
    std::ofstream out(file);
    for (int k = 1; k <= 10; ++k) out << 5000 + k << "\n";
    out << "letters\n7\n";
  }
  const std::int32_t td7 = PLOT_COLOR[7];
  SREG_PREFS_FILE();
  EXPECT_EQ(SREG_COLOR[10], 5010);
  EXPECT_EQ(SREG_COLOR[11], 65535);  // the default of trajectory 6
  EXPECT_EQ(SREG_DRAW_COLORS.WINDOW_BACKGROUND, 5001);
  EXPECT_EQ(SREG_DRAW_COLORS.PALETTE[1], 5006);  // trajectory 1 is entry 6
  EXPECT_EQ(PLOT_COLOR[7], td7);
  SREG_COLOR[33] = 42;
  ASSERT_TRUE(SREG_PREFS_WRITE());
  PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
  SREG_PREFS_READ_TABLE();
  EXPECT_EQ(SREG_COLOR[33], 42);
  EXPECT_EQ(SREG_COLOR[1], 5001);
  std::filesystem::remove(file);
  SREG_PREFS_PATH_SET({});
  PLOT_COLOR_TABLE_DEFAULTS(SREG_COLOR);
  SREG_PREFS_APPLY();
}


// A run of 92 directions (more than the 40 of the options dialog, fewer than
// the 360 a DSA line takes) with every crossing valid and away from the
// operating point: every curve of every slot draws 184 points, In and Out of
// each direction, none lost.
TEST(RegionPlotPoints, EveryDirectionOfALargeRunIsDrawn) {
  constexpr int kDirections = 92;
  SECREG_METHOD& m = SECREG_VSA2;
  SECREG_SET_NDIRECTIONS(kDirections);
  m.NCTG = 0;
  int st = 0;
  SECREG_EDGES_INIT(m, st);
  ASSERT_EQ(st, 0);
  SREG_CURVES_RESET();
  ANG.clear();
  for (int d = 1; d <= kDirections; ++d) {
    ANG.push_back(360.0 * (d - 1) / kDirections);
    const double a = ANG.back() * M_PI / 180.0;
    for (EDGE_ARRAY* edges : {&m.VSEDGE, &m.TLEDGE, &m.VVEDGE}) {
      for (int side = 1; side <= 2; ++side) {
        EDGE_RECORD& e = (*edges)(side, d);
        e.VALID = L_TRUE;
        e.DIST = side == 1 ? 10.0 : 50.0;
        e.PG1 = 500.0 + e.DIST * std::cos(a);
        e.PG2 = 300.0 + e.DIST * std::sin(a);
        e.PG3 = 200.0;
      }
    }
  }
  m.VSOPOK = m.TLOPOK = m.VVOPOK = L_TRUE;
  for (int d = 1; d <= kDirections; ++d) {
    int dd = d;
    VSA2_REGION_PLOT(dd);
  }
  SREG_CURVES_TRIM();
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  for (int k = 1; k <= GRAF_SLOTS; ++k) {
    for (int c = 1; c <= GRAF_CURVES; ++c) {
      SCOPED_TRACE(10 * k + c);
      const std::vector<SregCurvePoint> drawn = SREG_CURVE_PIXELS(g, k, c);
      ASSERT_EQ(drawn.size(), 2u * kDirections);
      // The Out crossings first, the In ones after them, and every
      // direction is there.
      EXPECT_GT(drawn.front().code, 0);
      EXPECT_LT(drawn.back().code, 0);
      std::vector<int> seen;
      for (const SregCurvePoint& p : drawn) seen.push_back(p.code);
      std::sort(seen.begin(), seen.end());
      for (int d = 1; d <= kDirections; ++d) {
        EXPECT_EQ(seen[static_cast<std::size_t>(kDirections - d)], -d);
        EXPECT_EQ(seen[static_cast<std::size_t>(kDirections + d - 1)], d);
      }
    }
  }
  SECREG_EDGES_FREE(m, st);
  SECREG_SET_NDIRECTIONS(0);
  SREG_CURVES_RESET();
  ANG.clear();
}

}  // namespace
}  // namespace kelvora
