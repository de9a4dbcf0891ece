// Bus bars of the one-line diagram, and the search for the bar under a
// point through which every other symbol attaches to a bus.

#include <algorithm>
#include <cstdlib>

#include "diagram/drw_modules.h"
#include "core/messages.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

// Draws, selects, moves and adds the bus bars, and tells other symbols which bar lies under a
// point. A bar is stored as two axis ends; DRW_BUS_CORNERS derives the four corners that drawing
// and bounding boxes read, so it must run again after the ends or the zoom change. BUSD_CURRENT is
// a working copy, not a table entry: a successful point selection fills it for DRW_BUS_EDIT, while
// DRW_BUS_BEGIN_NEW, DRW_BUS_RUBBER_BAND and DRW_BUS_FINISH_NEW, in that order, build a new bar in
// it and share BUSD_BAND_RECT for the screen area under the band.
BUSD_REC BUSD_CURRENT;
DrwRect BUSD_BAND_RECT{};

DrwRect bus_bbox(const BUSD_REC& b) {
  DrwRect r{10000, 10000, -1, -1};
  for (int k = 0; k < 4; ++k) {
    r[0] = std::min(r[0], b.CX[k]);
    r[1] = std::min(r[1], b.CY[k]);
    r[2] = std::max(r[2], b.CX[k]);
    r[3] = std::max(r[3], b.CY[k]);
  }
  return r;
}

// Makes a slanted bar horizontal or vertical along its longer extent by moving end 2 onto end 1's
// row or column; equal extents give a vertical bar. For (100,100)-(130,110), 30 exceeds 10, so Y2
// becomes 100.
void axis_align(BUSD_REC& b) {
  if (b.X1 == b.X2 || b.Y1 == b.Y2) return;
  if (std::abs(b.X1 - b.X2) > std::abs(b.Y1 - b.Y2)) {
    b.Y2 = b.Y1;
  } else {
    b.X2 = b.X1;
  }
}

void bus_draw(BUSD_REC& b, int style, bool handles) {
  b.SYMBOL_COLOUR = DRW_BUS_KV_COLOUR(b.BUS_KEY);
  DrwRect r{b.CX[0], b.CY[0], b.CX[2], b.CY[2]};
  // At zoom 1 the corner offset is 1 / 2 = 0, so the corners fall on the axis and the rectangle
  // would have no thickness without the extra pixel.
  if (r[2] == r[0]) r[2] += 1;
  if (r[3] == r[1]) r[3] += 1;
  GDI_ROUND_RECT(b.SYMBOL_COLOUR, style, 1, r, b.SYMBOL_COLOUR);
  const int z = DRW_ZOOM;
  if (handles && b.SELECTED != 0 && style != 2 && z > 1) {
    const DrwRect bb = bus_bbox(b);
    GDI_RECTANGLE(b.SYMBOL_COLOUR, style, 1, {bb[0], bb[1], bb[0] + z, bb[1] + z}, -1);
    GDI_RECTANGLE(b.SYMBOL_COLOUR, style, 1, {bb[2] - z, bb[3] - z, bb[2], bb[3]}, -1);
  }
}

}  // namespace

// Corners 0 and 1 belong to end 1, corners 2 and 3 to end 2. The offset signs are ordered so that
// 0 and 2 are diagonal opposites, which bus_draw relies on.
void DRW_BUS_CORNERS(BUSD_REC& b) {
  const int h = DRW_ZOOM / 2;
  DRW_PERP_FOOT_OFFSET(-h, b.X1, b.Y1, b.X1, b.Y1, b.X2, b.Y2, b.CX[0], b.CY[0]);
  DRW_PERP_FOOT_OFFSET(h, b.X1, b.Y1, b.X1, b.Y1, b.X2, b.Y2, b.CX[1], b.CY[1]);
  DRW_PERP_FOOT_OFFSET(h, b.X2, b.Y2, b.X1, b.Y1, b.X2, b.Y2, b.CX[2], b.CY[2]);
  DRW_PERP_FOOT_OFFSET(-h, b.X2, b.Y2, b.X1, b.Y1, b.X2, b.Y2, b.CX[3], b.CY[3]);
}

void DRW_BUS_RESCALE() {
  for (BUSD_REC& b : BUSD) {
    // Multiplying first matters in integers: from zoom 4 to 3, 101 becomes 303 / 4 = 75, while 3 /
    // 4 taken first would give 0.
    b.X1 = b.X1 * DRW_ZOOM / DRW_ZOOM_PREV;
    b.X2 = b.X2 * DRW_ZOOM / DRW_ZOOM_PREV;
    b.Y1 = b.Y1 * DRW_ZOOM / DRW_ZOOM_PREV;
    b.Y2 = b.Y2 * DRW_ZOOM / DRW_ZOOM_PREV;
    DRW_BUS_CORNERS(b);
    bus_draw(b, 1, true);
  }
}

void DRW_BUS_REDRAW_IN_RECT(const DrwRect& r) {
  for (BUSD_REC& b : BUSD) {
    if (GDI_RECT_OVERLAP(bus_bbox(b), r)) bus_draw(b, 1, true);
  }
}

void DRW_BUS_UNSELECT_ALL() {
  for (BUSD_REC& b : BUSD) b.SELECTED = 0;
}

bool DRW_BUS_SELECT_AT_POINT(int x, int y, bool clear) {
  for (int i = BUSD.count(); i >= 1; --i) {
    BUSD_REC& b = BUSD[i];
    int fx = 0, fy = 0;
    if (DRW_POINT_SEGMENT_DIST(x, y, b.X1, b.Y1, b.X2, b.Y2, fx, fy) > 2.0f) continue;
    // Hitting a bar that is already selected keeps the rest of the selection, so a group can be
    // dragged. The test must precede setting SELECTED, or it would never clear anything.
    if (clear && b.SELECTED == 0) DRW_UNSELECT_ALL();
    b.SELECTED = 1;
    // The foot on the axis decides the part: near end 1 gives 1, near end 2 gives 2, and elsewhere
    // 0, which moves the whole bar.
    if (DRW_POINT_DISTANCE(b.X1, b.Y1, fx, fy) <= 2.0) {
      b.GRAB_PART = 1;
    } else if (DRW_POINT_DISTANCE(b.X2, b.Y2, fx, fy) <= 2.0) {
      b.GRAB_PART = 2;
    } else {
      b.GRAB_PART = 0;
    }
    BUSD_CURRENT = b;
    return true;
  }
  return false;
}

void DRW_BUS_SELECT_IN_RECT(const DrwRect& r, int& count) {
  for (BUSD_REC& b : BUSD) {
    if (!GDI_RECT_INSIDE(r, bus_bbox(b))) continue;
    b.SELECTED = 1;
    b.GRAB_PART = 0;
    ++count;
  }
}

bool DRW_BUS_DELETE_SELECTED() {
  return DRW_TABLE_DELETE_SELECTED(BUSD);
}

// Draws preview lines only; the records keep their old ends until DRW_BUS_FINISH_MOVE.
void DRW_BUS_DRAG(int x, int y, int count) {
  const int dx = DRW_DRAG_DX, dy = DRW_DRAG_DY;
  for (const BUSD_REC& b : BUSD) {
    if (b.SELECTED == 0) continue;
    if (b.GRAB_PART == 0 || count > 1) {
      GDI_LINE(b.SYMBOL_COLOUR, 2, 1, b.X1 + dx, b.Y1 + dy, b.X2 + dx, b.Y2 + dy);
    } else if (b.GRAB_PART == 1) {
      GDI_LINE(b.SYMBOL_COLOUR, 2, 1, x, y, b.X2, b.Y2);
    } else {
      GDI_LINE(b.SYMBOL_COLOUR, 2, 1, b.X1, b.Y1, x, y);
    }
  }
}

void DRW_BUS_FINISH_MOVE(int& x, int& y) {
  for (int i = 1; i <= BUSD.count(); ++i) {
    BUSD_REC& b = BUSD[i];
    if (b.SELECTED == 0) continue;
    const int ox1 = b.X1, oy1 = b.Y1, ox2 = b.X2, oy2 = b.Y2;
    if (DRW_SELECT_COUNT > 1 || b.GRAB_PART == 0) {
      int sx = 0, sy = 0;
      // Snapping the offset rather than each end keeps the bar's length and direction.
      DRW_SNAP_TO_GRID(DRW_DRAG_DX, DRW_DRAG_DY, sx, sy);
      b.X1 += sx;
      b.X2 += sx;
      b.Y1 += sy;
      b.Y2 += sy;
    } else {
      DRW_SNAP_TO_GRID(x, y, x, y);
      if (b.GRAB_PART == 1) {
        b.X1 = x;
        b.Y1 = y;
      } else {
        b.X2 = x;
        b.Y2 = y;
      }
    }
    axis_align(b);
    DRW_BUS_CORNERS(b);
    bus_draw(b, 1, true);
    const EXTNUM key = b.BUS_KEY;
    // The ends saved before the move go along with the new ones, so that attached symbols can be
    // placed in proportion, as DRW_GEN_CONNECT does.
    DRW_CONNECT_ALL(key, ox1, oy1, ox2, oy2, b.X1, b.Y1, b.X2, b.Y2);
  }
}

void DRW_BUS_BEGIN_NEW(int& x, int& y) {
  DRW_SNAP_TO_GRID(x, y, x, y);
  BUSD_CURRENT.X1 = x;
  BUSD_CURRENT.Y1 = y;
  BUSD_BAND_RECT = GDI_NORMALISE_RECT(x, y, x + 10, y + 10);
  GDI_SAVE_UNDER(BUSD_BAND_RECT);
}

void DRW_BUS_RUBBER_BAND(int& x, int& y) {
  int sx = 0, sy = 0;
  DRW_SNAP_TO_GRID(x, y, sx, sy);
  // The old band must be wiped before the new area is saved, or its line would be saved as
  // background.
  GDI_RESTORE_UNDER(BUSD_BAND_RECT);
  BUSD_BAND_RECT = GDI_NORMALISE_RECT(BUSD_CURRENT.X1, BUSD_CURRENT.Y1, sx, sy);
  GDI_SAVE_UNDER(BUSD_BAND_RECT);
  GDI_LINE(BUSD_CURRENT.SYMBOL_COLOUR, 1, 1, BUSD_CURRENT.X1, BUSD_CURRENT.Y1, sx, sy);
  x = BUSD_CURRENT.X1;
  y = BUSD_CURRENT.Y1;
}

bool DRW_BUS_FINISH_NEW(int& x, int& y, int element) {
  int sx = 0, sy = 0;
  DRW_SNAP_TO_GRID(x, y, sx, sy);
  GDI_RESTORE_UNDER(BUSD_BAND_RECT);
  BUSD_REC& c = BUSD_CURRENT;
  x = c.X1;
  y = c.Y1;
  // An end this close to the start makes no bar; x and y already hold the start point again.
  if (std::abs(sx - c.X1) <= 1 && std::abs(sy - c.Y1) <= 2) return false;
  if (sx == c.X1 || sy == c.Y1) {
    c.X2 = sx;
    c.Y2 = sy;
  } else if (std::abs(c.Y1 - sy) < std::abs(c.X1 - sx)) {
    c.X2 = sx;
    c.Y2 = c.Y1;
  } else {
    c.X2 = c.X1;
    c.Y2 = sy;
  }
  DRW_BUS_CORNERS(c);
  ACDATA_REQUEST req;
  req.BUS1 = EXTNUM_FROM_INT(0);
  req.KIND = 2;
  req.PAGE = 1;
  if (element == 0) {
    DRW_FINISH_BUSY = true;
    ACDATA_DIALOG_OPEN(req);
  } else {
    BUS_GET_EXTNUM(element, req.BUS1);
  }
  if (BUS_FIND_INDEX(req.BUS1) != 0 && BUS_EXISTS(req.BUS1)) {
    if (BUSD.full()) {
      MSG_LINE("Error(Draw): The drawing holds 1000 bus symbols already");
    } else {
      // A new bar starts unselected: a selection nobody counted would be
      // moved by the next drag of something else.
      c.SELECTED = 0;
      c.GRAB_PART = 0;
      BUSD.set_count(BUSD.count() + 1);
      BUSD_REC& n = BUSD[BUSD.count()];
      n = c;
      n.BUS_KEY = req.BUS1;
      const int z = DRW_ZOOM;
      const EXTNUM none{};
      // Clamped to the top edge: at zoom 4 with Y1 = 10, 10 - 16 would be -6, so 0 is used.
      DRW_TEXTBOX_ADD_FOR_ELEMENT(n.X1, std::max(0, n.Y1 - 4 * z), false, txkind::BUS, 2, req.BUS1, none, " ");
      BUSD_REC& m = BUSD[BUSD.count()];
      DRW_TEXTBOX_ADD_FOR_ELEMENT(m.X1, std::max(0, m.Y2 + z), false, txkind::BUS, 3, req.BUS1, none, " ");
      bus_draw(BUSD[BUSD.count()], 1, false);
    }
  }
  DRW_FINISH_BUSY = false;
  // True even when the bus was not found or the table was full and no bar was added.
  return true;
}

void DRW_BUS_EDIT() {
  ACDATA_REQUEST req;
  req.BUS1 = BUSD_CURRENT.BUS_KEY;
  req.KIND = 3;
  req.PAGE = 1;
  req.ID = ID2_OF("  ");
  ACDATA_DIALOG_OPEN(req);
}

EXTNUM DRW_BUS_FIND_AT_POINT(int x, int y, int& fx, int& fy) {
  for (int i = BUSD.count(); i >= 1; --i) {
    const BUSD_REC& b = BUSD[i];
    if (DRW_POINT_SEGMENT_DIST(x, y, b.X1, b.Y1, b.X2, b.Y2, fx, fy) > 2.0f) continue;
    // Being within 2 pixels is not enough: the point must also lie in the bar's span. For a
    // vertical bar at x = 100, x = 101 is rejected, so callers snap first.
    if (x < std::min(b.X1, b.X2) || x > std::max(b.X1, b.X2) || y < std::min(b.Y1, b.Y2) ||
        y > std::max(b.Y1, b.Y2)) {
      continue;
    }
    return b.BUS_KEY;
  }
  // On a miss fx and fy may hold the foot on a rejected bar; use them only with a non-empty key.
  return EXTNUM{};
}

}  // namespace kelvora
