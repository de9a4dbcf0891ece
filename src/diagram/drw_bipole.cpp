// Transformer (kind 1) and series-capacitor (kind 5) symbols: a body between
// two bus bars, tied to a branch by its two buses and circuit id.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/messages.h"
#include "diagram/drw_modules.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

// Draws, hits, drags, places and reconnects two-ended symbols kept in two tables, which
// DRW_BIPOLE_BIND selects by kind. Drawing runs from draw_slot through DRW_BIPOLE_DRAW to
// draw_trafo or draw_sercap, and it also settles the far corner, unset ends and terminals in the
// record, so a symbol has to be drawn once before it can be hit properly. Placing takes two clicks
// of DRW_BIPOLE_FINISH_NEW with DRW_BIPOLE_RUBBER_BAND between them. They share the three
// variables here: the record in hand, the placing state and the rectangle saved under the band.
BIPOLE_REC BIPOLE_CURRENT;
// 0 while no first end is set, 1 once it is and the band follows the mouse. A hit on a symbol puts
// it back to 0.
int BIPOLE_PLACE_STATE = 0;
DrwRect BIPOLE_BAND_RECT{};

// A coordinate of 0 means unset, and x and y are judged apart. With zoom 2 and a box from 100 to
// 124, x1 becomes 92 and x2 132, both at half height. The arguments are references, so through
// draw_slot the defaults end up in the record.
void defaults(DrwRect& b, int& x1, int& y1, int& x2, int& y2) {
  const int z = DRW_ZOOM;
  if (x1 == 0) x1 = b[0] - 4 * z;
  if (x2 == 0) x2 = b[2] + 4 * z;
  if (y1 == 0) y1 = (b[1] + b[3]) / 2;
  if (y2 == 0) y2 = (b[1] + b[3]) / 2;
}

void terminal_circle(int c, int s, bool horizontal, bool first, const DrwRect& b, int cx, int cy) {
  const int z = DRW_ZOOM;
  if (z < 2) return;
  // The circle lies inside the box and touches its edge: with zoom 3 the left one runs from b[0]
  // to b[0] + 4 and from cy - 2 to cy + 2. At zoom 1 none is drawn.
  const int w = z > 2 ? 4 : 2, h = w / 2;
  if (horizontal) {
    if (first) {
      GDI_ELLIPSE(-1, c, s, 1, b[0], cy - h, b[0] + w, cy + h);
    } else {
      GDI_ELLIPSE(-1, c, s, 1, b[2] - w, cy - h, b[2], cy + h);
    }
  } else if (first) {
    GDI_ELLIPSE(-1, c, s, 1, cx - h, b[1], cx + h, b[1] + w);
  } else {
    GDI_ELLIPSE(-1, c, s, 1, cx - h, b[3] - w, cx + h, b[3]);
  }
}

void polyline(int c, int s, int w, const int* xs, const int* ys, int n) {
  for (int i = 0; i + 1 < n; ++i) GDI_LINE(c, s, w, xs[i], ys[i], xs[i + 1], ys[i + 1]);
}

// Draws the transformer body; side 1 is the left or top side. T1, T2 out.
void draw_trafo(int c1, int c2, int s, DrwRect& b, int x1, int y1, int x2, int y2, int& t1x, int& t1y, int& t2x,
                int& t2y) {
  const int z = DRW_ZOOM;
  b[2] = b[0] + 12 * z;
  b[3] = b[1] + 12 * z;
  const int cx = b[0] + 6 * z, cy = b[1] + 6 * z;
  // The square's diagonals cut the plane into four parts, y growing downwards: 1 is below the
  // body, 2 left, 3 above and 4 right. A point on a diagonal falls to 1 or 2 for the falling one,
  // and to 1 or 4 for the rising one.
  auto quadrant = [&](int x, int y) {
    const double a = static_cast<double>(x - b[0]) - (y - b[1]);
    const double bb = static_cast<double>(b[3] - y) - (x - b[0]);
    if (a <= 0 && bb <= 0) return 1;
    if (a <= 0) return 2;
    if (bb > 0) return 3;
    return 4;
  };
  const int q1 = quadrant(x1, y1), q2 = quadrant(x2, y2);
  // The body stands upright only when one end is above and the other below; every other pair lies
  // flat.
  const bool vertical = (q1 == 3 && q2 == 1) || (q1 == 1 && q2 == 3);
  // Lying flat, end 1 gets the left terminal unless end 2 alone is on the left or end 1 alone is
  // on the right; the five pairs spell that out. With end 1 above (3) and end 2 left (2), end 2
  // takes the left terminal and the leads do not cross the body.
  const bool end1_first = vertical ? q1 == 3
                                   : !((q1 == 3 && q2 == 2) || (q1 == 1 && q2 == 2) || (q1 == 4 && q2 == 1) ||
                                       (q1 == 4 && q2 == 2) || (q1 == 4 && q2 == 3));
  const int ca = end1_first ? c1 : c2;  // colour of the left/top side
  const int cb = end1_first ? c2 : c1;
  const int ww = z > 2 ? 2 : 1;
  int ux = 0, uy = 0, dx = 0, dy = 0;  // first and second terminals
  if (!vertical) {
    ux = b[0], uy = cy, dx = b[2], dy = cy;
    // The left winding has its middle point at cx and the right one at cx + 2 * z, so the leads
    // stop at different depths to meet them.
    GDI_LINE(ca, s, 1, ux, uy, cx, cy);
    GDI_LINE(cb, s, 1, cx + 2 * z, cy, dx, dy);
    const int lx[] = {cx - 2 * z, cx, cx - 2 * z, cx, cx - 2 * z, cx, cx - 2 * z};
    const int ly[] = {cy - 6 * z, cy - 4 * z, cy - 2 * z, cy, cy + 2 * z, cy + 4 * z, cy + 6 * z};
    polyline(ca, s, ww, lx, ly, 7);
    const int rx[] = {cx + 2 * z, cx, cx + 2 * z, cx, cx + 2 * z};
    const int ry[] = {cy - 4 * z, cy - 2 * z, cy, cy + 2 * z, cy + 4 * z};
    polyline(cb, s, ww, rx, ry, 5);
  } else {
    ux = cx, uy = b[1], dx = cx, dy = b[3];
    GDI_LINE(ca, s, 1, ux, uy, cx, cy);
    GDI_LINE(cb, s, 1, cx, cy + 2 * z, dx, dy);
    const int tx[] = {cx - 6 * z, cx - 4 * z, cx - 2 * z, cx, cx + 2 * z, cx + 4 * z, cx + 6 * z};
    const int ty[] = {cy - 2 * z, cy, cy - 2 * z, cy, cy - 2 * z, cy, cy - 2 * z};
    polyline(ca, s, ww, tx, ty, 7);
    const int bx[] = {cx - 4 * z, cx - 2 * z, cx, cx + 2 * z, cx + 4 * z};
    const int by[] = {cy + 2 * z, cy, cy + 2 * z, cy, cy + 2 * z};
    polyline(cb, s, ww, bx, by, 5);
  }
  terminal_circle(ca, s, !vertical, true, b, cx, cy);
  terminal_circle(cb, s, !vertical, false, b, cx, cy);
  // t1 is the terminal that serves end 1, on whichever side it lies. Breakers, hit test and node
  // marks rely on that pairing.
  if (end1_first) {
    GDI_LINE(c1, s, 1, x1, y1, ux, uy);
    GDI_LINE(c2, s, 1, x2, y2, dx, dy);
    t1x = ux, t1y = uy, t2x = dx, t2y = dy;
  } else {
    GDI_LINE(c1, s, 1, x1, y1, dx, dy);
    GDI_LINE(c2, s, 1, x2, y2, ux, uy);
    t1x = dx, t1y = dy, t2x = ux, t2y = uy;
  }
}

void draw_sercap(int c, int s, DrwRect& b, int x1, int y1, int x2, int y2, int& t1x, int& t1y, int& t2x, int& t2y) {
  const int z = DRW_ZOOM;
  b[2] = b[0] + 10 * z;
  b[3] = b[1] + 10 * z;
  const int cx = b[0] + 5 * z, cy = b[1] + 5 * z;
  // Whole-number division: zoom 2 gives u = 3 and v = 1, so the plates stand 2 apart and reach 6
  // to either side of the centre line. At zoom 1 v is 0 and both plates fall on one line.
  const int u = z + z / 2, v = u / 2;
  const int l = b[0], t = b[1];
  // Both wedges have their point at the box's top left corner, not at its centre as in draw_trafo.
  // With the corner at (100, 100), (105, 90) counts as up and (105, 140) as down.
  const auto up = [&](int x, int y) { return y - x < t - l && y + x < t + l; };
  const auto down = [&](int x, int y) { return y - x > t - l && y + x > t + l; };
  bool vertical = false, end1_first = true;
  if (up(x1, y1) && down(x2, y2)) {
    vertical = true;
  } else if (up(x2, y2) && down(x1, y1)) {
    vertical = true;
    // For ends that are not one up and one down, the sides are swapped only when end 1 is right of
    // the box and end 2 left of it.
    end1_first = false;
  } else if (x1 > b[2] && x2 < b[0]) {
    end1_first = false;
  }
  int ux = 0, uy = 0, dx = 0, dy = 0;
  if (!vertical) {
    ux = b[0], uy = cy, dx = b[2], dy = cy;
    GDI_LINE(c, s, 1, ux, uy, cx - v, cy);
    GDI_LINE(c, s, 1, cx + v, cy, dx, dy);
    GDI_LINE(c, s, 2, cx - v, cy - 2 * u, cx - v, cy + 2 * u);
    GDI_LINE(c, s, 2, cx + v, cy - 2 * u, cx + v, cy + 2 * u);
  } else {
    ux = cx, uy = b[1], dx = cx, dy = b[3];
    GDI_LINE(c, s, 1, ux, uy, cx, cy - v);
    GDI_LINE(c, s, 1, cx, cy + v, dx, dy);
    GDI_LINE(c, s, 2, cx - 2 * u, cy - v, cx + 2 * u, cy - v);
    GDI_LINE(c, s, 2, cx - 2 * u, cy + v, cx + 2 * u, cy + v);
  }
  terminal_circle(c, s, !vertical, true, b, cx, cy);
  terminal_circle(c, s, !vertical, false, b, cx, cy);
  if (end1_first) {
    GDI_LINE(c, s, 1, x1, y1, ux, uy);
    GDI_LINE(c, s, 1, x2, y2, dx, dy);
    t1x = ux, t1y = uy, t2x = dx, t2y = dy;
  } else {
    GDI_LINE(c, s, 1, x1, y1, dx, dy);
    GDI_LINE(c, s, 1, x2, y2, ux, uy);
    t1x = dx, t1y = dy, t2x = ux, t2y = uy;
  }
}

// Draws a stored symbol and keeps what drawing settles: the ends go in by reference, the far
// corner is copied back from body. kind must be one that DRW_BIPOLE_BIND knows, as the table is
// used without a test.
void draw_slot(int kind, int slot, int style) {
  BIPOLE_REC& r = (*DRW_BIPOLE_BIND(kind))[slot];
  DrwRect body{r.BOX_LEFT, r.BOX_TOP, r.BOX_RIGHT, r.BOX_BOTTOM};
  DRW_BIPOLE_DRAW(kind, slot, style, body, r.ATTACH1_X, r.ATTACH1_Y, r.ATTACH2_X, r.ATTACH2_Y);
  r.BOX_RIGHT = body[2];
  r.BOX_BOTTOM = body[3];
}

// Moves a foot to the point found on a bus bar, but only when that bus is the one named by key.
// Otherwise ex and ey keep their values, which is why callers may ignore the result: the foot then
// stays where it was.
bool foot_on(const EXTNUM& key, int x, int y, int& ex, int& ey) {
  int fx = 0, fy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(x, y, fx, fy);
  if (b.main == 0 || !EXTNUM_EQUAL(b, key)) return false;
  ex = fx;
  ey = fy;
  return true;
}

void bipole_tie(Table<BIPOLE_REC>& t, int n, const EXTNUM& a, const EXTNUM& b, const ID2& id) {
  t[n].CIRCUIT_ID = id;
  std::string text(ID2_VIEW(id));
  text += "    ";
  const int k = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(a), BUS_FIND_INDEX(b), FText<2>(ID2_VIEW(id)));
  // Without a branch the symbol keeps its circuit id but gets no text boxes, and the drawing step
  // below is not reached.
  if (k == 0) return;
  const bool from_a = EXTNUM_EQUAL(BRANCH_GET_FROM_BUSNO(k), a);
  // The body's far corner and the leads' terminals, which drawing settles,
  // are worked out here without a surface: the record holds no unset
  // corners once the symbol's boxes are added.
  DrwCanvas* const surface = DRW_DC;
  DRW_DC = nullptr;
  // The kind is told from the table's address, since the function is given only the table.
  draw_slot(&t == &TRAFOD ? drwkind::TRANSFORMER : drwkind::SERIES_CAP, n, 1);
  DRW_DC = surface;
  const int z = DRW_ZOOM;
  const int x = t[n].ATTACH1_X + 4 * z, y1 = t[n].ATTACH1_Y - 4 * z, y2 = t[n].ATTACH1_Y + z;
  // The codes are those of the branch row in assoc_text.cpp: 1 and 2 are P and Q from-to, 3 and 4
  // to-from, so the boxes show the flow leaving a. With zoom 2 and end 1 at (200, 100), P goes to
  // (208, 92) and Q to (208, 102).
  DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y1 < 1 ? 0 : y1, false, txkind::BRANCH, from_a ? 1 : 3, a, b, text);
  DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y2 < 1 ? 0 : y2, false, txkind::BRANCH, from_a ? 2 : 4, a, b, text);
}

}  // namespace

Table<BIPOLE_REC>* DRW_BIPOLE_BIND(int kind) {
  if (kind == drwkind::TRANSFORMER) return &TRAFOD;
  if (kind == drwkind::SERIES_CAP) return &SCAPD;
  return nullptr;
}

// The terminals lie on the box's edge, so box and ends cover the whole symbol. Redraw and
// selection by rectangle both use this, and the margin of 8 does not change with the zoom.
DrwRect DRW_BIPOLE_EXTENT(const BIPOLE_REC& b) {
  const int xs[] = {b.ATTACH1_X, b.ATTACH2_X}, ys[] = {b.ATTACH1_Y, b.ATTACH2_Y};
  DrwRect r = GDI_RECT_UNION({b.BOX_LEFT, b.BOX_TOP, b.BOX_RIGHT, b.BOX_BOTTOM}, DRW_POLYLINE_BBOX(2, xs, ys));
  return {r[0] - 8, r[1] - 8, r[2] + 8, r[3] + 8};
}

void DRW_BIPOLE_DRAW(int kind, int slot, int style, DrwRect& body, int& x1, int& y1, int& x2, int& y2) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  BIPOLE_REC& r = (*t)[slot];
  const int z = DRW_ZOOM;
  const int c1 = DRW_BUS_KV_COLOUR(r.BUS1_KEY);
  // A transformer may join two voltages and gets a colour for each side; a series capacitor takes
  // that of its first bus throughout.
  const int c2 = kind == drwkind::TRANSFORMER ? DRW_BUS_KV_COLOUR(r.BUS2_KEY) : c1;
  // The body's size follows the zoom; unset ends take their defaults from it.
  body[2] = body[0] + (kind == drwkind::TRANSFORMER ? 12 : 10) * z;
  body[3] = body[1] + (kind == drwkind::TRANSFORMER ? 12 : 10) * z;
  // Has to precede the drawing, which picks the terminals by where the ends lie.
  defaults(body, x1, y1, x2, y2);
  int t1x = 0, t1y = 0, t2x = 0, t2y = 0;
  if (kind == drwkind::TRANSFORMER) {
    draw_trafo(c1, c2, style, body, x1, y1, x2, y2, t1x, t1y, t2x, t2y);
  } else {
    draw_sercap(c1, style, body, x1, y1, x2, y2, t1x, t1y, t2x, t2y);
  }
  DRW_DRAW_BREAKER(c1, style, t1x, t1y, x1, y1, -1);
  DRW_DRAW_BREAKER(c2, style, t2x, t2y, x2, y2, -1);
  // Written even in a drag, where body and ends are the caller's temporary values. The next
  // draw_slot sets the terminals from the stored ones again.
  r.TERM1_X = t1x;
  r.TERM1_Y = t1y;
  r.TERM2_X = t2x;
  r.TERM2_Y = t2y;
  if (r.SELECTED != 0 && style != 2 && z > 1) {
    GDI_SELECT_HANDLES(body[0], body[1], body[2], body[3]);
    GDI_NODE_MARK(x1, y1);
    GDI_NODE_MARK(x2, y2);
    GDI_NODE_MARK(t1x, t1y);
    GDI_NODE_MARK(t2x, t2y);
  }
}

void DRW_BIPOLE_RESCALE() {
  for (int kind : {drwkind::TRANSFORMER, drwkind::SERIES_CAP}) {
    Table<BIPOLE_REC>& t = *DRW_BIPOLE_BIND(kind);
    for (int i = 1; i <= t.count(); ++i) {
      BIPOLE_REC& r = t[i];
      // Multiplies before dividing, so that little is lost: from zoom 2 to 3, 101 becomes 303 / 2
      // = 151. DRW_ZOOM_PREV must still hold the old zoom, and not 0. The far corner is then set
      // anew from the zoom by draw_slot.
      for (std::int32_t* v : {&r.BOX_LEFT, &r.BOX_TOP, &r.BOX_RIGHT, &r.BOX_BOTTOM, &r.ATTACH1_X, &r.ATTACH1_Y,
                              &r.ATTACH2_X, &r.ATTACH2_Y, &r.TERM1_X, &r.TERM1_Y, &r.TERM2_X, &r.TERM2_Y}) {
        *v = DRW_ZOOM * *v / DRW_ZOOM_PREV;
      }
      draw_slot(kind, i, 1);
    }
  }
}

void DRW_BIPOLE_REDRAW_IN_RECT(int kind, const DrwRect& rect) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  for (int i = 1; i <= t->count(); ++i) {
    if (GDI_RECT_OVERLAP(DRW_BIPOLE_EXTENT((*t)[i]), rect)) draw_slot(kind, i, 1);
  }
}

void DRW_BIPOLE_UNSELECT_ALL(int kind) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  for (BIPOLE_REC& r : *t) r.SELECTED = 0;
}

int DRW_BIPOLE_HIT_TEST(int kind, int x, int y, bool clear) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return 0;
  const int z = DRW_ZOOM;
  // Backwards, because redrawing goes upwards and the highest slot therefore lies on top.
  for (int i = t->count(); i >= 1; --i) {
    BIPOLE_REC& r = (*t)[i];
    int part = 0, fx = 0, fy = 0;
    if (r.BOX_LEFT <= x && x <= r.BOX_RIGHT && r.BOX_TOP <= y && y <= r.BOX_BOTTOM) {
      part = 1;
    } else if (DRW_POINT_SEGMENT_DIST(x, y, r.TERM1_X, r.TERM1_Y, r.ATTACH1_X, r.ATTACH1_Y, fx, fy) <= z &&
               DRW_POINT_DISTANCE(r.ATTACH1_X, r.ATTACH1_Y, fx, fy) <= 2.0 * z) {
      part = 2;
    } else if (DRW_POINT_SEGMENT_DIST(x, y, r.TERM2_X, r.TERM2_Y, r.ATTACH2_X, r.ATTACH2_Y, fx, fy) <= z &&
               DRW_POINT_DISTANCE(r.ATTACH2_X, r.ATTACH2_Y, fx, fy) <= 2.0 * z) {
      part = 3;
    }
    if (part == 0) continue;
    (*t)[i].GRAB_PART = static_cast<std::int16_t>(part);
    // A symbol that is already selected leaves the others selected, so that a group can be grabbed
    // by any of its members and dragged.
    if (clear && (*t)[i].SELECTED == 0) DRW_UNSELECT_ALL();
    (*t)[i].SELECTED = 1;
    BIPOLE_PLACE_STATE = 0;
    // DRW_BIPOLE_EDIT later works on this copy, not on the table.
    BIPOLE_CURRENT = (*t)[i];
    return kind;
  }
  return 0;
}

void DRW_BIPOLE_SELECT_IN_RECT(int kind, const DrwRect& rect, int& count) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  DRW_TABLE_SELECT_IN_RECT(*t, rect, count, [](const BIPOLE_REC& r) { return DRW_BIPOLE_EXTENT(r); });
}

bool DRW_BIPOLE_DELETE_SELECTED(int kind) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return false;
  return DRW_TABLE_DELETE_SELECTED(*t);
}

void DRW_BIPOLE_DRAG(int kind, int x, int y, int count) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  const int dx = DRW_DRAG_DX, dy = DRW_DRAG_DY;
  for (int i = 1; i <= t->count(); ++i) {
    // A copy, so the stored box and ends stay put during the drag and the offsets apply to the
    // same start at each call.
    const BIPOLE_REC r = (*t)[i];
    if (r.SELECTED == 0) continue;
    DrwRect body{r.BOX_LEFT, r.BOX_TOP, r.BOX_RIGHT, r.BOX_BOTTOM};
    int x1 = r.ATTACH1_X, y1 = r.ATTACH1_Y, x2 = r.ATTACH2_X, y2 = r.ATTACH2_Y;
    // A single symbol grabbed by its body moves the body alone: its ends stay on their buses and
    // the leads stretch. In a group the ends go along.
    if (count >= 2 || r.GRAB_PART == 1) body = {body[0] + dx, body[1] + dy, body[2] + dx, body[3] + dy};
    if (count >= 2) {
      x1 += dx, y1 += dy, x2 += dx, y2 += dy;
    } else if (r.GRAB_PART == 2) {
      x1 = x, y1 = y;
    } else if (r.GRAB_PART != 1) {
      x2 = x, y2 = y;
    }
    DRW_BIPOLE_DRAW(kind, i, 2, body, x1, y1, x2, y2);
  }
}

void DRW_BIPOLE_FINISH_MOVE(int kind, int& x, int& y, int count) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  int sx = 0, sy = 0;
  // The offset is snapped, not the resulting position, so a symbol that lies off the grid keeps
  // its distance from it.
  DRW_SNAP_TO_GRID(DRW_DRAG_DX, DRW_DRAG_DY, sx, sy);
  for (BIPOLE_REC& r : *t) {
    if (r.SELECTED == 0) continue;
    if (count >= 2 || r.GRAB_PART == 1) {
      r.BOX_LEFT += sx, r.BOX_RIGHT += sx, r.BOX_TOP += sy, r.BOX_BOTTOM += sy;
      if (count >= 2) {
        // Each foot follows only if the shifted point is on its own bus; otherwise the body moves
        // and the foot stays.
        foot_on(r.BUS1_KEY, r.ATTACH1_X + sx, r.ATTACH1_Y + sy, r.ATTACH1_X, r.ATTACH1_Y);
        foot_on(r.BUS2_KEY, r.ATTACH2_X + sx, r.ATTACH2_Y + sy, r.ATTACH2_X, r.ATTACH2_Y);
      }
    } else {
      DRW_SNAP_TO_GRID(x, y, x, y);
      if (r.GRAB_PART == 2) {
        foot_on(r.BUS1_KEY, x, y, r.ATTACH1_X, r.ATTACH1_Y);
      } else {
        foot_on(r.BUS2_KEY, x, y, r.ATTACH2_X, r.ATTACH2_Y);
      }
    }
  }
}

void DRW_BIPOLE_RUBBER_BAND(int& x, int& y) {
  int sx = 0, sy = 0;
  DRW_SNAP_TO_GRID(x, y, sx, sy);
  if (BIPOLE_PLACE_STATE == 0) {
    x = sx, y = sy;
    return;
  }
  x = BIPOLE_CURRENT.ATTACH1_X;
  y = BIPOLE_CURRENT.ATTACH1_Y;
  // The old band must be wiped before the new rectangle is saved, or its pixels would be saved
  // along with the background and come back later.
  GDI_RESTORE_UNDER(BIPOLE_BAND_RECT);
  BIPOLE_BAND_RECT = GDI_NORMALISE_RECT(x, y, sx, sy);
  GDI_SAVE_UNDER(BIPOLE_BAND_RECT);
  GDI_LINE(BIPOLE_CURRENT.BAND_COLOUR, 1, 1, x, y, sx, sy);
}

// Takes one click of placing a symbol. False asks for another click; true says that placing is
// over, whether a symbol was added or not.
bool DRW_BIPOLE_FINISH_NEW(int kind, int& x, int& y, int element) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return false;
  DRW_SNAP_TO_GRID(x, y, x, y);
  int fx = 0, fy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(x, y, fx, fy);
  BIPOLE_REC& c = BIPOLE_CURRENT;
  if (BIPOLE_PLACE_STATE == 0) {
    if (BUS_FIND_INDEX(b) == 0) return false;
    BIPOLE_PLACE_STATE = 1;
    c.ATTACH1_X = fx;
    c.ATTACH1_Y = fy;
    c.BUS1_KEY = b;
    // A small first rectangle, so that the first call of the rubber band has something valid to
    // restore.
    BIPOLE_BAND_RECT = GDI_NORMALISE_RECT(x, y, x + 10, y + 10);
    GDI_SAVE_UNDER(BIPOLE_BAND_RECT);
    return false;
  }
  const int mx = x, my = y;
  x = c.ATTACH1_X;
  y = c.ATTACH1_Y;
  // A second click within 2 of the first end in both directions is ignored: with the end at (100,
  // 50), (102, 51) does nothing and (103, 50) goes on.
  if (std::abs(mx - c.ATTACH1_X) <= 2 && std::abs(my - c.ATTACH1_Y) <= 2) return false;
  GDI_RESTORE_UNDER(BIPOLE_BAND_RECT);
  c.ATTACH2_X = mx;
  c.ATTACH2_Y = my;
  c.BAND_COLOUR = 0;
  GDI_LINE(c.BAND_COLOUR, 1, 1, c.ATTACH1_X, c.ATTACH1_Y, mx, my);
  // A second click off any known bus gives up the symbol.
  if (BUS_FIND_INDEX(b) == 0) {
    c.SELECTED = 0;
    BIPOLE_PLACE_STATE = 0;
    return true;
  }
  // Both ends on one bus are refused, but the first end is kept and the band starts afresh.
  if (!EXTNUM_NOT_EQUAL(b, c.BUS1_KEY)) {
    BIPOLE_BAND_RECT = GDI_NORMALISE_RECT(c.ATTACH1_X, c.ATTACH1_Y, c.ATTACH1_X + 10, c.ATTACH1_Y + 10);
    GDI_SAVE_UNDER(BIPOLE_BAND_RECT);
    return false;
  }
  c.BUS2_KEY = b;
  ACDATA_REQUEST req;
  if (element == 0) {
    req.BUS1 = c.BUS1_KEY;
    req.BUS2 = b;
    req.KIND = 2;
    req.PAGE = 5;
    req.ID = ID2_OF("-1");
    // Stays raised while the dialog is open and is lowered at the common end below; no return lies
    // between.
    DRW_FINISH_BUSY = true;
    ACDATA_DIALOG_OPEN(req);
  } else {
    req.BUS1 = BRANCH_GET_FROM_BUSNO(element);
    req.BUS2 = BRANCH_GET_TO_BUSNO(element);
    req.ID = ID2_OF(BRANCH_GET_CIRCUIT_ID(element).view());
  }
  // The branch has to join the two buses clicked, in either direction. An id still at "-1" or "0 "
  // names no circuit, and nothing is added.
  const bool same = (EXTNUM_EQUAL(req.BUS1, c.BUS1_KEY) && EXTNUM_EQUAL(req.BUS2, c.BUS2_KEY)) ||
                    (EXTNUM_EQUAL(req.BUS1, c.BUS2_KEY) && EXTNUM_EQUAL(req.BUS2, c.BUS1_KEY));
  const std::string_view id = ID2_VIEW(req.ID);
  if (same && id != "-1" && id != "0 ") {
    if (t->full()) {
      MSG_LINE("Error(Draw): The drawing holds 1000 symbols of that kind already");
    } else {
      const int z = DRW_ZOOM;
      // Centres a transformer between its ends: with zoom 2 and ends at (100, 200) and (300, 200),
      // the box starts at (188, 188) and ends at (212, 212).
      c.BOX_LEFT = static_cast<int>((c.ATTACH1_X + c.ATTACH2_X) * 0.5) - 6 * z;
      c.BOX_TOP = static_cast<int>((c.ATTACH1_Y + c.ATTACH2_Y) * 0.5) - 6 * z;
      c.SELECTED = 0;
      t->set_count(t->count() + 1);
      (*t)[t->count()] = c;
      // Comes after the record is in its slot, since it works on the slot and settles the far
      // corner there, which c does not yet hold for this place.
      bipole_tie(*t, t->count(), req.BUS1, req.BUS2, req.ID);
    }
  }
  c.SELECTED = 0;
  BIPOLE_PLACE_STATE = 0;
  DRW_FINISH_BUSY = false;
  return true;
}

void DRW_BIPOLE_EDIT() {
  ACDATA_REQUEST req;
  req.BUS1 = BIPOLE_CURRENT.BUS1_KEY;
  req.BUS2 = BIPOLE_CURRENT.BUS2_KEY;
  req.KIND = 3;
  req.PAGE = 5;
  req.ID = BIPOLE_CURRENT.CIRCUIT_ID;
  ACDATA_DIALOG_OPEN(req);
}

// Carries the ends along when a bus bar goes from the old line (ox, oy) to the new one (nx, ny).
// Selected symbols are passed over, as DRW_BIPOLE_FINISH_MOVE handles those.
void DRW_BIPOLE_CONNECT(int kind, const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2,
                        int ny2) {
  Table<BIPOLE_REC>* t = DRW_BIPOLE_BIND(kind);
  if (t == nullptr) return;
  for (BIPOLE_REC& r : *t) {
    if (r.SELECTED != 0) continue;
    std::int32_t* ex = nullptr;
    std::int32_t* ey = nullptr;
    if (EXTNUM_EQUAL(r.BUS1_KEY, bus)) {
      ex = &r.ATTACH1_X, ey = &r.ATTACH1_Y;
    } else if (EXTNUM_EQUAL(r.BUS2_KEY, bus)) {
      ex = &r.ATTACH2_X, ey = &r.ATTACH2_Y;
    } else {
      continue;
    }
    double t0 = 0, t1 = 0;
    // Only an end exactly on the old bar follows, and one already on the new bar stays. t0 is its
    // place along the old bar: halfway on (100, 50)-(200, 50) gives 0.5, which on (100, 80)-(300,
    // 80) becomes (200, 80).
    if (DRW_POINT_LINE_OFFSET(*ex, *ey, ox1, oy1, ox2, oy2, t0) != 0) continue;
    if (!(DRW_POINT_LINE_OFFSET(*ex, *ey, nx1, ny1, nx2, ny2, t1) > 0)) continue;
    *ex = static_cast<int>((1 - t0) * nx1 + t0 * nx2);
    *ey = static_cast<int>((1 - t0) * ny1 + t0 * ny2);
  }
}

}  // namespace kelvora
