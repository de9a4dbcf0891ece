// Shunt, fixed-shunt and load symbols of the IEEE 14-bus case: where placing
// puts them, the strokes of each form, and how they are hit, carried by a
// moved bar, deleted and selected. Every expected value is worked by hand
// from the symbol's geometry at zoom level 4 (z = 4, h = 2, r = 6, k = 3).

#include <string>
#include <vector>

#include "diagram_fixture.h"
#include "network/shunt/shunt.h"

namespace kelvora::diagramtest {
namespace {

// Writes down the lines, arcs and polygons drawn, in order.
class StrokeLog : public DrwCanvas {
 public:
  std::vector<std::string> strokes;
  void line(int, int style, int width, int x1, int y1, int x2, int y2) override {
    strokes.push_back("L" + std::to_string(style) + "/" + std::to_string(width) + " " + pt(x1, y1) + " " + pt(x2, y2));
  }
  void arc(int, int style, int, int l, int t, int r, int b, int sx, int sy, int ex, int ey) override {
    strokes.push_back("A" + std::to_string(style) + " " + pt(l, t) + " " + pt(r, b) + " " + pt(sx, sy) + " " +
                      pt(ex, ey));
  }
  void rectangle(int, int, int, int, int, int, int, int, int) override {}
  void ellipse(int, int, int, int, int, int, int, int) override {}
  void polygon(int, int style, int, const int* xs, const int* ys, int n, int fill) override {
    std::string s = "P" + std::to_string(style) + " fill " + std::to_string(fill);
    for (int i = 0; i < n; ++i) s += " " + pt(xs[i], ys[i]);
    strokes.push_back(s);
  }
  void text(int, int, int, int x, int y, std::string_view, int& right, int& bottom) override {
    right = x + 10;
    bottom = y + 10;
  }
  void band(int, int, int, int, int, int) override {}

 private:
  static std::string pt(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

const EXTNUM kBus9{9, 0};

class ShuntSymbols : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    open_ieee14();
    DRW_ZOOM = DRW_ZOOM_PREV = 4;
    DRW_SCROLL_X = DRW_SCROLL_Y = 0;
    DRW_DC = &log_;
    bus9_ = BUS_FIND_INDEX(kBus9);
    ASSERT_GT(bus9_, 0);
    // A horizontal bar of bus 9 through (1000, 2000).
    BUSD.set_count(1);
    BUSD[1] = BUSD_REC{};
    BUSD[1].X1 = 900, BUSD[1].Y1 = 2000, BUSD[1].X2 = 1100, BUSD[1].Y2 = 2000, BUSD[1].BUS_KEY = kBus9;
    // A switched shunt device on bus 9 (the case has none).
    ASSERT_GE(SHUNT.capacity(), 1);
    ASSERT_GE(SHT.capacity(), bus9_);
    SHUNT_COUNT = 1;
    SHUNT[1] = SHUNT_REC{};
    SHUNT[1].SHTBUS = kBus9;
    SHUNT[1].BO = -0.5;
    SHT[bus9_] = 1;
  }
  void TearDown() override {
    if (bus9_ > 0) SHT[bus9_] = 0;
    SHUNT_COUNT = 0;
    DRW_DC = nullptr;
    DiagramTest::TearDown();
  }
  // The load unit of bus b.
  static int load_unit_at(int b) {
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
      EXTNUM n{};
      FText<2> id;
      LOADUNIT_GET_KEY(u, n, id);
      if (n.main == b) return u;
    }
    return 0;
  }
  static std::string load_id(int u) {
    EXTNUM n{};
    FText<2> id;
    LOADUNIT_GET_KEY(u, n, id);
    return id.str();
  }
  // The strokes of a repaint of everything.
  std::vector<std::string> repaint(int kind) {
    log_.strokes.clear();
    DRW_SHUNTDEV_REDRAW_IN_RECT(kind, {0, 0, 14880, 14880});
    return log_.strokes;
  }

  StrokeLog log_;
  int bus9_ = 0;
};

// Placed on the foot (1000, 2000): box (1016, 2000)-(1040, 2048), terminal
// (1028, 2000). The form follows the sign of B at every drawing.
TEST_F(ShuntSymbols, EachFormIsDrawnWithItsStrokesWherePlacingPutsIt) {
  const std::vector<std::string> capacitor = {
      "L1/1 1000,2000 1028,2000", "L1/1 1028,2000 1028,2020", "L1/1 1028,2024 1028,2046",
      "L1/2 1018,2020 1038,2020", "L1/2 1018,2024 1038,2024", "L1/1 1025,2046 1031,2046",
      "L1/1 1026,2048 1030,2048"};
  const std::vector<std::string> coil = {"L1/1 1000,2000 1028,2000",
                                         "L1/1 1028,2000 1028,2012",
                                         "L1/1 1028,2036 1028,2045",
                                         "A1 1022,2012 1034,2024 1028,2024 1028,2012",
                                         "A1 1022,2024 1034,2036 1028,2036 1028,2024",
                                         "L1/1 1023,2045 1033,2045",
                                         "L1/1 1025,2048 1031,2048"};
  const std::vector<std::string> arrow = {"L1/1 1018,2044 1038,2004", "L1/1 1038,2004 1034,2004",
                                          "L1/1 1038,2004 1038,2008"};
  const std::vector<std::string> load = {"L1/1 1000,2000 1028,2000", "L1/1 1028,2000 1028,2036",
                                         "P1 fill 0 1022,2036 1034,2036 1028,2048"};
  const auto with_arrow = [&](std::vector<std::string> v) {
    v.insert(v.end(), arrow.begin(), arrow.end());
    return v;
  };
  struct Case {
    const char* what;
    int kind, element;
    double b;  // the device's B (kind 6) or the bus's fixed shunt B (kind 8)
    std::vector<std::string> strokes;
    std::string id;
  } cases[] = {
      {"variable shunt, B -0.5", drwkind::VSHUNT, 1, -0.5, with_arrow(coil), "  "},
      {"variable shunt, B 0", drwkind::VSHUNT, 1, 0.0, with_arrow(capacitor), "  "},
      {"fixed shunt, B 0.19", drwkind::FSHUNT, bus9_, 0.19, capacitor, "  "},
      {"fixed shunt, B -0.2", drwkind::FSHUNT, bus9_, -0.2, coil, "  "},
      {"load", drwkind::LOAD, load_unit_at(9), 0.0, load, load_id(load_unit_at(9))},
  };
  const double bus_b = BUS[bus9_].BC;
  for (const Case& c : cases) {
    Table<SHUNTDEV_REC>& t = *DRW_SHUNTDEV_BIND(c.kind);
    t.set_count(0);
    ASSERT_GT(c.element, 0) << c.what;
    if (c.kind == drwkind::VSHUNT) SHUNT[1].BO = c.b;
    if (c.kind == drwkind::FSHUNT) BUS[bus9_].BC = c.b;
    int x = 1001, y = 2001;  // snapped to (1000, 2000)
    EXPECT_EQ(DRW_SHUNTDEV_FINISH_NEW(c.kind, x, y, c.element), 0) << c.what;
    ASSERT_EQ(t.count(), 1) << c.what;
    EXPECT_EQ(x, 1016) << c.what;
    EXPECT_EQ(y, 2000) << c.what;
    const SHUNTDEV_REC& r = t[1];
    EXPECT_EQ((DrwRect{r.BOX_LEFT, r.BOX_TOP, r.BOX_RIGHT, r.BOX_BOTTOM}), (DrwRect{1016, 2000, 1040, 2048})) << c.what;
    EXPECT_EQ(r.ATTACH_X, 1000) << c.what;
    EXPECT_EQ(r.ATTACH_Y, 2000) << c.what;
    EXPECT_EQ(r.BUS_KEY, kBus9) << c.what;
    EXPECT_EQ(std::string(ID2_VIEW(r.ELEMENT_ID)), c.id) << c.what;
    EXPECT_EQ(repaint(c.kind), c.strokes) << c.what;
    EXPECT_EQ(r.TERM_X, 1028) << c.what;
    EXPECT_EQ(r.TERM_Y, 2000) << c.what;
  }
  // A run that turns the device's B positive: a capacitor at the next repaint.
  VSHUNTD.set_count(0);
  SHUNT[1].BO = -0.5;
  int x = 1000, y = 2000;
  DRW_SHUNTDEV_FINISH_NEW(drwkind::VSHUNT, x, y, 1);
  EXPECT_EQ(repaint(drwkind::VSHUNT), with_arrow(coil));
  SHUNT[1].BO = 0.3;
  EXPECT_EQ(repaint(drwkind::VSHUNT), with_arrow(capacitor));
  BUS[bus9_].BC = bus_b;
}

// A load symbol placed from the menu whose dialog is closed without a store
// finds no load unit with a blank id at bus 9: it stays untied, with no bus
// and the id bytes of a cleared slot (not blanks) in its record.
TEST_F(ShuntSymbols, AnUntiedSymbolKeepsTheClearedSlotsId) {
  DRW_HOOKS.acdata_open = [](ACDATA_REQUEST&) {};
  Table<SHUNTDEV_REC>& t = *DRW_SHUNTDEV_BIND(drwkind::LOAD);
  t.set_count(0);
  int x = 1001, y = 2001;
  EXPECT_EQ(DRW_SHUNTDEV_FINISH_NEW(drwkind::LOAD, x, y, 0), 0);
  ASSERT_EQ(t.count(), 1);
  EXPECT_EQ(t[1].BUS_KEY, (EXTNUM{0, 0}));
  EXPECT_EQ(t[1].ELEMENT_ID, (ID2{'\0', '\0'}));
}

TEST_F(ShuntSymbols, PlacingOffTheElementsBusOrOffABarMakesNothing) {
  const int unit4 = load_unit_at(4);
  ASSERT_GT(unit4, 0);
  struct Case {
    const char* what;
    int kind, element, x, y, result;
  } cases[] = {
      {"a load of bus 4 on the bar of bus 9", drwkind::LOAD, unit4, 1000, 2000, 0},
      {"the fixed shunt of bus 4 on the bar of bus 9", drwkind::FSHUNT, BUS_FIND_INDEX(EXTNUM{4, 0}), 1000, 2000, 0},
      {"a load beside the bar", drwkind::LOAD, load_unit_at(9), 1000, 2040, 1},
      {"a load past the bar's end", drwkind::LOAD, load_unit_at(9), 1200, 2000, 1},
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    EXPECT_EQ(DRW_SHUNTDEV_FINISH_NEW(c.kind, x, y, c.element), c.result) << c.what;
    EXPECT_EQ(DRW_SHUNTDEV_BIND(c.kind)->count(), 0) << c.what;
  }
  EXPECT_EQ(TXBOXD.count(), 0);
}

// A load as placing makes it: box (1016, 2000)-(1040, 2048), stub from the
// terminal (1028, 2000) to the attach point (1000, 2000).
SHUNTDEV_REC load_at(int dx, int dy, const EXTNUM& bus) {
  SHUNTDEV_REC r;
  r.BOX_LEFT = 1016 + dx, r.BOX_TOP = 2000 + dy, r.BOX_RIGHT = 1040 + dx, r.BOX_BOTTOM = 2048 + dy;
  r.ATTACH_X = 1000 + dx, r.ATTACH_Y = 2000 + dy, r.TERM_X = 1028 + dx, r.TERM_Y = 2000 + dy;
  r.BUS_KEY = bus;
  return r;
}

TEST_F(ShuntSymbols, APressHitsTheBoxOrTheStubNearItsBusEnd) {
  LOADD.set_count(2);
  LOADD[1] = load_at(0, 0, kBus9);
  LOADD[2] = load_at(8, 8, kBus9);  // overlaps the first box over (1024, 2008)-(1040, 2048)
  struct Case {
    const char* what;
    int x, y, hit, slot, part;
  } cases[] = {
      {"inside the first box only", 1018, 2030, drwkind::LOAD, 1, 1},
      {"where both boxes lie: the later one", 1030, 2030, drwkind::LOAD, 2, 1},
      {"on the first stub, 6 px from its bus end", 1006, 2001, drwkind::LOAD, 1, 2},
      {"on the first stub, 12 px from its bus end", 1012, 2001, 0, 0, 0},
      {"5 px off the first stub", 1004, 2005, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DRW_UNSELECT_ALL();
    EXPECT_EQ(DRW_SHUNTDEV_HIT_TEST(drwkind::LOAD, c.x, c.y, true), c.hit) << c.what;
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(LOADD[i].SELECTED, i == c.slot ? 1 : 0) << c.what << " " << i;
    if (c.slot != 0) {
      EXPECT_EQ(LOADD[c.slot].GRAB_PART, c.part) << c.what;
    }
  }
}

TEST_F(ShuntSymbols, MovedBarDeletionAndSelectionOfRecords) {
  // A bar of bus 9 moved from (100, 500)-(300, 500) to (100, 600)-(300, 600):
  // an unselected load at (150, 500) goes to (150, 600) and keeps its box; a
  // selected one, one of another bus and one already on the new bar stay.
  LOADD.set_count(4);
  LOADD[1] = load_at(-850, -1500, kBus9);
  LOADD[2] = load_at(-850, -1500, kBus9);
  LOADD[2].SELECTED = 1;
  LOADD[3] = load_at(-850, -1500, EXTNUM{4, 0});
  LOADD[4] = load_at(-800, -1400, kBus9);
  DRW_SHUNTDEV_CONNECT(drwkind::LOAD, kBus9, 100, 500, 300, 500, 100, 600, 300, 600);
  const int attach[][2] = {{150, 600}, {150, 500}, {150, 500}, {200, 600}};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(LOADD[i].ATTACH_X, attach[i - 1][0]) << i;
    EXPECT_EQ(LOADD[i].ATTACH_Y, attach[i - 1][1]) << i;
  }
  EXPECT_EQ(LOADD[1].BOX_TOP, 500);

  // Records 2 and 3 of four selected: records 1 and 4 are left, in order.
  LOADD[3].SELECTED = 1;
  EXPECT_TRUE(DRW_SHUNTDEV_DELETE_SELECTED(drwkind::LOAD));
  ASSERT_EQ(LOADD.count(), 2);
  EXPECT_EQ(LOADD[1].ATTACH_X, 150);
  EXPECT_EQ(LOADD[2].ATTACH_X, 200);
  EXPECT_FALSE(DRW_SHUNTDEV_DELETE_SELECTED(drwkind::LOAD));

  // An attach point at x = 10000 takes the extent to 10006: Select All,
  // whose rectangle ends at 10000, leaves that symbol out.
  LOADD[2].ATTACH_X = 10000;
  EXPECT_EQ(DRW_SHUNTDEV_BOUNDS(LOADD[2])[2], 10006);
  DRW_SELECT_ALL();
  EXPECT_EQ(LOADD[1].SELECTED, 1);
  EXPECT_EQ(LOADD[2].SELECTED, 0);
}

}  // namespace
}  // namespace kelvora::diagramtest
