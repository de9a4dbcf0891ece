// The IEEE 14-bus diagram drawn through the editor's own operations, saved,
// reopened and saved again; what its text boxes show after a power flow,
// against the published solution of the case; and where the boxes stand
// against each other and the symbols at every zoom level.

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "diagram_fixture.h"
#include "core/params.h"
#include "network/case_globals.h"
#include "services/dispatch/case_files.h"

namespace kelvora::diagramtest {
namespace {

class Ieee14Diagram : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    open_ieee14();
  }
};

int count_boxes(int kind) {
  int n = 0;
  for (const DRAW_TEXT_BOX& b : TXBOXD) n += b.KIND == kind ? 1 : 0;
  return n;
}

const DRAW_TEXT_BOX* find_box(int kind, int quantity, int n1, int n2 = 0) {
  for (const DRAW_TEXT_BOX& b : TXBOXD) {
    if (b.KIND == kind && b.QUANTITY == quantity && b.NUM1.main == n1 && b.NUM2.main == n2) return &b;
  }
  return nullptr;
}

TEST_F(Ieee14Diagram, DrawnEditedSavedReopenedAndSavedAgainByteForByte) {
  draw_ieee14();
  // Every element of the case has its symbol: 14 bars, 17 lines and the 3
  // transformers (4-7, 4-9, 5-6), 5 generating buses, 11 loads, the shunt at 9.
  EXPECT_EQ(BUSD.count(), 14);
  EXPECT_EQ(TLINED.count(), 17);
  EXPECT_EQ(TRAFOD.count(), 3);
  EXPECT_EQ(GEND.count(), 5);
  EXPECT_EQ(LOADD.count(), 11);
  EXPECT_EQ(FSHUNTD.count(), 1);
  EXPECT_EQ(count_boxes(txkind::BUS), 2 * 14 + 1);
  EXPECT_EQ(count_boxes(txkind::BRANCH), 2 * 20);
  EXPECT_EQ(count_boxes(txkind::GEN), 2 * 5);
  EXPECT_EQ(count_boxes(txkind::LOAD), 2 * 11);
  for (const TLINE_REC& l : TLINED) {
    ASSERT_EQ(l.NPOINTS, 2);
    EXPECT_NE(BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(l.BUS1_KEY), BUS_FIND_INDEX(l.BUS2_KEY),
                                     FText<2>(ID2_VIEW(l.CIRCUIT_ID))),
              0);
  }
  // The transformer 5-6 stands between the two bars, body centred on the
  // midpoint of its ends.
  for (const BIPOLE_REC& t : TRAFOD) {
    EXPECT_EQ(t.BOX_LEFT, (t.ATTACH1_X + t.ATTACH2_X) / 2 - 24);
    EXPECT_EQ(t.BOX_TOP, (t.ATTACH1_Y + t.ATTACH2_Y) / 2 - 24);
  }

  // Move: the bar of bus 14 dragged 40 pixels to the right by its middle;
  // the ends of lines 9-14 and 13-14 that stood on it follow it.
  const Bar& b14 = bar(14);
  drag(b14.x, b14.y + 80, b14.x + 40, b14.y + 80);
  const BUSD_REC& moved = BUSD[14];
  EXPECT_EQ(moved.X1, b14.x + 40);
  EXPECT_EQ(moved.X2, b14.x + 40);
  int ends_on_14 = 0;
  for (const TLINE_REC& l : TLINED) {
    if (l.BUS2_KEY.main == 14) {
      EXPECT_EQ(l.X[l.NPOINTS - 1], b14.x + 40);
      ++ends_on_14;
    }
    if (l.BUS1_KEY.main == 14) {
      EXPECT_EQ(l.X[0], b14.x + 40);
      ++ends_on_14;
    }
  }
  EXPECT_EQ(ends_on_14, 2);
  for (const SHUNTDEV_REC& s : LOADD) {
    if (s.BUS_KEY.main == 14) {
      EXPECT_EQ(s.ATTACH_X, b14.x + 40);
    }
  }

  // Delete: a second load symbol at bus 14 and its two text boxes.
  const int loads = LOADD.count(), boxes = TXBOXD.count();
  DRW_CMD_PLACE(drwkind::LOAD);
  click(b14.x + 40, b14.y + 180);
  ASSERT_EQ(LOADD.count(), loads + 1);
  ASSERT_EQ(TXBOXD.count(), boxes + 2);
  const SHUNTDEV_REC extra = LOADD[LOADD.count()];
  click(extra.BOX_LEFT + 12, extra.BOX_BOTTOM - 4);
  EXPECT_EQ(DRW_ACTIVE_KIND, 0);  // cleared at the release
  DRW_CMD_DELETE();
  EXPECT_EQ(LOADD.count(), loads);
  const DRAW_TEXT_BOX t1 = TXBOXD[boxes + 1], t2 = TXBOXD[boxes + 2];
  click(t1.LEFT + 2, t1.TOP + 2);
  click(t2.LEFT + 2, t2.TOP + 2, mk::CONTROL);
  EXPECT_EQ(DRW_SELECT_COUNT, 2);
  DRW_CMD_DELETE();
  EXPECT_EQ(TXBOXD.count(), boxes);

  // Associate text: an output variable at an empty place bound to the
  // voltage of bus 14 through the Associate Text dialog.
  DRW_HOOKS.assoc_text_open = [](int i) {
    DRW_TEXTBOX_BIND(txkind::BUS, 4, EXTNUM{14, 0}, EXTNUM{}, " ", i);
    return false;
  };
  DRW_CMD_PLACE(drwkind::TEXTBOX);
  click(2000, 200);
  ASSERT_EQ(TXBOXD.count(), boxes + 1);
  EXPECT_EQ(TXBOXD[boxes + 1].LEFT, 2000);
  EXPECT_EQ(std::string(TXBOXD[boxes + 1].VALUE.data(), 22).substr(0, 9), " 1.036 pu");
  // Cancelled, the dialog adds nothing.
  DRW_HOOKS.assoc_text_open = [](int) { return true; };
  DRW_CMD_PLACE(drwkind::TEXTBOX);
  click(2000, 300);
  EXPECT_EQ(TXBOXD.count(), boxes + 1);

  const auto first = scratch("ieee14.drw"), second = scratch("ieee14_again.drw");
  int status = -1;
  CASE_FILE_SAVE(status, first.string());
  ASSERT_EQ(status, 0);
  const std::string saved = file_bytes(first);
  const std::size_t expected_size = 40 + 14 * 64 + 3 * 80 + 5 * 44 + 17 * 80 + 12 * 52 + TXBOXD.count() * 72;
  EXPECT_EQ(saved.size(), expected_size);

  // Reopened over a cleared drawing, then saved under another name.
  DRW_DELETE_IN_RECT();
  ASSERT_EQ(BUSD.count(), 0);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, false), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("DRW"));
  EXPECT_EQ(BUSD.count(), 14);
  EXPECT_EQ(TLINED.count(), 17);
  CASE_FILE_SAVE(status, second.string());
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(saved == file_bytes(second));
}

// After a power flow the boxes show the solution: the published IEEE 14-bus
// results (bus 14 at 1.036 pu and -16.03 degrees, 156.9 MW and -20.4 Mvar
// leaving bus 1 towards bus 2, 232.4 MW generated at bus 1).
TEST_F(Ieee14Diagram, TextBoxesShowTheFlowsAndVoltagesOfThePowerFlow) {
  draw_ieee14();
  int status = 0;
  const double kept = PRM_MISMATCH_TOL;
  PRM_MISMATCH_TOL = 1e-7;
  PF_RUN_AND_REPORT(status);
  PRM_MISMATCH_TOL = kept;
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(IS_TRUE(PF_CONVERGED));
  DRW_REDRAW_ALL_IN_RECT({0, 0, 14880, 14880});
  const auto number = [](const DRAW_TEXT_BOX* b, std::size_t from, std::size_t len) {
    return std::strtod(std::string(b->VALUE.data() + from, len).c_str(), nullptr);
  };
  const DRAW_TEXT_BOX* v14 = find_box(txkind::BUS, 3, 14);
  ASSERT_NE(v14, nullptr);
  EXPECT_NEAR(number(v14, 0, 7), 1.036, 0.0011);
  EXPECT_EQ(v14->VALUE[7], '/');
  EXPECT_NEAR(number(v14, 8, 8), -16.03, 0.021);
  const DRAW_TEXT_BOX* p12 = find_box(txkind::BRANCH, 1, 1, 2);
  const DRAW_TEXT_BOX* q12 = find_box(txkind::BRANCH, 2, 1, 2);
  ASSERT_NE(p12, nullptr);
  ASSERT_NE(q12, nullptr);
  EXPECT_NEAR(number(p12, 0, 12), 156.9, 0.11);
  EXPECT_NEAR(number(q12, 0, 12), -20.4, 0.11);
  EXPECT_EQ(std::string(p12->VALUE.data() + 12, 3), " MW");
  const DRAW_TEXT_BOX* pg1 = find_box(txkind::GEN, 1, 1);
  ASSERT_NE(pg1, nullptr);
  EXPECT_NEAR(number(pg1, 0, 12), 232.4, 0.11);
  // A bus box of code 2 names the bus: label, '-', the 12-character name.
  const DRAW_TEXT_BOX* name1 = find_box(txkind::BUS, 2, 1);
  ASSERT_NE(name1, nullptr);
  EXPECT_EQ(std::string(name1->VALUE.data(), 10), "     1   -");
}

// ---- Label geometry ----

struct Box {
  int l, t, r, b;
};

// Overlap of the interiors: boxes that only touch do not collide.
bool overlap(const Box& a, const Box& b) { return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b; }

// Whether the segment passes through the inside of the box (Liang-Barsky
// clipping against the box shrunk by half a pixel).
bool crosses(const Box& box, int x0, int y0, int x1, int y1) {
  const double l = box.l + 0.5, r = box.r - 0.5, t = box.t + 0.5, b = box.b - 0.5;
  if (l >= r || t >= b) return false;
  double u0 = 0.0, u1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[] = {-dx, dx, -dy, dy}, q[] = {x0 - l, r - x0, y0 - t, b - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
    } else {
      const double u = q[i] / p[i];
      if (p[i] < 0.0) u0 = std::max(u0, u);
      else u1 = std::min(u1, u);
    }
  }
  return u0 < u1;
}

struct Segment {
  int x0, y0, x1, y1;
  std::string what;
};

// The segments of every line and transformer lead that end on a bus's bar.
std::vector<Segment> end_segments(const EXTNUM& bus) {
  std::vector<Segment> out;
  for (const TLINE_REC& l : TLINED) {
    const int n = l.NPOINTS;
    if (l.BUS1_KEY == bus) out.push_back({l.X[0], l.Y[0], l.X[1], l.Y[1], "line end"});
    if (l.BUS2_KEY == bus) out.push_back({l.X[n - 1], l.Y[n - 1], l.X[n - 2], l.Y[n - 2], "line end"});
  }
  for (const BIPOLE_REC& t : TRAFOD) {
    if (t.BUS1_KEY == bus) out.push_back({t.ATTACH1_X, t.ATTACH1_Y, t.TERM1_X, t.TERM1_Y, "transformer lead"});
    if (t.BUS2_KEY == bus) out.push_back({t.ATTACH2_X, t.ATTACH2_Y, t.TERM2_X, t.TERM2_Y, "transformer lead"});
  }
  return out;
}

std::string name(const DRAW_TEXT_BOX& b) {
  std::ostringstream s;
  s << "box kind " << b.KIND << " quantity " << b.QUANTITY << " of " << b.NUM1.main;
  if (b.NUM2.main != 0) s << "-" << b.NUM2.main;
  s << " at (" << b.LEFT << "," << b.TOP << ")-(" << b.RIGHT << "," << b.BOTTOM << ")";
  return s.str();
}

// Every collision of a text box with another box, a bar, a symbol's body or
// the end of a line at one of its buses.
std::vector<std::string> collisions() {
  std::vector<std::string> found;
  std::vector<Box> boxes;
  for (const DRAW_TEXT_BOX& b : TXBOXD) boxes.push_back({b.LEFT, b.TOP, b.RIGHT, b.BOTTOM});
  std::vector<std::pair<Box, std::string>> bodies;
  for (const BUSD_REC& b : BUSD) {
    const auto [xl, xh] = std::minmax_element(b.CX.begin(), b.CX.end());
    const auto [yl, yh] = std::minmax_element(b.CY.begin(), b.CY.end());
    bodies.push_back({{*xl, *yl, *xh + 1, *yh + 1}, "bar of " + std::to_string(b.BUS_KEY.main)});
  }
  for (const GEND_REC& g : GEND)
    bodies.push_back({{g.BOX_LEFT, g.BOX_TOP, g.BOX_RIGHT, g.BOX_BOTTOM}, "generator at " + std::to_string(g.BUS_KEY.main)});
  for (const SHUNTDEV_REC& s : LOADD)
    bodies.push_back({{s.BOX_LEFT, s.BOX_TOP, s.BOX_RIGHT, s.BOX_BOTTOM}, "load at " + std::to_string(s.BUS_KEY.main)});
  for (const SHUNTDEV_REC& s : FSHUNTD)
    bodies.push_back({{s.BOX_LEFT, s.BOX_TOP, s.BOX_RIGHT, s.BOX_BOTTOM}, "shunt at " + std::to_string(s.BUS_KEY.main)});
  for (const BIPOLE_REC& t : TRAFOD)
    bodies.push_back({{t.BOX_LEFT, t.BOX_TOP, t.BOX_RIGHT, t.BOX_BOTTOM}, "transformer body"});
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const DRAW_TEXT_BOX& tb = TXBOXD[static_cast<int>(i) + 1];
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      if (overlap(boxes[i], boxes[j])) found.push_back(name(tb) + " over " + name(TXBOXD[static_cast<int>(j) + 1]));
    for (const auto& [body, what] : bodies)
      if (overlap(boxes[i], body)) found.push_back(name(tb) + " over the " + what);
    std::vector<EXTNUM> buses{tb.NUM1};
    if (tb.KIND == txkind::BRANCH) buses.push_back(tb.NUM2);
    for (const EXTNUM& bus : buses)
      for (const Segment& s : end_segments(bus))
        if (crosses(boxes[i], s.x0, s.y0, s.x1, s.y1))
          found.push_back(name(tb) + " crossed by a " + s.what + " at " + std::to_string(bus.main));
  }
  return found;
}

// Every flow, voltage, generation and load labelled: no text box lies over
// another, over a bar or a symbol, or under the end of a line at its buses,
// at any zoom level the user steps through (text is drawn from level 2 up).
TEST_F(Ieee14Diagram, LabelsStayClearOfEachOtherAndOfTheSymbolsAtEveryZoomLevel) {
  draw_ieee14();
  ASSERT_EQ(DRW_ZOOM, 4);
  ASSERT_EQ(count_boxes(txkind::BRANCH), 2 * 20);
  const auto check = [](const char* when) {
    const std::vector<std::string> found = collisions();
    std::string all;
    for (const std::string& f : found) all += f + "\n";
    EXPECT_TRUE(found.empty()) << "zoom level " << DRW_ZOOM << " " << when << ": " << found.size() << "\n" << all;
  };
  check("as drawn");
  for (int up = 0; up < 2; ++up) {
    DRW_ZOOM_IN_STEP();
    check("zooming in");
  }
  for (int down = 0; down < 5; ++down) {
    DRW_ZOOM_OUT_STEP();
    if (DRW_ZOOM > 1) check("zooming out");
  }
  ASSERT_EQ(DRW_ZOOM, 1);
  for (int up = 0; up < 3; ++up) {
    DRW_ZOOM_IN_STEP();
    check("zooming back in");
  }
}


// Three buses of the case (1, 2, 5) and their lines. The name of bus 5,
// moved to the left of its bar and then covered there over a long stretch
// by a new symbol, goes back to the right of its bar: never a second width
// further left, away from the bar it names.
TEST_F(Ieee14Diagram, ABusNameStaysBesideItsBar) {
  place_bus(1, 80, 80, 80, 80 + kBarLength);
  place_bus(2, 320, 600, 320, 600 + kBarLength);
  place_bus(5, 560, 80, 560, 80 + kBarLength);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const int a = BRANCH_GET_FROM_BUSNO(k).main, b = BRANCH_GET_TO_BUSNO(k).main;
    if (!((a == 1 || a == 2 || a == 5) && (b == 1 || b == 2 || b == 5))) continue;
    user.branch = k;
    DRW_CMD_PLACE(drwkind::LINE);
    const auto [ax, ay] = next_slot(a);
    const auto [bx, by] = next_slot(b);
    click(ax, ay);
    click(bx, by);
  }
  user.branch = 0;
  int i = 0;
  for (int k = 1; k <= TXBOXD.count(); ++k)
    if (TXBOXD[k].KIND == txkind::BUS && TXBOXD[k].QUANTITY == 2 && TXBOXD[k].NUM1.main == 5) i = k;
  ASSERT_GT(i, 0);
  DRAW_TEXT_BOX& name = TXBOXD[i];
  const int w = name.RIGHT - name.LEFT, z = DRW_ZOOM;
  ASSERT_EQ(name.LEFT, 560);
  // On the left of the bar, as a move to the other side leaves it.
  name.LEFT = 560 - w - 8 * z;
  name.RIGHT = name.LEFT + w;
  // A symbol's body over the whole stretch left of the bar.
  GEND.set_count(GEND.count() + 1);
  GEND_REC& g = GEND[GEND.count()];
  g = GEND_REC{};
  g.BOX_LEFT = name.LEFT - 2 * w;
  g.BOX_RIGHT = 550;
  g.BOX_TOP = 0;
  g.BOX_BOTTOM = 460;
  g.BUS_KEY = EXTNUM{5, 0};
  DRW_TEXTBOX_PLACE_CLEAR(i);
  EXPECT_EQ(name.LEFT, 560) << "the name stands " << 560 - name.RIGHT << " pixels left of its bar";
  EXPECT_GE(name.RIGHT, 560 - 8 * z);
}

}  // namespace
}  // namespace kelvora::diagramtest
