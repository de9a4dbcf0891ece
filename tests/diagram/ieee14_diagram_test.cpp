// The IEEE 14-bus diagram drawn through the editor's own operations, saved,
// reopened and saved again; what its text boxes show after a power flow,
// against the published solution of the case; and where the boxes that
// the symbols bring stand, at every zoom level and under a later symbol.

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

// ---- Where the default text boxes stand ----

struct Corner {
  int x, y;
};

// The grid point nearest to (x, y) at the current zoom level, halves away
// from zero.
Corner snapped(int x, int y) {
  const int z = DRW_ZOOM;
  const auto round = [z](int v) {
    const int q = (2 * std::abs(v) + z) / (2 * z);
    return (v < 0 ? -q : q) * z;
  };
  return {round(x), round(y)};
}

std::string name(const DRAW_TEXT_BOX& b) {
  std::ostringstream s;
  s << "box kind " << b.KIND << " quantity " << b.QUANTITY << " of " << b.NUM1.main;
  if (b.NUM2.main != 0) s << "-" << b.NUM2.main;
  s << " at (" << b.LEFT << "," << b.TOP << ")";
  return s.str();
}

// Every default box of the symbols on the diagram against the corner its
// symbol gives it: a bar's name above its first end and its voltage below
// its second; a generator's MW above and Mvar below its circle; a branch's
// two flows beside its point 1 (codes 1 and 2 when point 1 is the from end,
// 3 and 4 otherwise); a load's Mvar above and MW inside its body; the fixed
// shunt's Mvar inside. Heights below 1 become 0.
std::vector<std::string> boxes_off_their_corners() {
  const int z = DRW_ZOOM;
  std::vector<std::string> off;
  const auto expect_at = [&](int kind, int quantity, int n1, int n2, int x, int y) {
    const Corner c = snapped(x, y < 1 ? 0 : y);
    const DRAW_TEXT_BOX* b = find_box(kind, quantity, n1, n2);
    if (b == nullptr) {
      off.push_back("no box kind " + std::to_string(kind) + " quantity " + std::to_string(quantity) + " of " +
                    std::to_string(n1));
    } else if (b->LEFT != c.x || b->TOP != c.y) {
      off.push_back(name(*b) + ", expected at (" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
    }
  };
  for (const BUSD_REC& b : BUSD) {
    expect_at(txkind::BUS, 2, b.BUS_KEY.main, 0, b.X1, b.Y1 - 4 * z);
    expect_at(txkind::BUS, 3, b.BUS_KEY.main, 0, b.X1, b.Y2 + z);
  }
  for (const GEND_REC& g : GEND) {
    expect_at(txkind::GEN, 1, g.BUS_KEY.main, 0, g.BOX_LEFT, g.BOX_TOP - 4 * z);
    expect_at(txkind::GEN, 2, g.BUS_KEY.main, 0, g.BOX_LEFT, g.BOX_BOTTOM + z);
  }
  const auto branch_at = [&](const EXTNUM& a, const EXTNUM& b, int x1, int y1) {
    int k = 0;
    for (int j = 1; j <= BRANCH_COUNT; ++j) {
      if ((BRANCH_GET_FROM_BUSNO(j) == a && BRANCH_GET_TO_BUSNO(j) == b) ||
          (BRANCH_GET_FROM_BUSNO(j) == b && BRANCH_GET_TO_BUSNO(j) == a))
        k = j;
    }
    const int first = k > 0 && BRANCH_GET_FROM_BUSNO(k) == a ? 1 : 3;
    expect_at(txkind::BRANCH, first, a.main, b.main, x1 + 4 * z, y1 - 4 * z);
    expect_at(txkind::BRANCH, first + 1, a.main, b.main, x1 + 4 * z, y1 + z);
  };
  for (const TLINE_REC& l : TLINED) branch_at(l.BUS1_KEY, l.BUS2_KEY, l.X[0], l.Y[0]);
  for (const BIPOLE_REC& t : TRAFOD) branch_at(t.BUS1_KEY, t.BUS2_KEY, t.ATTACH1_X, t.ATTACH1_Y);
  for (const SHUNTDEV_REC& s : LOADD) {
    expect_at(txkind::LOAD, 2, s.BUS_KEY.main, 0, s.BOX_LEFT, s.BOX_TOP - 4 * z);
    expect_at(txkind::LOAD, 1, s.BUS_KEY.main, 0, s.BOX_LEFT, s.BOX_TOP + z);
  }
  for (const SHUNTDEV_REC& s : FSHUNTD) expect_at(txkind::BUS, 6, s.BUS_KEY.main, 0, s.BOX_LEFT, s.BOX_TOP + z);
  return off;
}

// Every default box stands at the corner its symbol gives it, whatever it
// stands over; zooming scales only the top-left corner, truncating. Worked
// by hand at level 4 (z = 4) for bus 1 (bar (80, 80)-(80, 440)), its
// generator at (80, 380) (circle (100, 360)-(140, 400)) and line 1-2 from
// (80, 100).
TEST_F(Ieee14Diagram, DefaultBoxesStandWhereTheirSymbolsPutThemAtEveryZoomLevel) {
  draw_ieee14();
  ASSERT_EQ(DRW_ZOOM, 4);
  ASSERT_EQ(count_boxes(txkind::BRANCH), 2 * 20);
  struct Case {
    int kind, quantity, n1, n2, x, y;
  };
  const Case by_hand[] = {
      {txkind::BUS, 2, 1, 0, 80, 64},       {txkind::BUS, 3, 1, 0, 80, 444},     {txkind::BUS, 2, 11, 0, 1280, 24},
      {txkind::BUS, 3, 11, 0, 1280, 404},   {txkind::GEN, 1, 1, 0, 100, 344},    {txkind::GEN, 2, 1, 0, 100, 404},
      {txkind::BRANCH, 1, 1, 2, 96, 84},    {txkind::BRANCH, 2, 1, 2, 96, 104},
  };
  for (const Case& c : by_hand) {
    const DRAW_TEXT_BOX* b = find_box(c.kind, c.quantity, c.n1, c.n2);
    ASSERT_NE(b, nullptr) << "kind " << c.kind << " quantity " << c.quantity << " of " << c.n1;
    EXPECT_EQ(b->LEFT, c.x) << name(*b);
    EXPECT_EQ(b->TOP, c.y) << name(*b);
  }
  const auto report = [](const std::vector<std::string>& off) {
    std::string all;
    for (const std::string& f : off) all += f + "\n";
    return all;
  };
  const std::vector<std::string> off = boxes_off_their_corners();
  EXPECT_TRUE(off.empty()) << off.size() << " boxes off their corners\n" << report(off);

  // Each step scales every top-left corner by the new level over the old,
  // truncating, from where the box stood; nothing else moves them.
  std::vector<Corner> expected;
  for (const DRAW_TEXT_BOX& b : TXBOXD) expected.push_back({b.LEFT, b.TOP});
  const auto step = [&](bool in) {
    const int from = DRW_ZOOM;
    if (in) DRW_ZOOM_IN_STEP();
    else DRW_ZOOM_OUT_STEP();
    const int to = DRW_ZOOM;
    std::vector<std::string> moved;
    for (int i = 1; i <= TXBOXD.count(); ++i) {
      Corner& e = expected[static_cast<std::size_t>(i) - 1];
      e = {e.x * to / from, e.y * to / from};
      if (TXBOXD[i].LEFT != e.x || TXBOXD[i].TOP != e.y)
        moved.push_back(name(TXBOXD[i]) + ", expected at (" + std::to_string(e.x) + "," + std::to_string(e.y) + ")");
    }
    EXPECT_TRUE(moved.empty()) << "zoom level " << from << " to " << to << "\n" << report(moved);
  };
  for (int up = 0; up < 2; ++up) step(true);
  for (int down = 0; down < 5; ++down) step(false);
  ASSERT_EQ(DRW_ZOOM, 1);
  for (int up = 0; up < 3; ++up) step(true);
  ASSERT_EQ(DRW_ZOOM, 4);
  // Bus 1's name: 80, 64 at 4; 120, 96 at 6; then 100, 80 / 80, 64 / 60, 48
  // / 40, 32 / 20, 16 down to 1; back up 40, 32 / 60, 48 / 80, 64.
  const DRAW_TEXT_BOX* name1 = find_box(txkind::BUS, 2, 1);
  ASSERT_NE(name1, nullptr);
  EXPECT_EQ(name1->LEFT, 80);
  EXPECT_EQ(name1->TOP, 64);
}

// The corners of every box already on the diagram, before a new symbol.
std::vector<DRAW_TEXT_BOX> boxes_now() { return {TXBOXD.begin(), TXBOXD.end()}; }

// Each box of before still at the same corners, whatever was placed since.
void expect_unmoved(const std::vector<DRAW_TEXT_BOX>& before) {
  ASSERT_GE(TXBOXD.count(), static_cast<int>(before.size()));
  for (std::size_t k = 0; k < before.size(); ++k) {
    const DRAW_TEXT_BOX& now = TXBOXD[static_cast<int>(k) + 1];
    EXPECT_EQ(now.LEFT, before[k].LEFT) << name(now);
    EXPECT_EQ(now.TOP, before[k].TOP) << name(now);
    EXPECT_EQ(now.RIGHT, before[k].RIGHT) << name(now);
    EXPECT_EQ(now.BOTTOM, before[k].BOTTOM) << name(now);
  }
}

// Three buses of the case (1, 2, 5) and their lines, line 2-5 running up
// from (320, 660) on bar 2 across the name of bus 2; then a
// generator at the top of bar 1, its circle (100, 60)-(140, 100) over the
// name of bus 1 at (80, 64), and one at the top of bar 2, its circle
// (340, 580)-(380, 620) over the name of bus 2 at (320, 584). No box
// already on the diagram moves when a symbol is added, and each
// generator's own boxes stand where its circle puts them: MW at
// (left, top - 16), Mvar at (left, bottom + 4), z = 4.
TEST_F(Ieee14Diagram, ANewSymbolLeavesTheBoxesItCoversWhereTheyStand) {
  place_bus(1, 80, 80, 80, 80 + kBarLength);
  place_bus(2, 320, 600, 320, 600 + kBarLength);
  place_bus(5, 560, 80, 560, 80 + kBarLength);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const int a = BRANCH_GET_FROM_BUSNO(k).main, b = BRANCH_GET_TO_BUSNO(k).main;
    if (!((a == 1 || a == 2 || a == 5) && (b == 1 || b == 2 || b == 5))) continue;
    SCOPED_TRACE("line " + std::to_string(a) + "-" + std::to_string(b));
    const std::vector<DRAW_TEXT_BOX> before = boxes_now();
    user.branch = k;
    DRW_CMD_PLACE(drwkind::LINE);
    const auto [ax, ay] = next_slot(a);
    const auto [bx, by] = next_slot(b);
    click(ax, ay);
    click(bx, by);
    EXPECT_EQ(TXBOXD.count(), static_cast<int>(before.size()) + 2);
    expect_unmoved(before);
  }
  user.branch = 0;
  const DRAW_TEXT_BOX* name1 = find_box(txkind::BUS, 2, 1);
  const DRAW_TEXT_BOX* name2 = find_box(txkind::BUS, 2, 2);
  ASSERT_NE(name1, nullptr);
  ASSERT_NE(name2, nullptr);
  EXPECT_EQ(name1->LEFT, 80);
  EXPECT_EQ(name1->TOP, 64);
  EXPECT_EQ(name2->LEFT, 320);
  EXPECT_EQ(name2->TOP, 584);

  struct Case {
    int bus, x, y;                 // the click on the bar
    int left, top;                 // the circle's top-left corner
    int mw_x, mw_y, mvar_x, mvar_y;
  };
  const Case cases[] = {
      {1, 80, 80, 100, 60, 100, 44, 100, 104},
      {2, 320, 600, 340, 580, 340, 564, 340, 624},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("generator at bus " + std::to_string(c.bus));
    const std::vector<DRAW_TEXT_BOX> before = boxes_now();
    DRW_CMD_PLACE(drwkind::GENERATOR);
    click(c.x, c.y);
    ASSERT_GT(GEND.count(), 0);
    const GEND_REC& g = GEND[GEND.count()];
    ASSERT_EQ(g.BUS_KEY.main, c.bus);
    ASSERT_EQ(g.BOX_LEFT, c.left);
    ASSERT_EQ(g.BOX_TOP, c.top);
    ASSERT_EQ(TXBOXD.count(), static_cast<int>(before.size()) + 2);
    expect_unmoved(before);
    const DRAW_TEXT_BOX* mw = find_box(txkind::GEN, 1, c.bus);
    const DRAW_TEXT_BOX* mvar = find_box(txkind::GEN, 2, c.bus);
    ASSERT_NE(mw, nullptr);
    ASSERT_NE(mvar, nullptr);
    EXPECT_EQ(mw->LEFT, c.mw_x);
    EXPECT_EQ(mw->TOP, c.mw_y);
    EXPECT_EQ(mvar->LEFT, c.mvar_x);
    EXPECT_EQ(mvar->TOP, c.mvar_y);
  }
}

}  // namespace
}  // namespace kelvora::diagramtest
