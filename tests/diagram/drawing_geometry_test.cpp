// Geometry of the drawing primitives and the zoom's integer rescaling,
// against values worked by hand.

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "diagram/drw_prims.h"
#include "diagram_fixture.h"

namespace kelvora::diagramtest {
namespace {

// The snap goes to the nearest multiple of the zoom level. At level 4, 6 is 1.5 steps and goes up
// to 8, while 5 is 1.25 steps and falls to 4; at level 1 every pixel is a grid point.
TEST_F(DiagramTest, GridSnapRoundsHalfAwayFromZero) {
  struct Case {
    int zoom, v, snapped;
  } cases[] = {{4, 6, 8}, {4, 5, 4}, {4, -6, -8}, {4, -2, -4}, {4, 2, 4}, {3, 4, 3}, {1, 7, 7}, {6, 9, 12}};
  for (const Case& c : cases) {
    DRW_ZOOM = c.zoom;
    int gx = 0, gy = 0;
    // The y argument is the mirrored value, so each case also checks that negative halves move
    // away from zero.
    DRW_SNAP_TO_GRID(c.v, -c.v, gx, gy);
    EXPECT_EQ(gx, c.snapped) << c.zoom << " " << c.v;
    EXPECT_EQ(gy, -c.snapped) << c.zoom << " " << c.v;
  }
}

TEST_F(DiagramTest, DistanceToASegmentAndPositionAlongABar) {
  int fx = 0, fy = 0;
  // The foot of (20, 5) would fall at x = 20, past the end at 10, so the result is the huge value
  // that stands for no distance.
  EXPECT_EQ(DRW_POINT_SEGMENT_DIST(20, 5, 0, 0, 10, 0, fx, fy), 1.0E10f);
  EXPECT_FLOAT_EQ(DRW_POINT_SEGMENT_DIST(5, 7, 0, 0, 10, 0, fx, fy), 7.0f);
  EXPECT_EQ(fx, 5);
  EXPECT_EQ(fy, 0);
  // The foot on a slanted segment: (0,0)-(10,10) from (10,0) is (5,5), 7.07 away.
  EXPECT_NEAR(DRW_POINT_SEGMENT_DIST(10, 0, 0, 0, 10, 10, fx, fy), std::sqrt(50.0), 1e-5);
  EXPECT_EQ(fx, 5);
  EXPECT_EQ(fy, 5);

  struct Case {
    int px, py, x1, y1, x2, y2;
    // The ratio is the position along the bar, 0 to 1 between its ends. Past an end the offset
    // grows by 10: at x = 12 on a bar ending at 10, the ratio is 1.2 and the offset 3 + 10 = 13.
    double ratio, offset;
  } cases[] = {{5, 3, 0, 0, 10, 0, 0.5, 3}, {12, 3, 0, 0, 10, 0, 1.2, 13}, {0, 25, 0, 0, 0, 100, 0.25, 0},
               {4, 120, 0, 0, 0, 100, 1.2, 14}, {150, 500, 100, 500, 300, 500, 0.25, 0}};
  for (const Case& c : cases) {
    double ratio = -1;
    EXPECT_DOUBLE_EQ(DRW_POINT_LINE_OFFSET(c.px, c.py, c.x1, c.y1, c.x2, c.y2, ratio), c.offset);
    EXPECT_DOUBLE_EQ(ratio, c.ratio);
  }
  // A bar of zero length has no position along it: the call reports the error, returns 1000 and
  // leaves the caller's ratio alone, which the preset 0.75 shows.
  double ratio = 0.75;
  EXPECT_EQ(DRW_POINT_LINE_OFFSET(3, 3, 7, 7, 7, 7, ratio), 1000);
  EXPECT_EQ(ratio, 0.75);
  EXPECT_TRUE(any_line_contains("Error(Draw): Inconsistent coordinates"));
}

// Fill -1 is the background colour for a plain rectangle and an ellipse, but
// is passed on unchanged for a rounded one; the rounded corner is z / 2.
TEST_F(DiagramTest, RectangleFillsAndRoundedCorners) {
  // Records the fill and corner that reach the canvas; an ellipse has no corner and logs -1 in its
  // place.
  struct Log : DrwCanvas {
    std::vector<std::array<int, 2>> fills;  // fill, corner
    void line(int, int, int, int, int, int, int) override {}
    void arc(int, int, int, int, int, int, int, int, int, int, int) override {}
    void rectangle(int, int, int, int, int, int, int, int fill, int corner) override { fills.push_back({fill, corner}); }
    void ellipse(int, int, int, int, int, int, int, int fill) override { fills.push_back({fill, -1}); }
    void polygon(int, int, int, const int*, const int*, int, int) override {}
    void text(int, int, int, int, int, std::string_view, int&, int&) override {}
    void band(int, int, int, int, int, int) override {}
  } log;
  DrwCanvas* const before = DRW_DC;
  const int background = COLOR[41];
  COLOR[41] = 777;
  DRW_DC = &log;
  DRW_ZOOM = 5;
  const DrwRect r{10, 10, 40, 20};
  GDI_RECTANGLE(1, 1, 1, r, -1);
  GDI_ROUND_RECT(1, 1, 1, r, -1);
  GDI_ROUND_RECT(1, 1, 1, r, 12);
  GDI_ELLIPSE(-1, 1, 1, 1, 0, 0, 8, 8);
  // The canvas pointer must go back before the test ends, since log is a local object.
  DRW_DC = before;
  COLOR[41] = background;
  // At level 5 the corner is 5 / 2 = 2 in integer division.
  const std::vector<std::array<int, 2>> expected = {{777, 0}, {-1, 2}, {12, 2}, {777, -1}};
  EXPECT_EQ(log.fills, expected);
}

TEST_F(DiagramTest, BarCornersAndBoundingBoxes) {
  // At level 4 (h = 2) a horizontal bar from (100,200) to (160,200).
  DRW_ZOOM = 4;
  BUSD_REC b;
  b.X1 = 100, b.Y1 = 200, b.X2 = 160, b.Y2 = 200;
  DRW_BUS_CORNERS(b);
  EXPECT_EQ(b.CX, (std::array<std::int32_t, 4>{100, 100, 160, 160}));
  // The corners run round the outline, so neighbouring entries share an edge.
  EXPECT_EQ(b.CY, (std::array<std::int32_t, 4>{202, 198, 198, 202}));
  // A vertical bar: corners h to the left and right.
  b = BUSD_REC{};
  b.X1 = 40, b.Y1 = 10, b.X2 = 40, b.Y2 = 90;
  DRW_BUS_CORNERS(b);
  EXPECT_EQ(b.CX, (std::array<std::int32_t, 4>{38, 42, 42, 38}));
  EXPECT_EQ(b.CY, (std::array<std::int32_t, 4>{10, 10, 90, 90}));
  const int xs[] = {12000}, ys[] = {50};
  // The minima start at 10000 and the maxima at -1, so a point at 12000 leaves the left edge at
  // 10000, and no points return the starting values.
  EXPECT_EQ(DRW_POLYLINE_BBOX(1, xs, ys), (DrwRect{10000, 50, 12000, 50}));
  EXPECT_EQ(DRW_POLYLINE_BBOX(0, xs, ys), (DrwRect{10000, 10000, -1, -1}));
  // Touching at one corner counts as overlap, but a shared edge is not inside.
  EXPECT_TRUE(GDI_RECT_OVERLAP({0, 0, 10, 10}, {10, 10, 20, 20}));
  EXPECT_FALSE(GDI_RECT_INSIDE({0, 0, 10, 10}, {0, 1, 9, 9}));
  EXPECT_TRUE(GDI_RECT_INSIDE({0, 0, 10, 10}, {1, 1, 9, 9}));
}

TEST_F(DiagramTest, VoltageLevelColours) {
  for (int i = 1; i <= 10; ++i) COLOR[i] = 1000 + i;
  struct Case {
    double kv;
    // Each limit belongs to the higher band: 900 takes colour 1 and 899.9 colour 2. A negative
    // voltage gives 0.
    int colour;
  } cases[] = {{1000, 1001}, {900, 1001}, {899.9, 1002}, {500, 1005}, {230, 1008}, {100, 1009}, {99.9, 1010},
               {0, 1010}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(DRW_KV_COLOUR(c.kv), c.colour) << c.kv;
  EXPECT_EQ(DRW_BUS_KV_COLOUR(EXTNUM{4242, 0}), 0);  // no such bus
}

TEST_F(DiagramTest, ZoomStepsRescaleEveryStoredCoordinateByTruncation) {
  DRW_TABLES_INIT();
  BUSD.set_count(1);
  BUSD[1] = BUSD_REC{};
  BUSD[1].X1 = 3, BUSD[1].Y1 = 5, BUSD[1].X2 = 8, BUSD[1].Y2 = 101;
  GEND.set_count(1);
  GEND[1] = GEND_REC{};
  GEND[1].BOX_LEFT = 1003;
  TXBOXD.set_count(1);
  TXBOXD[1] = DRAW_TEXT_BOX{};
  TXBOXD[1].LEFT = 10;
  DRW_ZOOM = 4;
  DRW_ZOOM_IN_STEP();  // 4 -> 5
  EXPECT_EQ(BUSD[1].X1, 3);
  EXPECT_EQ(BUSD[1].Y1, 6);
  EXPECT_EQ(GEND[1].BOX_LEFT, 1253);
  // Truncation loses pixels on a round trip: 3 becomes 3.75, cut to 3, then 2.4, cut to 2.
  DRW_ZOOM_OUT_STEP();  // 5 -> 4
  EXPECT_EQ(BUSD[1].X1, 2);
  EXPECT_EQ(BUSD[1].Y1, 4);
  EXPECT_EQ(BUSD[1].X2, 8);
  EXPECT_EQ(GEND[1].BOX_LEFT, 1002);
  // Set afresh because the two steps above have already taken it from 10 to 12 to 9.
  TXBOXD[1].LEFT = 10;
  DRW_ZOOM_OUT_STEP();  // 4 -> 3: 101 -> 75, text box 10 -> 7
  EXPECT_EQ(BUSD[1].Y2, 75);
  EXPECT_EQ(TXBOXD[1].LEFT, 7);
  DRW_ZOOM_IN_STEP();
  EXPECT_EQ(BUSD[1].Y2, 100);
  EXPECT_EQ(TXBOXD[1].LEFT, 9);
  // At the ends of the range the level stays and the factor is 1.
  DRW_ZOOM = 6;
  DRW_ZOOM_IN_STEP();
  EXPECT_EQ(DRW_ZOOM, 6);
  EXPECT_EQ(DRW_ZOOM_PREV, 6);
  DRW_ZOOM = 1;
  DRW_ZOOM_OUT_STEP();
  EXPECT_EQ(DRW_ZOOM, 1);
}

}  // namespace
}  // namespace kelvora::diagramtest
