// Where a graph lands: size classes, plotting area, ticks, tick labels, the
// pixel/value conversions, the zoom, the readout and the curve segments.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "plot_fixture.h"
#include "plots/plot_geometry.h"

namespace kelvora {
namespace {

using plottest::add_graph;
using plottest::make_set;

// Graph g's curves taken anew, viewed from 0 to 1 on a 600 x 400 client area.
PLT_REC& readout_view(int g) {
  PLOT_NEW_TDS_CURVES();
  PLT_REC& p = PLT(g);
  p.YMIN_VIEW = 0.0F;
  p.YMAX_VIEW = 1.0F;
  PLOT_SET_AREA(p, PLOT_LAYOUT(600, 400));
  return p;
}

struct LayoutCase {
  int w, h;
  int font, fh, left, top, right, bottom, nx, ny;
};

class PlotLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PlotLayoutCases, FollowTheWindowWidth) {
  const LayoutCase c = GetParam();
  const PlotLayout l = PLOT_LAYOUT(c.w, c.h);
  EXPECT_EQ(l.font_height, c.font);
  EXPECT_EQ(l.fh, c.fh);
  EXPECT_EQ(l.left, c.left);
  EXPECT_EQ(l.top, c.top);
  EXPECT_EQ(l.right, c.right);
  EXPECT_EQ(l.bottom, c.bottom);
  EXPECT_EQ(l.nx, c.nx);
  EXPECT_EQ(l.ny, c.ny);
}

// left = 3 FH + 3, top = 2 FH, right = W - margin (at least left + 40),
// bottom = H - margin (at least top + 40); ticks every 70 and 50 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotLayoutCases,
    ::testing::Values(LayoutCase{250, 300, 10, 12, 39, 24, 180, 254, 2, 4},
                      LayoutCase{251, 300, 12, 14, 45, 28, 166, 248, 1, 4},
                      LayoutCase{501, 400, 14, 16, 51, 32, 401, 342, 5, 6},
                      LayoutCase{60, 50, 10, 12, 39, 24, 79, 64, 1, 1},     // smallest area: 40 x 40
                      LayoutCase{290, 300, 12, 14, 45, 28, 205, 248, 2, 4}));

TEST(PlotGeometry, NarrowAreaGetsOneIntervalAnd140PixelsTwo) {
  // A width giving an area of 139 pixels, then 140 (W > 500: left 51, margin 100).
  PlotLayout a = PLOT_LAYOUT(600, 400);
  EXPECT_EQ(a.right - a.left, 449);
  EXPECT_EQ(a.nx, 6);
  // In the middle class left is 45 and the margin 85: 269 gives 139, 270 gives 140.
  EXPECT_EQ(PLOT_LAYOUT(269, 300).right - PLOT_LAYOUT(269, 300).left, 139);
  EXPECT_EQ(PLOT_LAYOUT(269, 300).nx, 1);
  EXPECT_EQ(PLOT_LAYOUT(270, 300).nx, 2);
}

TEST(PlotGeometry, TickLabelsFillNineCharacters) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {{3.5F, "   3.5000"},  {-12.25F, " -12.2500"}, {1234.5F, " 1234.500"},
               {0.0F, "   0.0000"},  {-999.5F, "-999.5000"}, {2500000.0F, "0.250D+07"},
               {-2500000.0F, "-.250D+07"}, {99999.5F, "99999.500"}, {-9999.5F, "-9999.500"},
               // Too wide for F9.3: the field is filled with asterisks.
               {100000.0F, "*********"}, {210000.0F, "*********"}, {-10000.0F, "*********"},
               {999999.875F, "*********"}, {-99999.5F, "*********"}, {-999999.5F, "*********"},
               {1000000.0F, "0.100D+07"}};
  for (const Case& c : cases) EXPECT_EQ(PLOT_TICK_LABEL(c.v), c.text) << c.v;
}

// Equal intervals between the view limits: tick t at the integer part of
// left + (right - left) t / NX (bottom - (bottom - top) t / NY upwards),
// labelled with the 9-character text of min + t (max - min) / N. Positions
// and labels worked by hand for a 700 x 400 window (area 51..600 by
// 32..342, NX 7, NY 6) and one of 269 x 300 (area 45..184, NX 1).
TEST(PlotGeometry, TicksCutTheViewIntoEqualIntervals) {
  const std::vector<int> x7 = {51, 129, 207, 286, 364, 443, 521, 600};
  const std::vector<int> y6 = {342, 290, 238, 187, 135, 83, 32};
  struct Case {
    int w, h;
    bool x_axis;
    float lo, hi;
    std::vector<int> pos;
    std::vector<std::string> labels;
  } cases[] = {
      {700, 400, true, 0.0F, 5.0F, x7,
       {"   0.0000", "   0.7143", "   1.4286", "   2.1429", "   2.8571", "   3.5714", "   4.2857", "   5.0000"}},
      // A long run: F9.3 holds 30000.000 to 90000.000; from 100000 on the
      // field is filled with asterisks.
      {700, 400, true, 0.0F, 210000.0F, x7,
       {"   0.0000", "30000.000", "60000.000", "90000.000", "*********", "*********", "*********",
        "*********"}},
      {700, 400, false, -1.0F, 1.0F, y6,
       {"  -1.0000", "  -0.6667", "  -0.3333", "   0.0000", "   0.3333", "   0.6667", "   1.0000"}},
      {700, 400, false, 0.0F, 6.0e6F, y6,
       {"   0.0000", "0.100D+07", "0.200D+07", "0.300D+07", "0.400D+07", "0.500D+07", "0.600D+07"}},
      // F9.3 holds a minus sign and four digits before the point, no more.
      {700, 400, false, -60000.0F, 0.0F, y6,
       {"*********", "*********", "*********", "*********", "*********", "*********", "   0.0000"}},
      {700, 400, false, -6000.0F, 0.0F, y6,
       {"-6000.000", "-5000.000", "-4000.000", "-3000.000", "-2000.000", "-1000.000", "   0.0000"}},
      {700, 400, false, 1000.0F, 1600.0F, y6,
       {" 1000.000", " 1100.000", " 1200.000", " 1300.000", " 1400.000", " 1500.000", " 1600.000"}},
      // One interval: labels at both ends only.
      {269, 300, true, 0.0F, 1.0F, {45, 184}, {"   0.0000", "   1.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + (c.x_axis ? " x " : " y ") + std::to_string(c.lo) + " to " +
                 std::to_string(c.hi));
    PLT_REC g;
    (c.x_axis ? g.XMIN_VIEW : g.YMIN_VIEW) = c.lo;
    (c.x_axis ? g.XMAX_VIEW : g.YMAX_VIEW) = c.hi;
    const PlotLayout l = PLOT_LAYOUT(c.w, c.h);
    std::vector<int> pos;
    std::vector<std::string> labels;
    for (const PlotTick& t : c.x_axis ? PLOT_X_TICKS(g, l) : PLOT_Y_TICKS(g, l)) {
      pos.push_back(t.pos);
      labels.push_back(t.text);
    }
    EXPECT_EQ(pos, c.pos);
    EXPECT_EQ(labels, c.labels);
  }
}

PLT_REC graph_600x400() {
  PLT_REC p;
  p.XMIN = p.XMIN_VIEW = 0.0F;
  p.XMAX = p.XMAX_VIEW = 10.0F;
  p.YMIN_PLOT = p.YMIN_VIEW = -1.0F;
  p.YMAX_PLOT = p.YMAX_VIEW = 1.0F;
  PLOT_SET_AREA(p, PLOT_LAYOUT(600, 400));
  return p;
}

TEST(PlotGeometry, PixelsAndValuesConvertBothWays) {
  const PLT_REC p = graph_600x400();
  // area 51..500 x 32..342: 44.9 pixels per second, 155 per unit.
  EXPECT_FLOAT_EQ(p.XSCALE, 44.9F);
  EXPECT_FLOAT_EQ(p.YSCALE, 155.0F);
  int px = 0, py = 0;
  PLOT_VALUE_TO_POINT(p, 5.0F, 0.0F, px, py);
  EXPECT_EQ(px, 51 + 224);  // 224.5 truncated
  EXPECT_EQ(py, 32 + 155);
  PLOT_VALUE_TO_POINT(p, 0.0F, 1.0F, px, py);
  EXPECT_EQ(px, 51);
  EXPECT_EQ(py, 32);
  float x = 0, y = 0;
  PLOT_POINT_TO_VALUE(p, 500, 342, x, y);
  EXPECT_FLOAT_EQ(x, 10.0F);
  EXPECT_FLOAT_EQ(y, -1.0F);
}

TEST(PlotGeometry, ZoomClampsXNotYAndResetsOutsideTheArea) {
  PLT_REC p = graph_600x400();
  // Overlapping the left edge and above the top: x starts at XMIN, y above 1.
  PLOT_ZOOM_TO_RECT(p, 275, 187, 10, 1);
  EXPECT_FLOAT_EQ(p.XMIN_VIEW, 0.0F);
  EXPECT_NEAR(p.XMAX_VIEW, 5.0F, 0.02);
  EXPECT_NEAR(p.YMIN_VIEW, 0.0F, 0.01);
  EXPECT_NEAR(p.YMAX_VIEW, 1.0F + 31.0F / 155.0F, 1e-5);
  PLOT_ZOOM_TO_RECT(p, 501 + 5, 100, 590, 200);  // wholly right of the area
  EXPECT_FLOAT_EQ(p.XMAX_VIEW, 10.0F);
  EXPECT_FLOAT_EQ(p.YMAX_VIEW, 1.0F);
  PLOT_ZOOM_TO_RECT(p, 100, 343 + 1, 200, 390);  // wholly below
  EXPECT_FLOAT_EQ(p.YMIN_VIEW, -1.0F);
}

// A fixed Y range entered top to bottom (minimum 1, maximum -1) zooms like
// any other, its view keeping the sign; only a rectangle of no width in
// values, or one whose values are not numbers, keeps the view.
TEST(PlotGeometry, ZoomKeepsTheViewOnlyWithoutAScale) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    float ymin, ymax;  // full Y range and view
    int x0, y0, x1, y1;
    bool zooms;
    float xmin_view, xmax_view, ymin_view, ymax_view;
  };
  // Area 51..500 x 32..342, 44.9 pixels per second; reversed, -155 per unit:
  // row 63 is -1 + 31/155 = -0.8 and row 125 is -1 + 93/155 = -0.4.
  const Case cases[] = {
      {"reversed range", 1.0F, -1.0F, 51, 63, 275, 125, true, 0.0F, 224.0F / 44.9F, -0.4F, -0.8F},
      {"reversed, drawn from the other corner", 1.0F, -1.0F, 275, 125, 51, 63, true, 0.0F, 224.0F / 44.9F, -0.4F, -0.8F},
      {"one pixel at the end of x", -1.0F, 1.0F, 500, 63, 520, 125, false, 0.0F, 10.0F, -1.0F, 1.0F},
      {"one row", 1.0F, -1.0F, 51, 100, 275, 100, false, 0.0F, 10.0F, 1.0F, -1.0F},
      {"range not a number", nan, 1.0F, 51, 63, 275, 125, false, 0.0F, 10.0F, nan, 1.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PLT_REC p = graph_600x400();
    p.YMIN_PLOT = p.YMIN_VIEW = c.ymin;
    p.YMAX_PLOT = p.YMAX_VIEW = c.ymax;
    PLOT_SET_AREA(p, PLOT_LAYOUT(600, 400));
    PLOT_ZOOM_TO_RECT(p, c.x0, c.y0, c.x1, c.y1);
    EXPECT_NEAR(p.XMIN_VIEW, c.xmin_view, 1e-5);
    EXPECT_NEAR(p.XMAX_VIEW, c.xmax_view, 1e-5);
    if (std::isnan(c.ymin_view)) {
      EXPECT_TRUE(std::isnan(p.YMIN_VIEW));
    } else {
      EXPECT_NEAR(p.YMIN_VIEW, c.ymin_view, 1e-5);
    }
    EXPECT_NEAR(p.YMAX_VIEW, c.ymax_view, 1e-5);
    if (!c.zooms) continue;
    // The zoomed view still runs top to bottom: -0.6 is drawn half way
    // down the area, 155 rows below its top.
    PLOT_SET_AREA(p, PLOT_LAYOUT(600, 400));
    int px = 0, py = 0;
    PLOT_VALUE_TO_POINT(p, 2.5F, -0.6F, px, py);
    EXPECT_NEAR(py, 32 + 155, 1);
  }
}

// Every pixel a segment list covers, with a plain DDA: the same for the
// merged segments as for one segment per pair of rows.
std::set<std::pair<int, int>> raster(const std::vector<PlotSegment>& segs) {
  std::set<std::pair<int, int>> px;
  for (const PlotSegment& s : segs) {
    const int n = static_cast<int>(std::max(std::fabs(s.x1 - s.x0), std::fabs(s.y1 - s.y0))) + 1;
    for (int i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      px.emplace(static_cast<int>(std::lround(s.x0 + t * (s.x1 - s.x0))), static_cast<int>(std::lround(s.y0 + t * (s.y1 - s.y0))));
    }
  }
  return px;
}

TEST(PlotGeometry, MergedSegmentsCoverTheSamePixelsAsEveryRow) {
  // Far more points than a curve holds, so that many share a pixel column.
  const int rows = 200000;
  std::vector<float> xs(rows), ys(rows);
  for (int r = 1; r <= rows; ++r) {
    const double t = 20.0 * (r - 1) / (rows - 1);
    xs[static_cast<std::size_t>(r - 1)] = static_cast<float>(t);
    ys[static_cast<std::size_t>(r - 1)] = static_cast<float>(std::sin(7.0 * t) + 0.3 * std::sin(331.0 * t));
  }
  PLT_REC p;
  p.XMIN_VIEW = 2.0F;  // zoomed: rows left and right of the area
  p.XMAX_VIEW = 12.0F;
  p.YMIN_VIEW = -1.0F;  // and clipped at top and bottom
  p.YMAX_VIEW = 1.0F;
  PLOT_SET_AREA(p, PLOT_LAYOUT(800, 500));
  std::vector<PlotSegment> merged;
  PLOT_CURVE_SEGMENTS(p, xs.data(), ys.data(), rows, true, merged);
  EXPECT_LT(merged.size(), 4U * 800U);
  // Reference: one segment per row pair, both ends in pixels of the same
  // truncation, skipped when both ends lie beside the area, clipped.
  std::vector<PlotSegment> every;
  std::vector<PlotSegment> one;
  for (int r = 1; r < rows; ++r) {
    PLOT_CURVE_SEGMENTS(p, xs.data() + r - 1, ys.data() + r - 1, 2, true, one);
    every.insert(every.end(), one.begin(), one.end());
  }
  EXPECT_GT(every.size(), 10U * merged.size());
  EXPECT_EQ(raster(merged), raster(every));
  for (const PlotSegment& s : merged) {
    EXPECT_GE(std::min(s.x0, s.x1), p.AREA_LEFT);
    EXPECT_LE(std::max(s.x0, s.x1), p.AREA_RIGHT);
    EXPECT_GE(std::min(s.y0, s.y1), p.AREA_TOP);
    EXPECT_LE(std::max(s.y0, s.y1), p.AREA_BOTTOM);
  }
}

TEST(PlotGeometry, ACurveLeavingTheAreaSidewaysIsDrawnAgainFromItsLastOutsidePoint) {
  // x goes 0, 20 (beyond the area), 25, then back to 5: the segment 25 -> 5
  // starts outside and is drawn; 20 -> 25 lies wholly outside and is not.
  make_set(2, 4, [](int r, int c) {
    const float x[] = {0, 20, 25, 5};
    return c == 1 ? x[r - 1] : (c == 2 ? 0.5F : static_cast<float>(r));
  });
  PLT_REC p;
  p.XMIN_VIEW = 0.0F;
  p.XMAX_VIEW = 10.0F;
  p.YMIN_VIEW = 0.0F;
  p.YMAX_VIEW = 1.0F;
  PLOT_SET_AREA(p, PLOT_LAYOUT(600, 400));
  std::vector<PlotSegment> s;
  PLOT_CURVE_SEGMENTS(p, TRNDS.column(1), TRNDS.column(2), 4, true, s);
  ASSERT_EQ(s.size(), 2U);
  EXPECT_FLOAT_EQ(s[0].x0, 51.0F);
  EXPECT_FLOAT_EQ(s[0].x1, 500.0F);  // clipped at the right edge
  EXPECT_FLOAT_EQ(s[1].x0, 500.0F);
  EXPECT_FLOAT_EQ(s[1].x1, 51.0F + 224.0F);
}

TEST(PlotGeometry, ReadoutNamesTheNearestCurveWithinFourPixels) {
  // Curve 1 = 0.5 flat, curve 2 = t / 10 over t = 0..10, 1001 rows.
  make_set(2, 1001, [](int r, int c) {
    const float t = 0.01F * (r - 1);
    return c == 0 ? t : (c == 1 ? 0.5F : t / 10.0F);
  });
  const int g = add_graph("g", {1, 2});
  PLT_REC& p = readout_view(g);
  int px = 0, py = 0;
  PLOT_VALUE_TO_POINT(p, 2.0F, 0.5F, px, py);
  int curve = 0;
  const std::string text = PLOT_READOUT_TEXT(p, px, py + 2, &curve);
  EXPECT_EQ(curve, 1);
  EXPECT_EQ(text.substr(0, 7), "Time = ");
  EXPECT_EQ(text.size(), 7U + 10 + 5 + 11);
  PLOT_VALUE_TO_POINT(p, 2.0F, 0.2F, px, py);
  PLOT_READOUT_TEXT(p, px, py, &curve);
  EXPECT_EQ(curve, 2);
  EXPECT_TRUE(PLOT_READOUT_TEXT(p, px, py - 40, &curve).empty());  // far from both
  EXPECT_TRUE(PLOT_READOUT_TEXT(p, 5, 5, &curve).empty());         // outside the area
  // Against curve 1 as the x variable the readout carries the time too.
  p.XREF = 2;
  readout_view(g);
  PLOT_VALUE_TO_POINT(p, 0.3F, 0.5F, px, py);
  const std::string xy = PLOT_READOUT_TEXT(p, px, py, &curve);
  EXPECT_EQ(xy.substr(0, 4), "x = ");
  EXPECT_NE(xy.find(" Time = "), std::string::npos);
  EXPECT_EQ(xy.size(), 4U + 11 + 5 + 11 + 8 + 10);
}


// The point the readout and the double click take beside the nearest
// sample: on the line to its neighbour before it when x rises into the
// sample, after it when it does not (an event's two samples at one instant,
// the turn of an x-y curve); the first sample is taken as it is.
TEST(PlotGeometry, NearestPointTakesTheNeighbourByTheRiseIntoTheSample) {
  struct Case {
    const char* what;
    std::vector<float> x, y;  // curve 1 = x (against time when xref is 0), curve 2 = y
    int xref;
    float xmax, ymax, vx, vy;
    int row;
    float px, py;
  };
  const Case cases[] = {
      {"rising", {0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, 0, 4, 1, 1.2F, 0.8F, 2, 1.2F, 0.8F},
      // Event at t = 1: the second sample's x does not rise, so before it the
      // line to the sample after it is extended.
      {"event, before", {0, 1, 1, 2}, {0, 0, 1, 2}, 0, 2, 2, 0.95F, 0.95F, 3, 0.95F, 0.95F},
      {"event, after", {0, 1, 1, 2}, {0, 0, 1, 2}, 0, 2, 2, 1.05F, 1.05F, 3, 1.05F, 1.05F},
      // x-y curve turning back at x = 2: short of the turn the line to the
      // sample before it.
      {"turn", {0, 1, 2, 1.5F, 1}, {0, 1, 2, 3, 4}, 1, 2, 4, 1.9F, 2.0F, 3, 1.9F, 1.9F},
      {"first sample", {0, 1, 2}, {0.5F, 1, 0}, 0, 2, 1, 0.02F, 0.45F, 1, 0.0F, 0.5F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int rows = static_cast<int>(c.x.size());
    make_set(2, rows, [&](int r, int col) {
      if (col == 0) return c.xref == 0 ? c.x[static_cast<std::size_t>(r - 1)] : static_cast<float>(r);
      return col == 1 ? c.x[static_cast<std::size_t>(r - 1)] : c.y[static_cast<std::size_t>(r - 1)];
    });
    const int g = add_graph("g", {2});
    PLT_REC& p = readout_view(g);
    p.XREF = c.xref;
    p.XMIN_VIEW = 0.0F;
    p.XMAX_VIEW = c.xmax;
    p.YMIN_VIEW = 0.0F;
    p.YMAX_VIEW = c.ymax;
    const PlotNearest n = PLOT_NEAREST_POINT(p, c.vx, c.vy);
    EXPECT_EQ(n.j, 1);
    EXPECT_EQ(n.row, c.row);
    EXPECT_FLOAT_EQ(n.x, c.px);
    EXPECT_NEAR(n.y, c.py, 1e-6F);
  }
}

// Between samples far apart the readout follows the line that joins them:
// the time where the pointer is, the value on that line (no sample lies
// within 4 pixels of any of these points).
TEST(PlotGeometry, ReadoutBetweenSamplesFollowsTheLineThatJoinsThem) {
  // A triangle wave: 0 at t = 0, 10 and 20, 1 at t = 5 and 15.
  make_set(1, 5, [](int r, int c) {
    const float t = 5.0F * static_cast<float>(r - 1);
    return c == 0 ? t : (r % 2 == 0 ? 1.0F : 0.0F);
  });
  const int g = add_graph("g", {1});
  PLT_REC& p = readout_view(g);
  ASSERT_FLOAT_EQ(p.XMAX_VIEW, 20.0F);
  struct Case {
    float t;         // where the pointer is put on the curve
    float a, ya, b, yb;  // the segment it lies on
  };
  const Case cases[] = {{7.0F, 5, 1, 10, 0}, {8.5F, 5, 1, 10, 0}, {12.0F, 10, 0, 15, 1}, {16.0F, 15, 1, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const float y = c.ya + (c.yb - c.ya) * (c.t - c.a) / (c.b - c.a);
    int px = 0, py = 0;
    PLOT_VALUE_TO_POINT(p, c.t, y, px, py);
    int curve = 0;
    const std::string text = PLOT_READOUT_TEXT(p, px, py, &curve);
    ASSERT_EQ(text.substr(0, 7), "Time = ") << text;
    EXPECT_EQ(curve, 1);
    const double time = std::atof(text.substr(7, 10).c_str());
    const double value = std::atof(text.substr(22).c_str());
    EXPECT_NEAR(time, c.t, 20.0 / (p.AREA_RIGHT - p.AREA_LEFT)) << text;  // within a pixel
    EXPECT_NEAR(value, c.ya + (c.yb - c.ya) * (time - c.a) / (c.b - c.a), 2e-4) << text;
  }
}

// The readout's fields, ('Time = ',F10.4,' y = ',F11.4): a value that fits
// is written in its field, one too wide fills it with asterisks (a time from
// 100,000 s on, a value below -99999.9999 or from 1000000 on).
TEST(PlotGeometry, ReadoutValuesTooWideForTheirFieldsShowAsterisks) {
  const struct {
    float tmax, at, y;
    const char* time;  // nullptr: a number near `at`
    const char* value;
  } cases[] = {
      {10.0F, 2.0F, 0.5F, nullptr, "     0.5000"},
      {10.0F, 2.0F, -99999.5F, nullptr, "-99999.5000"},
      {10.0F, 2.0F, 999999.5F, nullptr, "999999.5000"},
      {10.0F, 2.0F, -999999.5F, nullptr, "***********"},
      {10.0F, 2.0F, 1000000.0F, nullptr, "***********"},
      {200000.0F, 150000.0F, 0.5F, "**********", "     0.5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    // A flat curve at y over 2000 rows from 0 to tmax.
    make_set(1, 2000, [&](int r, int col) {
      return col == 0 ? static_cast<float>(c.tmax * (r - 1) / 1999.0) : c.y;
    });
    const int g = add_graph("g", {1});
    PLT_REC& p = readout_view(g);
    p.YMIN_VIEW = c.y - 1.0F;
    p.YMAX_VIEW = c.y + 1.0F;
    PLOT_SET_AREA(p, PLOT_LAYOUT(600, 400));
    int px = 0, py = 0;
    PLOT_VALUE_TO_POINT(p, c.at, c.y, px, py);
    int curve = 0;
    const std::string text = PLOT_READOUT_TEXT(p, px, py, &curve);
    EXPECT_EQ(curve, 1);
    ASSERT_EQ(text.size(), 7U + 10 + 5 + 11) << text;
    EXPECT_EQ(text.substr(0, 7), "Time = ") << text;
    EXPECT_EQ(text.substr(17, 5), " y = ") << text;
    EXPECT_EQ(text.substr(22), c.value) << text;
    if (c.time != nullptr) {
      EXPECT_EQ(text.substr(7, 10), c.time) << text;
    } else {
      EXPECT_EQ(text.substr(7, 10).find('*'), std::string::npos) << text;
      const double t = std::atof(text.substr(7, 10).c_str());
      EXPECT_NEAR(t, c.at, c.tmax / (p.AREA_RIGHT - p.AREA_LEFT)) << text;  // within a pixel
    }
  }
}

}  // namespace
}  // namespace kelvora
