// Where the text boxes a new symbol brings go: at the place its geometry
// gives them when that is clear, otherwise at the nearest place clear of the
// other boxes, the bars, the symbols' bodies and the ends of the branches at
// their buses. Boxes already on the diagram that a new symbol covers are
// moved the same way.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "diagram/drw_modules.h"
#include "diagram/drw_prims.h"
#include "diagram/drw_state.h"
#include "numerics/clip.h"

namespace kelvora {

namespace {

struct Rect {
  int l = 0, t = 0, r = 0, b = 0;
};

struct Obstacle {
  Rect box;
  bool fresh = false;  // brought by the symbol just placed
};

// A branch or lead segment; a and b: the buses whose bars its first and
// its second point stand on (none for the inner points of a polyline).
struct Seg {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  EXTNUM a{}, b{};
  bool fresh = false;
};

struct Scene {
  std::vector<Obstacle> bodies;
  std::vector<Seg> segs;
};

// Interiors overlap: boxes that only touch leave each other clear.
bool overlap(const Rect& a, const Rect& b) { return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b; }

// The segment passes through the box's interior (clipped against the box
// shrunk by half a pixel, so that a line along an edge does not count).
bool crosses(const Rect& box, const Seg& s) {
  const double l = box.l + 0.5, r = box.r - 0.5, t = box.t + 0.5, b = box.b - 0.5;
  if (l >= r || t >= b) return false;
  double x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
  return SEGMENT_CLIP(x0, y0, x1, y1, l, t, r, b);
}

struct Counts {
  int bars = 0, gens = 0, trafos = 0, scaps = 0, lines = 0, dclinks = 0, vshunts = 0, fshunts = 0, loads = 0, boxes = 0;
};

Counts counts_now() {
  return {BUSD.count(),    GEND.count(),    TRAFOD.count(),  SCAPD.count(), TLINED.count(),
          DCLINKD.count(), VSHUNTD.count(), FSHUNTD.count(), LOADD.count(), TXBOXD.count()};
}

void add_polyline(Scene& sc, const std::int32_t* xs, const std::int32_t* ys, int n, const EXTNUM& a, const EXTNUM& b,
                  bool fresh) {
  for (int k = 0; k + 1 < n; ++k) {
    Seg s{xs[k], ys[k], xs[k + 1], ys[k + 1], EXTNUM{}, EXTNUM{}, fresh};
    if (k == 0) s.a = a;
    if (k + 2 == n) s.b = b;
    sc.segs.push_back(s);
  }
}

void add_bipoles(Scene& sc, const Table<BIPOLE_REC>& t, int old) {
  for (int i = 1; i <= t.count(); ++i) {
    const BIPOLE_REC& r = t[i];
    const bool fresh = i > old;
    sc.bodies.push_back({{r.BOX_LEFT, r.BOX_TOP, r.BOX_RIGHT, r.BOX_BOTTOM}, fresh});
    sc.segs.push_back({r.ATTACH1_X, r.ATTACH1_Y, r.TERM1_X, r.TERM1_Y, r.BUS1_KEY, EXTNUM{}, fresh});
    sc.segs.push_back({r.ATTACH2_X, r.ATTACH2_Y, r.TERM2_X, r.TERM2_Y, r.BUS2_KEY, EXTNUM{}, fresh});
  }
}

void add_shuntdevs(Scene& sc, const Table<SHUNTDEV_REC>& t, int old) {
  for (int i = 1; i <= t.count(); ++i) {
    const SHUNTDEV_REC& s = t[i];
    sc.bodies.push_back({{s.BOX_LEFT, s.BOX_TOP, s.BOX_RIGHT, s.BOX_BOTTOM}, i > old});
  }
}

// The symbols of the diagram; those past the counts in old are fresh.
Scene scene(const Counts& old) {
  Scene sc;
  for (int i = 1; i <= BUSD.count(); ++i) {
    const BUSD_REC& b = BUSD[i];
    const auto [xl, xh] = std::minmax_element(b.CX.begin(), b.CX.end());
    const auto [yl, yh] = std::minmax_element(b.CY.begin(), b.CY.end());
    // The pen covers the pixel row and column of the far corner too.
    sc.bodies.push_back({{*xl, *yl, *xh + 1, *yh + 1}, i > old.bars});
  }
  for (int i = 1; i <= GEND.count(); ++i) {
    const GEND_REC& g = GEND[i];
    sc.bodies.push_back({{g.BOX_LEFT, g.BOX_TOP, g.BOX_RIGHT, g.BOX_BOTTOM}, i > old.gens});
  }
  add_bipoles(sc, TRAFOD, old.trafos);
  add_bipoles(sc, SCAPD, old.scaps);
  for (int i = 1; i <= TLINED.count(); ++i) {
    const TLINE_REC& l = TLINED[i];
    add_polyline(sc, l.X.data(), l.Y.data(), l.NPOINTS, l.BUS1_KEY, l.BUS2_KEY, i > old.lines);
  }
  for (int i = 1; i <= DCLINKD.count(); ++i) {
    const DCLINK_REC& l = DCLINKD[i];
    add_polyline(sc, l.X.data(), l.Y.data(), l.NPOINTS, l.BUS1_KEY, l.BUS2_KEY, i > old.dclinks);
  }
  add_shuntdevs(sc, VSHUNTD, old.vshunts);
  add_shuntdevs(sc, FSHUNTD, old.fshunts);
  add_shuntdevs(sc, LOADD, old.loads);
  return sc;
}

bool on_buses_of(const DRAW_TEXT_BOX& b, const EXTNUM& bus) {
  if (bus.main == 0 && bus.sub == 0) return false;
  return bus == b.NUM1 || (b.KIND == txkind::BRANCH && bus == b.NUM2);
}

struct Cost {
  int hard = 0;  // boxes, bars, bodies, ends of branches at the box's buses
  int soft = 0;  // other branch segments
};

// What box i would collide with at r. only_fresh: count only what the
// newest symbol brought (the other boxes of the diagram always count).
Cost cost_at(const Scene& sc, int i, const Rect& r, bool only_fresh, int first_fresh_box) {
  Cost c;
  const DRAW_TEXT_BOX& me = TXBOXD[i];
  for (int j = 1; j <= TXBOXD.count(); ++j) {
    if (j == i) continue;
    if (only_fresh && j < first_fresh_box) continue;
    const DRAW_TEXT_BOX& o = TXBOXD[j];
    if (overlap(r, {o.LEFT, o.TOP, o.RIGHT, o.BOTTOM})) ++c.hard;
  }
  for (const Obstacle& o : sc.bodies) {
    if (only_fresh && !o.fresh) continue;
    if (overlap(r, o.box)) ++c.hard;
  }
  for (const Seg& s : sc.segs) {
    if (only_fresh && !s.fresh) continue;
    if (!crosses(r, s)) continue;
    if (on_buses_of(me, s.a) || on_buses_of(me, s.b)) {
      ++c.hard;
    } else {
      ++c.soft;
    }
  }
  return c;
}

// Moves box i to the clear place nearest to where it stands: up or down by
// whole zoom units, on its side of the anchor or mirrored to the other side.
void place(const Scene& sc, int i) {
  const int z = DRW_ZOOM;
  int w = 0, h = 0;
  DRW_TEXT_FIELD_EXTENT(z, w, h);
  if (w <= 0 || h <= 0) return;
  DRAW_TEXT_BOX& b = TXBOXD[i];
  const int x0 = b.LEFT, y0 = b.TOP;
  constexpr int kSteps = 40;           // furthest move, in zoom units
  constexpr int kMirrorPenalty = 6;    // a move to the other side counts as this many units
  constexpr long long kHard = 1000000, kSoft = 1000;
  long long best = -1;
  int bx = x0, by = y0;
  // The two sides of the anchor. A bus's own boxes stand by its bar: right
  // of a vertical bar where it is drawn, or mirrored to its left; measured
  // from the box's own place, a box already mirrored went a second width
  // further left at its next move, far from the bar it names.
  int xs[] = {x0, x0 - w - 8 * z};
  if (b.KIND == txkind::BUS) {
    for (int k = 1; k <= BUSD.count(); ++k) {
      const BUSD_REC& bar = BUSD[k];
      if (!(bar.BUS_KEY == b.NUM1) || bar.X1 != bar.X2) continue;
      if (x0 < bar.X1) {
        xs[0] = x0;
        xs[1] = bar.X1;  // back to the bar's right
      } else {
        xs[0] = x0;
        xs[1] = bar.X1 - w - 8 * z;
      }
      break;
    }
  }
  for (int side = 0; side < 2; ++side) {
    const int x = xs[side];
    if (x < 0) continue;
    for (int k = 0; k <= 2 * kSteps; ++k) {
      const int units = (k + 1) / 2;
      const int y = y0 + (k % 2 == 1 ? units : -units) * z;
      if (y < 0) continue;
      const Cost c = cost_at(sc, i, {x, y, x + w, y + h}, false, 0);
      const long long score = c.hard * kHard + c.soft * kSoft + units + side * kMirrorPenalty;
      if (best < 0 || score < best) {
        best = score;
        bx = x;
        by = y;
      }
      if (c.hard == 0 && c.soft == 0) break;  // further along this side is only further away
    }
  }
  if (bx == x0 && by == y0) return;
  b.LEFT = bx;
  b.TOP = by;
  int fx = bx, fy = by;
  DRW_TEXTBOX_DRAW(b.COLOUR, bx, by, fx, fy, i, false);
  b.RIGHT = fx;
  b.BOTTOM = fy;
}

Counts g_before;

}  // namespace

void DRW_TEXTBOX_PLACE_CLEAR(int i) {
  if (i < 1 || i > TXBOXD.count() || DRW_TEXT_HEIGHT(DRW_ZOOM) <= 0) return;
  const Scene sc = scene(counts_now());
  const DRAW_TEXT_BOX& b = TXBOXD[i];
  const Cost c = cost_at(sc, i, {b.LEFT, b.TOP, b.RIGHT, b.BOTTOM}, false, 0);
  if (c.hard > 0 || c.soft > 0) place(sc, i);
}

void DRW_TEXTBOX_PLACING_BEGINS() { g_before = counts_now(); }

void DRW_TEXTBOX_CLEAR_OF_NEW_SYMBOLS() {
  if (DRW_TEXT_HEIGHT(DRW_ZOOM) <= 0) return;
  const Counts before = g_before;
  g_before = counts_now();
  const Scene sc = scene(before);
  const int first_fresh = before.boxes + 1;
  for (int i = 1; i < first_fresh && i <= TXBOXD.count(); ++i) {
    const DRAW_TEXT_BOX& b = TXBOXD[i];
    const Cost c = cost_at(sc, i, {b.LEFT, b.TOP, b.RIGHT, b.BOTTOM}, true, first_fresh);
    if (c.hard > 0) place(sc, i);
  }
}

}  // namespace kelvora
