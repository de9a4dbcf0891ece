// Variable shunts (kind 6), fixed shunts (kind 8) and loads (kind 9): a box
// hanging beside its bus bar, joined to it by a stub.

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "diagram/drw_modules.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"

namespace kelvora {

namespace {

// Draws, picks, moves and creates the boxes for loads and shunts, with one set of routines working
// on three tables that DRW_SHUNTDEV_BIND chooses by kind. A record keeps its box, the stub's
// attachment on the bus and the terminal at the box's top centre. A hit test stores the grabbed
// part for the drag and finish steps, and copies the record into SHUNTDEV_CURRENT, from which
// DRW_SHUNTDEV_EDIT builds its request. Drags draw shifted shapes without changing box or
// attachment; DRW_SHUNTDEV_FINISH_MOVE then commits the new position.
SHUNTDEV_REC SHUNTDEV_CURRENT;

// Shared by the new and edit paths so that both open the dialog at the same page for a kind.
int page_of(int kind) { return kind == drwkind::LOAD ? 3 : (kind == drwkind::VSHUNT ? 4 : 1); }

void draw_shape(int kind, const EXTNUM& key, int c, int s, int x0, int y0, int xa, int ya) {
  // The symbol fills a box 6 zoom units wide and 12 high. At zoom 4 that is 24 by 48, with h = 2,
  // r = 6 and k = 3.
  const int z = DRW_ZOOM, h = z / 2, r = 3 * z / 2, k = (z + h) / 2;
  const int xc = x0 + 3 * z, x1 = x0 + 6 * z, y1 = y0 + 12 * z;
  GDI_LINE(c, s, 1, xa, ya, xc, y0);
  if (kind == drwkind::LOAD) {
    GDI_LINE(c, s, 1, xc, y0, xc, y0 + 9 * z);
    const int xs[] = {static_cast<int>(xc - 1.5 * z), static_cast<int>(xc + 1.5 * z), xc};
    const int ys[] = {y0 + 9 * z, y0 + 9 * z, y1};
    GDI_POLYGON(c, s, 1, xs, ys, 3);
    return;
  }
  double b = 0;
  // Read at each draw, so the shape follows the current sign of the shunt: two plates for b of
  // zero or more, two arcs for a negative b. An unknown bus keeps b at 0 and shows plates.
  if (BUS_FIND_INDEX(key) != 0) b = kind == drwkind::VSHUNT ? SHUNT_B_AT_BUS(key) : BUS_GET_SHUNT_B_BY_NUMBER(key);
  if (b >= 0) {
    GDI_LINE(c, s, 1, xc, y0, xc, y0 + 5 * z);
    GDI_LINE(c, s, 1, xc, y0 + 6 * z, xc, y1 - h);
    GDI_LINE(c, s, 2, x0 + h, y0 + 5 * z, x1 - h, y0 + 5 * z);
    GDI_LINE(c, s, 2, x0 + h, y0 + 6 * z, x1 - h, y0 + 6 * z);
    GDI_LINE(c, s, 1, xc - z + 1, y1 - h, xc + z - 1, y1 - h);
    GDI_LINE(c, s, 1, xc - h, y1, xc + h, y1);
  } else {
    GDI_LINE(c, s, 1, xc, y0, xc, y0 + 3 * z);
    GDI_LINE(c, s, 1, xc, y0 + 9 * z, xc, y1 - k);
    GDI_ARC(c, s, 1, xc - r, y0 + 3 * z, xc + r, y0 + 6 * z, xc, y0 + 6 * z, xc, y0 + 3 * z);
    GDI_ARC(c, s, 1, xc - r, y0 + 6 * z, xc + r, y0 + 9 * z, xc, y0 + 9 * z, xc, y0 + 6 * z);
    GDI_LINE(c, s, 1, xc - (z + h) + 1, y1 - k, xc + z + h - 1, y1 - k);
    GDI_LINE(c, s, 1, xc - k, y1, xc + k, y1);
  }
  // A slanted arrow across the symbol marks the variable shunt.
  if (kind == drwkind::VSHUNT) {
    GDI_LINE(c, s, 1, x0 + h, y1 - z, x1 - h, y0 + z);
    GDI_LINE(c, s, 1, x1 - h, y0 + z, x1 - r, y0 + z);
    GDI_LINE(c, s, 1, x1 - h, y0 + z, x1 - h, y0 + 2 * z);
  }
}

void draw(int kind, SHUNTDEV_REC& rec, int s, int x0, int y0, int xa, int ya) {
  const int z = DRW_ZOOM;
  const int c = DRW_BUS_KV_COLOUR(rec.BUS_KEY);
  rec.SYMBOL_COLOUR = c;
  draw_shape(kind, rec.BUS_KEY, c, s, x0, y0, xa, ya);
  const int xc = x0 + 3 * z;
  // The terminal follows the position passed in, so a drag stores a shifted one here until the
  // next draw from the stored box sets it again.
  rec.TERM_X = xc;
  rec.TERM_Y = y0;
  // The attachment is passed as the B end, so the breaker sits near the bus; -1 has its lowest bit
  // set and gives the closed fill.
  DRW_DRAW_BREAKER(c, s, xc, y0, xa, ya, -1);
  // Style 2 is the drag outline, which goes without handles.
  if (rec.SELECTED != 0 && s != 2 && z > 1) {
    GDI_SELECT_HANDLES(x0, y0, x0 + 6 * z, y0 + 12 * z);
    GDI_NODE_MARK(xa, ya);
    GDI_NODE_MARK(xc, y0);
  }
}

bool foot_on(const EXTNUM& key, int x, int y, std::int32_t& ex, std::int32_t& ey) {
  int fx = 0, fy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(x, y, fx, fy);
  // A miss or a different bus leaves ex and ey untouched, so a symbol cannot be moved onto another
  // bus this way.
  if (b.main == 0 || !EXTNUM_EQUAL(b, key)) return false;
  ex = fx;
  ey = fy;
  return true;
}

void tie_symbol(int kind, SHUNTDEV_REC& rec, const EXTNUM& key, const ID2& id) {
  int found = 0;
  if (kind == drwkind::LOAD) {
    found = LOADUNIT_FIND(key, FText<2>(ID2_VIEW(id)));
  } else if (kind == drwkind::VSHUNT) {
    found = SHUNT_INDEX_AT_BUS(key);
  } else {
    found = BUS_FIND_INDEX(key);
  }
  // With no such element in the network data, the record keeps its bus and id and gets no text
  // boxes.
  if (found == 0) return;
  rec.BUS_KEY = key;
  rec.ELEMENT_ID = id;
  const int z = DRW_ZOOM;
  const int x = rec.BOX_LEFT;
  int above = rec.BOX_TOP - 4 * z, inside = rec.BOX_TOP + z;
  // Keeps the labels on the page: at zoom 4 a box top of 10 puts the upper label at -6, which
  // becomes 0.
  if (above < 1) above = 0;
  if (inside < 1) inside = 0;
  const EXTNUM none{};
  const std::string ident(ID2_VIEW(id));
  if (kind == drwkind::LOAD) {
    DRW_TEXTBOX_ADD_FOR_ELEMENT(x, above, false, txkind::LOAD, 2, key, none, ident);
    DRW_TEXTBOX_ADD_FOR_ELEMENT(x, inside, false, txkind::LOAD, 1, key, none, ident);
  } else if (kind == drwkind::VSHUNT) {
    DRW_TEXTBOX_ADD_FOR_ELEMENT(x, inside, false, txkind::SHUNT, 1, key, none, ident);
  } else {
    DRW_TEXTBOX_ADD_FOR_ELEMENT(x, inside, false, txkind::BUS, 6, key, none, ident);
  }
}

}  // namespace

Table<SHUNTDEV_REC>* DRW_SHUNTDEV_BIND(int kind) {
  if (kind == drwkind::VSHUNT) return &VSHUNTD;
  if (kind == drwkind::FSHUNT) return &FSHUNTD;
  if (kind == drwkind::LOAD) return &LOADD;
  // An unknown kind gives null, which callers passing an outside kind must check before use.
  return nullptr;
}

DrwRect DRW_SHUNTDEV_BOUNDS(const SHUNTDEV_REC& s) {
  // The attachment gets a margin of 6 on each side, so the bounds take in the stub and its end
  // mark, not just the box.
  return GDI_RECT_UNION({s.BOX_LEFT, s.BOX_TOP, s.BOX_RIGHT, s.BOX_BOTTOM},
                        {std::min(s.ATTACH_X, 10000) - 6, std::min(s.ATTACH_Y, 10000) - 6,
                         std::max(s.ATTACH_X, -1) + 6, std::max(s.ATTACH_Y, -1) + 6});
}

void DRW_SHUNTDEV_RESCALE() {
  for (int kind : {drwkind::VSHUNT, drwkind::FSHUNT, drwkind::LOAD}) {
    for (SHUNTDEV_REC& r : *DRW_SHUNTDEV_BIND(kind)) {
      // Multiplying before dividing keeps precision: 42 from zoom 4 to 5 gives 210 / 4 = 52,
      // whereas dividing first would give 50. DRW_ZOOM_PREV must hold the old, non-zero level, and
      // a second call for the same change would scale again.
      for (std::int32_t* v :
           {&r.BOX_LEFT, &r.BOX_TOP, &r.BOX_RIGHT, &r.BOX_BOTTOM, &r.ATTACH_X, &r.ATTACH_Y, &r.TERM_X, &r.TERM_Y}) {
        *v = *v * DRW_ZOOM / DRW_ZOOM_PREV;
      }
      draw(kind, r, 1, r.BOX_LEFT, r.BOX_TOP, r.ATTACH_X, r.ATTACH_Y);
    }
  }
}

void DRW_SHUNTDEV_REDRAW_IN_RECT(int kind, const DrwRect& rect) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return;
  for (SHUNTDEV_REC& r : *t) {
    if (GDI_RECT_OVERLAP(DRW_SHUNTDEV_BOUNDS(r), rect)) draw(kind, r, 1, r.BOX_LEFT, r.BOX_TOP, r.ATTACH_X, r.ATTACH_Y);
  }
}

void DRW_SHUNTDEV_UNSELECT_ALL(int kind) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return;
  for (SHUNTDEV_REC& r : *t) r.SELECTED = 0;
}

int DRW_SHUNTDEV_HIT_TEST(int kind, int x, int y, bool clear) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return 0;
  const int z = DRW_ZOOM;
  // Runs from the last record to the first, so of overlapping symbols the one drawn last is
  // picked.
  for (int i = t->count(); i >= 1; --i) {
    SHUNTDEV_REC& r = (*t)[i];
    int part = 0;
    if (r.BOX_LEFT <= x && x <= r.BOX_RIGHT && r.BOX_TOP <= y && y <= r.BOX_BOTTOM) {
      part = 1;
    } else {
      int fx = 0, fy = 0;
      const float d = DRW_POINT_SEGMENT_DIST(x, y, r.TERM_X, r.TERM_Y, r.ATTACH_X, r.ATTACH_Y, fx, fy);
      // Part 2 is the stub near the bus: within one zoom unit of the line and two of the
      // attachment. A foot beyond the stub returns 1.0E10 and fails the first test.
      if (d <= z && DRW_POINT_DISTANCE(r.ATTACH_X, r.ATTACH_Y, fx, fy) <= 2.0 * z) part = 2;
    }
    if (part == 0) continue;
    r.GRAB_PART = static_cast<std::int16_t>(part);
    // Clicking a symbol that is already selected keeps the rest of the selection, so a group can
    // be dragged by one of its members.
    if (clear && r.SELECTED == 0) DRW_UNSELECT_ALL();
    (*t)[i].SELECTED = 1;
    // Copied after SELECTED and GRAB_PART are set, so the copy carries both.
    SHUNTDEV_CURRENT = (*t)[i];
    return kind;
  }
  return 0;
}

void DRW_SHUNTDEV_SELECT_IN_RECT(int kind, const DrwRect& rect, int& count) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return;
  DRW_TABLE_SELECT_IN_RECT(*t, rect, count, [](const SHUNTDEV_REC& r) { return DRW_SHUNTDEV_BOUNDS(r); });
}

bool DRW_SHUNTDEV_DELETE_SELECTED(int kind) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return false;
  return DRW_TABLE_DELETE_SELECTED(*t);
}

void DRW_SHUNTDEV_DRAG(int kind, int x, int y, int count) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return;
  const int dx = DRW_DRAG_DX, dy = DRW_DRAG_DY;
  for (SHUNTDEV_REC& r : *t) {
    if (r.SELECTED == 0) continue;
    // A group moves as a whole. A single symbol either moves its box while the stub stays on the
    // bus, or keeps its box while the stub end follows the pointer.
    if (count > 1) {
      draw(kind, r, 2, r.BOX_LEFT + dx, r.BOX_TOP + dy, r.ATTACH_X + dx, r.ATTACH_Y + dy);
    } else if (r.GRAB_PART == 1) {
      draw(kind, r, 2, r.BOX_LEFT + dx, r.BOX_TOP + dy, r.ATTACH_X, r.ATTACH_Y);
    } else {
      draw(kind, r, 2, r.BOX_LEFT, r.BOX_TOP, x, y);
    }
  }
}

void DRW_SHUNTDEV_FINISH_MOVE(int kind, int& x, int& y, int count) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return;
  int sx = 0, sy = 0;
  // Snapping the offset rather than each position moves the whole group by the same amount and
  // keeps its spacing.
  DRW_SNAP_TO_GRID(DRW_DRAG_DX, DRW_DRAG_DY, sx, sy);
  for (SHUNTDEV_REC& r : *t) {
    if (r.SELECTED == 0) continue;
    if (count >= 2 || r.GRAB_PART == 1) {
      r.BOX_LEFT += sx, r.BOX_RIGHT += sx, r.BOX_TOP += sy, r.BOX_BOTTOM += sy;
      if (count >= 2) {
        x = r.ATTACH_X + sx;
        y = r.ATTACH_Y + sy;
        // The box has moved already; the attachment follows only if the shifted point lies on the
        // symbol's own bus, and otherwise stays where it was.
        foot_on(r.BUS_KEY, x, y, r.ATTACH_X, r.ATTACH_Y);
      }
    } else {
      DRW_SNAP_TO_GRID(x, y, x, y);
      foot_on(r.BUS_KEY, x, y, r.ATTACH_X, r.ATTACH_Y);
    }
  }
}

int DRW_SHUNTDEV_FINISH_NEW(int kind, int& x, int& y, int element) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return 0;
  DRW_SNAP_TO_GRID(x, y, x, y);
  int fx = 0, fy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(x, y, fx, fy);
  // Returns 1 when the drop point has no known bus. Later exits return 0, even if no symbol was
  // added.
  if (BUS_FIND_INDEX(b) == 0) return 1;
  EXTNUM key{};
  ID2 id = ID2_OF("  ");
  if (element == 0) {
    ACDATA_REQUEST req;
    req.BUS1 = b;
    req.KIND = 2;
    req.PAGE = page_of(kind);
    req.ID = ID2_OF("  ");
    // Set before the dialog opens and cleared at the end, so it stays true while the dialog has
    // control.
    DRW_FINISH_BUSY = true;
    ACDATA_DIALOG_OPEN(req);
    key = req.BUS1;
    id = req.ID;
  } else if (kind == drwkind::LOAD) {
    FText<2> uid;
    LOADUNIT_GET_KEY(element, key, uid);
    id = ID2_OF(uid.view());
  } else if (kind == drwkind::VSHUNT) {
    if (element >= 1 && element <= SHUNT_COUNT) key = SHUNT[element].SHTBUS;
  } else {
    BUS_GET_EXTNUM(element, key);
  }
  // The element must belong to the bus under the drop point; a different bus chosen in the dialog,
  // or a failed lookup, adds no symbol.
  if (EXTNUM_EQUAL(key, b)) {
    if (t->full()) {
      MSG_LINE("Error(Draw): The drawing holds 1000 symbols of that kind already");
    } else {
      const int z = DRW_ZOOM;
      // Records count from 1, so the raised count is also the index of the new slot.
      t->set_count(t->count() + 1);
      SHUNTDEV_REC& r = (*t)[t->count()];
      r = SHUNTDEV_REC{};
      // The box starts 4 units right of the bar and is 6 wide, so its centre is at 7. At zoom 4
      // with the foot at (100, 100), the box is (116, 100) to (140, 148) and the terminal is at x
      // 128.
      r.BOX_LEFT = fx + 4 * z;
      r.BOX_TOP = fy;
      r.BOX_RIGHT = fx + 10 * z;
      r.BOX_BOTTOM = fy + 12 * z;
      r.ATTACH_X = fx;
      r.ATTACH_Y = fy;
      r.TERM_X = fx + 7 * z;
      r.TERM_Y = fy;
      // The tie gives the id; an untied symbol keeps the cleared slot's.
      x = r.BOX_LEFT;
      y = r.BOX_TOP;
      const int n = t->count();
      SHUNTDEV_REC work = r;
      tie_symbol(kind, work, key, id);
      SHUNTDEV_REC& m = (*t)[n];
      // Of the working copy, just the bus and id are taken back; the geometry stays as set above.
      m.BUS_KEY = work.BUS_KEY;
      m.ELEMENT_ID = work.ELEMENT_ID;
      draw(kind, m, 1, m.BOX_LEFT, m.BOX_TOP, m.ATTACH_X, m.ATTACH_Y);
    }
  }
  DRW_FINISH_BUSY = false;
  return 0;
}

void DRW_SHUNTDEV_EDIT(int kind) {
  if (DRW_SHUNTDEV_BIND(kind) == nullptr) return;
  ACDATA_REQUEST req;
  // A hit test must have filled SHUNTDEV_CURRENT first, and kind should be the one it returned,
  // since the record does not supply the page.
  req.BUS1 = SHUNTDEV_CURRENT.BUS_KEY;
  req.KIND = 3;
  req.PAGE = page_of(kind);
  req.ID = SHUNTDEV_CURRENT.ELEMENT_ID;
  ACDATA_DIALOG_OPEN(req);
}

void DRW_SHUNTDEV_CONNECT(int kind, const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2,
                          int ny2) {
  Table<SHUNTDEV_REC>* t = DRW_SHUNTDEV_BIND(kind);
  if (t == nullptr) return;
  for (SHUNTDEV_REC& r : *t) {
    // Selected symbols are skipped here; their attachments are handled by
    // DRW_SHUNTDEV_FINISH_MOVE.
    if (r.SELECTED != 0 || !EXTNUM_EQUAL(r.BUS_KEY, bus)) continue;
    double ratio = 0;
    // An attachment already on the new bar needs no change.
    if (DRW_POINT_LINE_OFFSET(r.ATTACH_X, r.ATTACH_Y, nx1, ny1, nx2, ny2, ratio) == 0) continue;
    // The ratio along the old bar replaces the one from the test above and is applied to the new
    // bar. An attachment at (150, 50) on (100, 50) to (200, 50) has ratio 0.5, and on a new bar
    // (300, 80) to (500, 80) it lands at (400, 80).
    DRW_POINT_LINE_OFFSET(r.ATTACH_X, r.ATTACH_Y, ox1, oy1, ox2, oy2, ratio);
    r.ATTACH_X = static_cast<int>((1 - ratio) * nx1 + ratio * nx2);
    r.ATTACH_Y = static_cast<int>((1 - ratio) * ny1 + ratio * ny2);
  }
}

}  // namespace kelvora
