// The drawing window's state machine on a small drawing of the IEEE 14-bus
// case: hit order, band selection, nudging, zoom with the scroll origin, and
// placing refused or given up.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <vector>

#include "diagram_fixture.h"
#include "files/file_kinds.h"
#include "services/clear_case.h"

namespace kelvora::diagramtest {
namespace {

class DrawingEditor : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    open_ieee14();
    DRW_SIZE(800, 600);
    // Bars of buses 4 and 7 and the transformer 4-7 between them.
    place_bus(4, 200, 100, 200, 300);
    place_bus(7, 400, 100, 400, 300);
    place_transformer(4, 7, 200, 200, 400, 200);
    ASSERT_EQ(TRAFOD.count(), 1);
    DRW_REDRAW_ALL_IN_RECT({0, 0, 14880, 14880});  // the window's repaint sets the terminals
  }
  // A transformer clicked from (x0, y0) to (x1, y1) and stored in the dialog
  // as the case's branch from bus a to bus b.
  void place_transformer(int a, int b, int x0, int y0, int x1, int y1) {
    user.branch = 0;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      if (BRANCH_GET_FROM_BUSNO(k).main == a && BRANCH_GET_TO_BUSNO(k).main == b) user.branch = k;
    }
    ASSERT_GT(user.branch, 0);
    DRW_CMD_PLACE(drwkind::TRANSFORMER);
    click(x0, y0);
    click(x1, y1);
  }
};

TEST_F(DrawingEditor, HitsFollowTheBroadcastOrder) {
  // The transformer's end lies on the bar of bus 4: the transformer is picked.
  click(200, 200);
  EXPECT_EQ(TRAFOD[1].SELECTED, 1);
  EXPECT_EQ(TRAFOD[1].GRAB_PART, 2);
  EXPECT_EQ(BUSD[1].SELECTED, 0);
  // Elsewhere on the bar, the bar.
  click(200, 120);
  EXPECT_EQ(BUSD[1].SELECTED, 1);
  EXPECT_EQ(TRAFOD[1].SELECTED, 0);
  EXPECT_EQ(DRW_SELECT_COUNT, 1);
  // A text box lying over nothing else is found last.
  const DRAW_TEXT_BOX box = TXBOXD[1];
  click(box.LEFT + 1, box.TOP + 1);
  EXPECT_EQ(TXBOXD[1].SELECTED, 1);
  // Ctrl+click adds to the selection; a plain click on empty paper clears it.
  click(400, 120, mk::CONTROL);
  EXPECT_EQ(DRW_SELECT_COUNT, 2);
  EXPECT_EQ(TXBOXD[1].SELECTED, 1);
  click(700, 500);
  EXPECT_EQ(TXBOXD[1].SELECTED + BUSD[2].SELECTED, 0);
}

// What changes the drawing marks it changed since its file (the exit asks
// about it); what only looks at it or selects in it does not.
TEST_F(DrawingEditor, EditsMarkTheDrawingChangedAndViewingDoesNot) {
  struct Case {
    const char* name;
    std::function<void()> act;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"a bar selected", [] { click(400, 120); }, false},
      {"zoom in and out", [] { DRW_CMD_ZOOM_IN(); DRW_CMD_ZOOM_OUT(); }, false},
      {"everything selected", [] { DRW_CMD_SELECT_ALL(); }, false},
      {"a bar nudged", [] { click(400, 120); DRW_NUDGE(1, 0); }, true},
      {"a bar dragged",
       [] {
         const int x = BUSD[2].X1;  // where the nudge left it
         click(x, 120);
         drag(x, 150, x + 40, 150);
       },
       true},
      {"a bar deleted", [] { click(200, 120); DRW_CMD_DELETE(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click(700, 500);  // nothing selected
    FILE_KIND_CLEAR_EDITED("DRW");
    c.act();
    EXPECT_EQ(FILE_KIND_EDITED("DRW"), c.changed);
  }
}

TEST_F(DrawingEditor, BandSelectsWhatLiesStrictlyInsideWhenBothSidesExceedFourPixels) {
  // 4 x 50 pixels: nothing.
  drag(190, 90, 194, 140);
  EXPECT_EQ(DRW_SELECT_COUNT, 0);
  // Around the bar of bus 7 only (its bounding box is x 398..402, y 100..300).
  drag(390, 90, 410, 310);
  EXPECT_EQ(DRW_SELECT_COUNT, 1);
  EXPECT_EQ(BUSD[2].SELECTED, 1);
  EXPECT_EQ(BUSD[1].SELECTED, 0);
}

TEST_F(DrawingEditor, ArrowKeysMoveTheSelectionByOneZoomUnit) {
  click(400, 120);
  ASSERT_EQ(BUSD[2].SELECTED, 1);
  DRW_NUDGE(1, 0);
  EXPECT_EQ(BUSD[2].X1, 404);
  // The transformer's end on the bar follows it (it lay on the old bar).
  EXPECT_EQ(TRAFOD[1].ATTACH2_X, 404);
  DRW_CMD_ZOOM_OUT();
  DRW_CMD_ZOOM_OUT();
  DRW_CMD_ZOOM_OUT();
  ASSERT_EQ(DRW_ZOOM, 1);
  click(101, 30);
  ASSERT_EQ(BUSD[2].SELECTED, 1);
  const int x = BUSD[2].X1;
  DRW_NUDGE(0, 1);
  EXPECT_EQ(BUSD[2].Y1, 26);
  EXPECT_EQ(BUSD[2].X1, x);
}

// No text is drawn at level 1, so there a box stands at its corner alone: a
// band round a group takes the group's boxes, and they move with it.
TEST_F(DrawingEditor, AtLevelOneABandRoundAGroupMovesItsTextBoxesWithIt) {
  ASSERT_EQ(TXBOXD.count(), 6);  // two for each bar, two for the transformer
  DRW_CMD_ZOOM_OUT();
  DRW_CMD_ZOOM_OUT();
  DRW_CMD_ZOOM_OUT();
  ASSERT_EQ(DRW_ZOOM, 1);
  ASSERT_EQ(DRW_SCROLL_X + DRW_SCROLL_Y, 0);
  int right = 0, bottom = 0;
  const auto reach = [&](int x, int y) { right = std::max(right, x), bottom = std::max(bottom, y); };
  for (const BUSD_REC& b : BUSD) reach(std::max(b.X1, b.X2), std::max(b.Y1, b.Y2));
  for (const BIPOLE_REC& t : TRAFOD) reach(DRW_BIPOLE_EXTENT(t)[2], DRW_BIPOLE_EXTENT(t)[3]);
  for (const DRAW_TEXT_BOX& b : TXBOXD) reach(b.LEFT, b.TOP);
  drag(1, 1, right + 10, bottom + 10);
  for (int i = 1; i <= TXBOXD.count(); ++i) EXPECT_EQ(TXBOXD[i].SELECTED, 1) << "box " << i;
  EXPECT_EQ(DRW_SELECT_COUNT, 2 + 1 + 6);

  std::vector<std::array<int, 2>> corners;
  for (const DRAW_TEXT_BOX& b : TXBOXD) corners.push_back({b.LEFT, b.TOP});
  const int bar7 = BUSD[2].X1;
  // Grab bar 7 (x 100, y 25 to 75 at this level) away from the transformer's end.
  drag(bar7, 30, bar7 + 7, 35);
  EXPECT_EQ(BUSD[2].X1, bar7 + 7);
  for (int i = 1; i <= TXBOXD.count(); ++i) {
    EXPECT_EQ(TXBOXD[i].LEFT, corners[i - 1][0] + 7) << "box " << i;
    EXPECT_EQ(TXBOXD[i].TOP, corners[i - 1][1] + 5) << "box " << i;
  }
}

TEST_F(DrawingEditor, ZoomKeepsTheCornerPointAndSelectAllStopsAt10000) {
  DRW_SCROLL_TO(10, 5);  // unit 60 at level 4
  EXPECT_EQ(DRW_SCROLL_X, 600);
  EXPECT_EQ(DRW_SCROLL_Y, 300);
  DRW_CMD_ZOOM_IN();
  EXPECT_EQ(DRW_SCROLL_UNIT, 48);
  // 600 x 5 / (4 x 48) = 15.625 -> 16; 300 x 5 / 192 = 7.8125 -> 8.
  EXPECT_EQ(DRW_SCROLL_X, 16 * 48);
  EXPECT_EQ(DRW_SCROLL_Y, 8 * 48);
  DRW_CMD_ZOOM_OUT();
  DRW_SCROLL_TO(0, 0);
  BUSD[2].X1 = BUSD[2].X2 = 10004;
  DRW_BUS_CORNERS(BUSD[2]);
  DRW_CMD_SELECT_ALL();
  EXPECT_EQ(BUSD[1].SELECTED, 1);
  EXPECT_EQ(BUSD[2].SELECTED, 0);
}

TEST_F(DrawingEditor, PlacementsThatCannotBeMadeCreateNothing) {
  const int dialogs = user.opened;
  // A generator clicked beside every bar: no dialog, placing ends.
  DRW_CMD_PLACE(drwkind::GENERATOR);
  click(600, 500);
  EXPECT_EQ(GEND.count(), 0);
  EXPECT_EQ(user.opened, dialogs);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  // A line from bus 4 to bus 7 whose dialog stores no branch: nothing, placing ends.
  user.branch = 0;
  DRW_CMD_PLACE(drwkind::LINE);
  click(200, 160);
  click(400, 160);
  EXPECT_EQ(TLINED.count(), 0);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  // A line whose sixth point lies on no bus is given up.
  DRW_CMD_PLACE(drwkind::LINE);
  click(200, 240);
  for (int i = 1; i <= 5; ++i) click(240 + 20 * i, 400 + 20 * i);
  EXPECT_EQ(TLINED.count(), 0);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  // A bus stroke of one pixel keeps the placing open; a dialog closed
  // without storing a bus ends it with nothing made.
  user.bus = EXTNUM{};
  DRW_CMD_PLACE(drwkind::BUS);
  drag(600, 100, 600, 100);
  EXPECT_EQ(DRW_EDIT_STATE, 2);
  drag(600, 100, 600, 200);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  EXPECT_EQ(BUSD.count(), 2);
  // While a data dialog is open the commands are refused with a warning.
  std::string warned;
  DRW_WINDOW_HOOKS.dialog_open = [] { return true; };
  DRW_WINDOW_HOOKS.warning = [&](std::string_view, std::string_view text) { warned = text; };
  EXPECT_FALSE(DRW_CMD_PLACE(drwkind::BUS));
  EXPECT_EQ(warned, "Have to Close Dialog Box to Edit Drawing");
  EXPECT_EQ(DRW_EDIT_STATE, 0);
}

// A transformer's second click: on its own point or on the bus of its first
// end the placing stays open; beside every bus it ends with nothing made. A
// transformer placed from bus 7 to bus 4 has its body centred between its
// ends and the flows leaving the branch's from bus (4) beside its end 1.
TEST_F(DrawingEditor, TransformerSecondClicksAndABranchPlacedFromItsToBus) {
  const int dialogs = user.opened;
  struct Click {
    const char* what;
    int x, y;
    int state;  // the window's placing state after it
  } clicks[] = {
      {"first end on bus 7", 400, 160, 2},
      {"within 2 pixels of the first end", 401, 161, 2},
      {"on the bus of the first end", 400, 240, 2},
      {"beside every bus", 600, 500, 0},
  };
  DRW_CMD_PLACE(drwkind::TRANSFORMER);
  for (const Click& c : clicks) {
    click(c.x, c.y);
    EXPECT_EQ(DRW_EDIT_STATE, c.state) << c.what;
    EXPECT_EQ(TRAFOD.count(), 1) << c.what;
  }
  EXPECT_EQ(user.opened, dialogs);

  const int boxes = TXBOXD.count();
  DRW_CMD_PLACE(drwkind::TRANSFORMER);
  click(400, 160);
  click(200, 240);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  ASSERT_EQ(TRAFOD.count(), 2);
  const BIPOLE_REC& t = TRAFOD[2];
  EXPECT_EQ(t.SELECTED, 0);
  EXPECT_EQ(t.BUS1_KEY.main, 7);
  EXPECT_EQ(t.BUS2_KEY.main, 4);
  // ((400 + 200) / 2 - 6 x 4, (160 + 240) / 2 - 6 x 4).
  EXPECT_EQ(t.BOX_LEFT, 276);
  EXPECT_EQ(t.BOX_TOP, 176);
  ASSERT_EQ(TXBOXD.count(), boxes + 2);
  for (int q = 1; q <= 2; ++q) {
    const DRAW_TEXT_BOX& b = TXBOXD[boxes + q];
    EXPECT_EQ(b.KIND, txkind::BRANCH);
    EXPECT_EQ(b.QUANTITY, q);
    EXPECT_EQ(b.NUM1.main, 4);
    EXPECT_EQ(b.NUM2.main, 7);
    EXPECT_LT(std::abs(b.LEFT - 400), std::abs(b.LEFT - 200)) << "beside end 1";
  }
}

// A bar that moves takes along the ends of the unselected transformers that
// lay on it; an end off the bar stays. A dragged end slides along its own bar
// and stays where it was when dropped on another bus.
TEST_F(DrawingEditor, TransformerEndsFollowTheirBarAndNeverLeaveTheirBus) {
  place_bus(9, 600, 100, 600, 300);
  place_transformer(4, 9, 200, 120, 600, 120);
  ASSERT_EQ(TRAFOD.count(), 2);
  DRW_REDRAW_ALL_IN_RECT({0, 0, 14880, 14880});

  // Bar 4 (x 200) one unit right: both ends on it follow, the first one
  // moved off the bar beforehand stays.
  TRAFOD[1].ATTACH1_X = 196;
  click(200, 280);
  ASSERT_EQ(BUSD[1].SELECTED, 1);
  DRW_NUDGE(1, 0);
  EXPECT_EQ(BUSD[1].X1, 204);
  EXPECT_EQ(TRAFOD[1].ATTACH1_X, 196);
  EXPECT_EQ(TRAFOD[2].ATTACH1_X, 204);
  EXPECT_EQ(TRAFOD[2].ATTACH1_Y, 120);

  // End 2 of the transformer 4-7 (on bar 7 at y 200): onto bar 9 it stays,
  // along bar 7 it slides.
  struct Drop {
    const char* what;
    int x, y, end_x, end_y;
  } drops[] = {{"onto bus 9", 600, 200, 400, 200}, {"along bus 7", 400, 240, 400, 240}};
  for (const Drop& d : drops) {
    drag(TRAFOD[1].ATTACH2_X, TRAFOD[1].ATTACH2_Y, d.x, d.y);
    EXPECT_EQ(TRAFOD[1].GRAB_PART, 3) << d.what;
    EXPECT_EQ(TRAFOD[1].ATTACH2_X, d.end_x) << d.what;
    EXPECT_EQ(TRAFOD[1].ATTACH2_Y, d.end_y) << d.what;
  }
}

// A plain click on a transformer already selected keeps the rest of the
// selection; on one not selected it leaves that one the only one selected.
// Deleting keeps the order of the rest.
TEST_F(DrawingEditor, TransformerHitsAndDeletionKeepOrder) {
  BUSD[2].SELECTED = 1;
  TRAFOD[1].SELECTED = 1;
  const int x = TRAFOD[1].BOX_LEFT + 1, y = TRAFOD[1].BOX_TOP + 1;
  EXPECT_EQ(DRW_BIPOLE_HIT_TEST(drwkind::TRANSFORMER, x, y, true), drwkind::TRANSFORMER);
  EXPECT_EQ(TRAFOD[1].GRAB_PART, 1);
  EXPECT_EQ(BUSD[2].SELECTED, 1);
  TRAFOD[1].SELECTED = 0;
  EXPECT_EQ(DRW_BIPOLE_HIT_TEST(drwkind::TRANSFORMER, x, y, true), drwkind::TRANSFORMER);
  EXPECT_EQ(BUSD[2].SELECTED, 0);
  EXPECT_EQ(TRAFOD[1].SELECTED, 1);
  EXPECT_EQ(DRW_BIPOLE_HIT_TEST(drwkind::SERIES_CAP + 1, x, y, true), 0);

  struct Case {
    std::vector<int> selected;  // of four symbols told apart by BOX_LEFT 1 to 4
    std::vector<int> left;
  } cases[] = {{{2, 3}, {1, 4}}, {{4}, {1, 2, 3}}, {{}, {1, 2, 3, 4}}, {{1, 2, 3, 4}, {}}};
  for (const Case& c : cases) {
    TRAFOD.set_count(4);
    for (int i = 1; i <= 4; ++i) {
      TRAFOD[i].BOX_LEFT = i;
      TRAFOD[i].SELECTED = std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end() ? 1 : 0;
    }
    EXPECT_EQ(DRW_BIPOLE_DELETE_SELECTED(drwkind::TRANSFORMER), !c.selected.empty());
    std::vector<int> left;
    for (const BIPOLE_REC& r : TRAFOD) left.push_back(r.BOX_LEFT);
    EXPECT_EQ(left, c.left);
  }
}

// View mode: the left button pans by whole pixels (never below 0), a
// right-button box zooms by the client-to-box ratio (the Part's worked case:
// 200 x 100 in 800 x 600 at level 2 gives 4, level 8, clamped to 6).
// Add Node from the popup a right click opens: the line or DC link under the
// cursor gains a corner at the clicked point, inserted in the segment hit.
TEST_F(DrawingEditor, AddNodeFromThePopupPutsACornerWhereTheRightClickWas) {
  DRW_WINDOW_HOOKS.popup_menu = [] { DRW_CMD_ADD_NODE(); };
  place_bus(9, 600, 100, 600, 300);
  struct Points {
    int n;
    std::array<std::int32_t, 6> x, y;
  };
  struct Case {
    const char* name;
    int kind;
    int branch;  // what the dialog stores: line 7-9; none for the DC link
    int x0, x1, y;
    std::function<Points()> symbol;
  };
  int line_7_9 = 0;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    if (BRANCH_GET_FROM_BUSNO(k).main == 7 && BRANCH_GET_TO_BUSNO(k).main == 9) line_7_9 = k;
  }
  ASSERT_GT(line_7_9, 0);
  const std::vector<Case> cases{
      {"line", drwkind::LINE, line_7_9, 400, 600, 260,
       [] { return Points{TLINED.count() == 1 ? TLINED[1].NPOINTS : -1, TLINED[1].X, TLINED[1].Y}; }},
      {"DC link", drwkind::DCLINK, 0, 200, 400, 280,
       [] { return Points{DCLINKD.count() == 1 ? DCLINKD[1].NPOINTS : -1, DCLINKD[1].X, DCLINKD[1].Y}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user.branch = c.branch;
    DRW_CMD_PLACE(c.kind);
    click(c.x0, c.y);
    click(c.x1, c.y);
    Points p = c.symbol();
    ASSERT_EQ(p.n, 2);
    const int mid = (c.x0 + c.x1) / 2;
    DRW_RBUTTON_DOWN(mid, c.y);
    DRW_RBUTTON_UP(mid, c.y);
    p = c.symbol();
    ASSERT_EQ(p.n, 3);
    EXPECT_EQ(p.x[0], c.x0);
    EXPECT_EQ(p.x[1], mid);
    EXPECT_EQ(p.y[1], c.y);
    EXPECT_EQ(p.x[2], c.x1);
  }
}

// After Add Node the symbol stays selected with its slot number (a hit on a
// DC link marks it 1): the second of two DC links keeps 2.
TEST_F(DrawingEditor, AddNodeLeavesTheSlotNumberAsTheSelection) {
  DRW_WINDOW_HOOKS.popup_menu = [] { DRW_CMD_ADD_NODE(); };
  user.branch = 0;
  for (int y : {130, 280}) {
    DRW_CMD_PLACE(drwkind::DCLINK);
    click(200, y);
    click(400, y);
  }
  ASSERT_EQ(DCLINKD.count(), 2);
  DRW_RBUTTON_DOWN(300, 280);
  DRW_RBUTTON_UP(300, 280);
  ASSERT_EQ(DCLINKD[2].NPOINTS, 3);
  EXPECT_EQ(DCLINKD[2].SELECTED, 2);
}

TEST_F(DrawingEditor, ViewModePansAndZoomsToABox) {
  DRW_CMD_TOGGLE_MODE();
  ASSERT_FALSE(DRW_EDIT_MODE);
  DRW_LBUTTON_DOWN(300, 300, mk::LBUTTON);
  DRW_MOUSE_MOVE(250, 260, mk::LBUTTON);
  EXPECT_EQ(DRW_SCROLL_X, 50);
  EXPECT_EQ(DRW_SCROLL_Y, 40);
  DRW_MOUSE_MOVE(400, 400, mk::LBUTTON);
  EXPECT_EQ(DRW_SCROLL_X, 0);
  EXPECT_EQ(DRW_SCROLL_Y, 0);
  DRW_LBUTTON_UP(400, 400, 0);
  EXPECT_EQ(BUSD[1].SELECTED, 0);  // view mode selects nothing
  DRW_CMD_ZOOM_OUT();
  DRW_CMD_ZOOM_OUT();
  ASSERT_EQ(DRW_ZOOM, 2);
  // A box of one pixel changes nothing.
  DRW_RBUTTON_DOWN(100, 100);
  DRW_MOUSE_MOVE(101, 140, mk::RBUTTON);
  DRW_RBUTTON_UP(101, 140);
  EXPECT_EQ(DRW_ZOOM, 2);
  DRW_RBUTTON_DOWN(100, 100);
  DRW_MOUSE_MOVE(300, 200, mk::RBUTTON);
  DRW_RBUTTON_UP(300, 200);
  EXPECT_EQ(DRW_ZOOM, 6);
  EXPECT_EQ(DRW_ZOOM_PREV, 2);
  // The bars were rescaled by 6 / 2.
  EXPECT_EQ(BUSD[1].X1, 300);
}

// Clear All takes what Select All reaches; a new case takes every symbol,
// also those on the document's edge or beyond 10000.
TEST_F(DrawingEditor, ClearAllAndANewCase) {
  BUSD[2].X1 = BUSD[2].X2 = 10004;
  DRW_BUS_CORNERS(BUSD[2]);
  DRW_CMD_CLEAR_ALL();
  EXPECT_EQ(BUSD.count(), 1);
  EXPECT_EQ(TRAFOD.count(), 0);
  int status = 0;
  CASE_NEW_DEFAULT(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(BUSD.count(), 0);
  EXPECT_EQ(TXBOXD.count(), 0);
}

// A generator symbol tied to no bus (bus (0, 0), as a drawing file may hold
// one) whose end is dropped on empty paper keeps its end: no bar lies there,
// and the foot the bar search leaves behind belongs to another bus's bar.
TEST_F(DrawingEditor, AnUntiedGeneratorsEndDroppedOnEmptyPaperStays) {
  GEND.set_count(1);
  GEND[1] = GEND_REC{};
  GEND[1].ATTACH_X = 300;
  GEND[1].ATTACH_Y = 500;
  GEND[1].BOX_LEFT = 320;
  GEND[1].BOX_TOP = 480;
  GEND[1].BOX_RIGHT = 360;
  GEND[1].BOX_BOTTOM = 520;
  GEND[1].SELECTED = 1;
  GEND[1].GRAB_PART = 2;
  int x = 600, y = 500;
  DRW_GEN_FINISH_MOVE(x, y, 1);
  EXPECT_EQ(GEND[1].ATTACH_X, 300);
  EXPECT_EQ(GEND[1].ATTACH_Y, 500);
}

}  // namespace
}  // namespace kelvora::diagramtest
