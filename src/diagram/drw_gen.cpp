// Generator symbols: a double circle with a wave, joined to a bus bar.

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "diagram/drw_modules.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora {

namespace {

// Draws, selects, moves and adds the generator symbols, and keeps their leads on the bars of their
// bus. A record holds the circle's box and the attachment point; where the lead meets the circle
// is worked out by circle_point whenever it is needed. New and dragged ends are looked up with
// DRW_BUS_FIND_AT_POINT, while DRW_GEN_CONNECT carries the attachment along when the bar itself
// moves. GEND_CURRENT is the copy left by the last successful DRW_GEN_HIT_TEST, and DRW_GEN_EDIT
// takes its bus and unit from there.
GEND_REC GEND_CURRENT;

// Gives the point of the circle that faces (ax, ay). Screen y grows downwards, so the angle is
// taken with y flipped and the sine is subtracted. With the box at (0,0), w = 40 and the
// attachment at (-20,20), the centre is (20,20), the angle is pi and the result is (0,20).
void circle_point(int x0, int y0, int w, int ax, int ay, int& px, int& py) {
  const double r = 0.5 * w;
  const double cx = x0 + r, cy = y0 + r;
  const double th = std::atan2(cy - ay, ax - cx);
  px = static_cast<int>(cx) + static_cast<int>(r * std::cos(th));
  py = static_cast<int>(cy) - static_cast<int>(r * std::sin(th));
}

// Includes the lead as well as the circle, so a redraw area that touches only the lead still
// redraws the symbol.
DrwRect gen_bbox(const GEND_REC& g) {
  int px = 0, py = 0;
  circle_point(g.BOX_LEFT, g.BOX_TOP, g.BOX_RIGHT - g.BOX_LEFT, g.ATTACH_X, g.ATTACH_Y, px, py);
  return GDI_RECT_UNION(GDI_NORMALISE_RECT(px, py, g.ATTACH_X, g.ATTACH_Y),
                        {g.BOX_LEFT, g.BOX_TOP, g.BOX_RIGHT, g.BOX_BOTTOM});
}

// Takes the position as arguments instead of reading it from g, so DRW_GEN_DRAG can preview a
// shifted symbol while the record keeps its place. Only the colour is written back.
void gen_draw(GEND_REC& g, int s, int x0, int y0, int ax, int ay) {
  const int z = DRW_ZOOM;
  g.SYMBOL_COLOUR = DRW_BUS_KV_COLOUR(g.BUS_KEY);
  const int c = g.SYMBOL_COLOUR;
  GDI_ELLIPSE(-1, c, s, z > 2 ? 2 : 1, x0, y0, x0 + 10 * z, y0 + 10 * z);
  GDI_ELLIPSE(-1, c, s, 1, x0 + z, y0 + z, x0 + 9 * z, y0 + 9 * z);
  int px = 0, py = 0;
  circle_point(x0, y0, 10 * z, ax, ay, px, py);
  GDI_LINE(c, s, 1, px, py, ax, ay);
  const int mx = x0 + 5 * z, my = y0 + 5 * z;
  GDI_LINE(c, s, 1, mx, my, mx - z, my - z);
  GDI_LINE(c, s, 1, mx, my, mx + z, my - z);
  GDI_LINE(c, s, 1, mx - z, my - z, mx - 2 * z, my);
  GDI_LINE(c, s, 1, mx + z, my - z, mx + 2 * z, my);
  DRW_DRAW_BREAKER(c, s, px, py, ax, ay, -1);
  if (g.SELECTED != 0 && s != 2 && z > 1) {
    GDI_SELECT_HANDLES(x0, y0, x0 + 10 * z, y0 + 10 * z);
    GDI_NODE_MARK(ax, ay);
  }
}

// The attachment point of a moved end, when a bar of the symbol's own bus lies there.
bool foot_on_own_bus(const EXTNUM& key, int x, int y, int& fx, int& fy) {
  // The search can write a foot even when it finds no bar, so it gets its own variables; on a miss
  // the caller's attachment point stays as it was.
  int ffx = 0, ffy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(x, y, ffx, ffy);
  if (b.main == 0 || !EXTNUM_EQUAL(b, key)) return false;
  fx = ffx;
  fy = ffy;
  return true;
}

}  // namespace

void DRW_GEN_RESCALE() {
  for (GEND_REC& g : GEND) {
    for (std::int32_t* v : {&g.BOX_LEFT, &g.BOX_RIGHT, &g.BOX_TOP, &g.BOX_BOTTOM, &g.ATTACH_X, &g.ATTACH_Y}) {
      *v = *v * DRW_ZOOM / DRW_ZOOM_PREV;
    }
    gen_draw(g, 1, g.BOX_LEFT, g.BOX_TOP, g.ATTACH_X, g.ATTACH_Y);
  }
}

void DRW_GEN_REDRAW_IN_RECT(const DrwRect& r) {
  for (GEND_REC& g : GEND) {
    if (GDI_RECT_OVERLAP(gen_bbox(g), r)) gen_draw(g, 1, g.BOX_LEFT, g.BOX_TOP, g.ATTACH_X, g.ATTACH_Y);
  }
}

void DRW_GEN_UNSELECT_ALL() {
  for (GEND_REC& g : GEND) g.SELECTED = 0;
}

bool DRW_GEN_HIT_TEST(int x, int y, bool clear) {
  const int z = DRW_ZOOM;
  for (int i = GEND.count(); i >= 1; --i) {
    GEND_REC& g = GEND[i];
    int part = 0;
    if (g.BOX_LEFT <= x && x <= g.BOX_RIGHT && g.BOX_TOP <= y && y <= g.BOX_BOTTOM) {
      part = 1;
    } else {
      int px = 0, py = 0, fx = 0, fy = 0;
      circle_point(g.BOX_LEFT, g.BOX_TOP, g.BOX_RIGHT - g.BOX_LEFT, g.ATTACH_X, g.ATTACH_Y, px, py);
      const float d = DRW_POINT_SEGMENT_DIST(x, y, px, py, g.ATTACH_X, g.ATTACH_Y, fx, fy);
      // Only the attachment end of the lead can be grabbed, not its middle: at zoom 4 the point
      // must be within 4 pixels of the lead and its foot within 8 of the attachment.
      if (d <= z && DRW_POINT_DISTANCE(g.ATTACH_X, g.ATTACH_Y, fx, fy) <= 2.0 * z) part = 2;
    }
    if (part == 0) continue;
    g.GRAB_PART = static_cast<std::int16_t>(part);
    // An already selected symbol leaves the others selected, so a group survives the click that
    // starts its drag.
    if (clear && g.SELECTED == 0) DRW_UNSELECT_ALL();
    g.SELECTED = 1;
    GEND_CURRENT = g;
    return true;
  }
  return false;
}

void DRW_GEN_SELECT_IN_RECT(const DrwRect& r, int& count) {
  DRW_TABLE_SELECT_IN_RECT(GEND, r, count, [](const GEND_REC& g) { return gen_bbox(g); });
}

bool DRW_GEN_DELETE_SELECTED() {
  return DRW_TABLE_DELETE_SELECTED(GEND);
}

void DRW_GEN_DRAG(int x, int y, int count) {
  const int dx = DRW_DRAG_DX, dy = DRW_DRAG_DY;
  for (GEND_REC& g : GEND) {
    if (g.SELECTED == 0) continue;
    // In a group the whole symbol shifts. Alone, part 1 moves the circle and stretches the lead,
    // and otherwise only the attachment follows the pointer.
    if (count > 1) {
      gen_draw(g, 2, g.BOX_LEFT + dx, g.BOX_TOP + dy, g.ATTACH_X + dx, g.ATTACH_Y + dy);
    } else if (g.GRAB_PART == 1) {
      gen_draw(g, 2, g.BOX_LEFT + dx, g.BOX_TOP + dy, g.ATTACH_X, g.ATTACH_Y);
    } else {
      gen_draw(g, 2, g.BOX_LEFT, g.BOX_TOP, x, y);
    }
  }
}

void DRW_GEN_FINISH_MOVE(int& x, int& y, int count) {
  for (GEND_REC& g : GEND) {
    if (g.SELECTED == 0) continue;
    if (count > 1 || g.GRAB_PART == 1) {
      int sdx = 0, sdy = 0;
      DRW_SNAP_TO_GRID(DRW_DRAG_DX, DRW_DRAG_DY, sdx, sdy);
      g.BOX_LEFT += sdx;
      g.BOX_RIGHT += sdx;
      g.BOX_TOP += sdy;
      g.BOX_BOTTOM += sdy;
      // The shifted attachment is taken only if a bar of the same bus lies there; otherwise the
      // lead stays on its old point. A bar moved in the same drag is found at its new place only
      // if DRW_BUS_FINISH_MOVE has already run.
      if (count > 1) foot_on_own_bus(g.BUS_KEY, g.ATTACH_X + sdx, g.ATTACH_Y + sdy, g.ATTACH_X, g.ATTACH_Y);
    } else {
      DRW_SNAP_TO_GRID(x, y, x, y);
      foot_on_own_bus(g.BUS_KEY, x, y, g.ATTACH_X, g.ATTACH_Y);
    }
  }
}

void DRW_GEN_FINISH_NEW(int& x, int& y, int element) {
  DRW_SNAP_TO_GRID(x, y, x, y);
  int fx = 0, fy = 0;
  const EXTNUM bar = DRW_BUS_FIND_AT_POINT(x, y, fx, fy);
  if (BUS_FIND_INDEX(bar) == 0) return;
  EXTNUM bus{};
  FText<2> id("  ");
  if (element == 0) {
    ACDATA_REQUEST req;
    req.BUS1 = bar;
    req.KIND = 2;
    req.PAGE = 2;
    req.ID = ID2_OF("  ");
    DRW_FINISH_BUSY = true;
    ACDATA_DIALOG_OPEN(req);
    bus = req.BUS1;
    id = FText<2>(ID2_VIEW(req.ID));
  } else {
    GENUNIT_BUS_AND_ID(element, bus, id);
  }
  // The unit must belong to the bus of the bar that was hit, whatever bus the dialog returned. Two
  // blanks, the value the request starts with, count as no unit.
  if (EXTNUM_EQUAL(bus, bar) && id.view() != "  ") {
    if (GEND.full()) {
      MSG_LINE("Error(Draw): The drawing holds 1000 generator symbols already");
    } else {
      const int z = DRW_ZOOM;
      GEND.set_count(GEND.count() + 1);
      GEND_REC& g = GEND[GEND.count()];
      // Resets the slot so that fields not set below, such as the selection, do not keep earlier
      // contents.
      g = GEND_REC{};
      g.ATTACH_X = fx;
      g.ATTACH_Y = fy;
      // Puts the circle to the right of the bar with its centre level with the foot. At zoom 4 and
      // foot (200,300) the box is (220,280)-(260,320), which leaves a horizontal lead of 20
      // pixels.
      g.BOX_LEFT = fx + 5 * z;
      g.BOX_TOP = fy - 5 * z;
      g.BOX_RIGHT = g.BOX_LEFT + 10 * z;
      g.BOX_BOTTOM = g.BOX_TOP + 10 * z;
      if (GEN_FIND_UNIT(bus, id) != 0) {
        g.BUS_KEY = bus;
        g.ELEMENT_ID = ID2_OF(id.view());
        const int left = g.BOX_LEFT, top = g.BOX_TOP, bottom = g.BOX_BOTTOM;
        DRW_TEXTBOX_ADD_FOR_ELEMENT(left, std::max(0, top - 4 * z), false, txkind::GEN, 1, bus, EXTNUM{}, id.view());
        DRW_TEXTBOX_ADD_FOR_ELEMENT(left, std::max(0, bottom + z), false, txkind::GEN, 2, bus, EXTNUM{}, id.view());
      }
      GEND_REC& n = GEND[GEND.count()];
      gen_draw(n, 1, n.BOX_LEFT, n.BOX_TOP, n.ATTACH_X, n.ATTACH_Y);
    }
  }
  DRW_FINISH_BUSY = false;
}

void DRW_GEN_EDIT() {
  ACDATA_REQUEST req;
  req.BUS1 = GEND_CURRENT.BUS_KEY;
  req.KIND = 3;
  req.PAGE = 2;
  req.ID = GEND_CURRENT.ELEMENT_ID;
  ACDATA_DIALOG_OPEN(req);
}

void DRW_GEN_CONNECT(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2) {
  for (GEND_REC& g : GEND) {
    // Selected generators are left to DRW_GEN_FINISH_MOVE; shifting them here too would move them
    // twice.
    if (g.SELECTED != 0 || !EXTNUM_EQUAL(g.BUS_KEY, bus)) continue;
    double t = 0;
    if (DRW_POINT_LINE_OFFSET(g.ATTACH_X, g.ATTACH_Y, nx1, ny1, nx2, ny2, t) == 0) continue;
    // This second call replaces t with the place along the old bar, which is then applied to the
    // new one. With t = 0.25 and new ends (300,100) and (300,300), the attachment becomes
    // (300,150).
    DRW_POINT_LINE_OFFSET(g.ATTACH_X, g.ATTACH_Y, ox1, oy1, ox2, oy2, t);
    g.ATTACH_X = static_cast<int>((1 - t) * nx1 + t * nx2);
    g.ATTACH_Y = static_cast<int>((1 - t) * ny1 + t * ny2);
  }
}

}  // namespace kelvora
