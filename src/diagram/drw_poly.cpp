// Transmission-line (kind 4) and DC-link (kind 10) symbols: polylines of 2 to
// 6 points from a bar of one bus to a bar of another. The two modules share
// every algorithm; where DC links differ the traits below say so.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/messages.h"
#include "diagram/drw_modules.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// Draws, selects, reshapes and places the polylines of lines and DC links with one set of
// templates, which the DRW_TLINE_ and DRW_DCLINK_ functions at the end instantiate with a traits
// type. Finished symbols live in the tables TLINED and DCLINKD, while one PolyState per kind holds
// the working record. A hit test leaves a copy of the symbol there for node insertion and editing;
// placing builds a new symbol there click by click and stores it once its second bus is confirmed.
// Dragging only previews from the shared drag offset, and finishing the move writes the points.
struct LineTraits {
  using Rec = TLINE_REC;
  static constexpr int kKind = drwkind::LINE;
  static constexpr int kMargin = 8;
  static Table<Rec>& table() { return TLINED; }
};

struct DcTraits {
  using Rec = DCLINK_REC;
  static constexpr int kKind = drwkind::DCLINK;
  static constexpr int kMargin = 12;
  static Table<Rec>& table() { return DCLINKD; }
};

template <class T>
struct PolyState {
  // Has two uses: after a hit it is a copy of the symbol with NPOINTS 0 and the slot number in
  // SELECTED; while placing it holds the points so far, and NPOINTS above 0 means a placing is
  // under way.
  typename T::Rec current{};
  // Area whose pixels were last saved under the rubber band, to be restored before the next one is
  // drawn.
  DrwRect band{};
};
PolyState<LineTraits> g_line;
PolyState<DcTraits> g_dc;
template <class T>
PolyState<T>& st() {
  // The branch must be resolved at compile time, because the two states are different types.
  if constexpr (T::kKind == drwkind::LINE) {
    return g_line;
  } else {
    return g_dc;
  }
}

// The margin is fixed and does not grow with the zoom. Points spanning x 100 to 200 give 92 to 208
// for a line and 88 to 212 for a DC link.
template <class T>
DrwRect bounds(const typename T::Rec& r) {
  DrwRect b = DRW_POLYLINE_BBOX(r.NPOINTS, r.X.data(), r.Y.data());
  return {b[0] - T::kMargin, b[1] - T::kMargin, b[2] + T::kMargin, b[3] + T::kMargin};
}

int dc_colour(const DCLINK_REC& r) {
  const int p = DCPOLE_FIND_BY_BUSES(r.BUS1_KEY, r.BUS2_KEY, FText<2>(ID2_VIEW(r.CIRCUIT_ID)));
  if (p == 0) return 0;
  // The pole index can be negative, so only its magnitude addresses P1; the sign matters in
  // dc_tie.
  const DCPOLE_REC& pole = P1[std::abs(p)];
  return DRW_KV_COLOUR(pole.VD * pole.VBASER);
}

template <class T>
void draw(typename T::Rec& r, int style, const int* xs, const int* ys, int n) {
  int c = 0;
  if constexpr (T::kKind == drwkind::LINE) {
    c = DRW_BUS_KV_COLOUR(r.BUS1_KEY);
    // Kept in the record so that a drag can draw its outline in the same colour without a new
    // lookup.
    r.SYMBOL_COLOUR = c;
  } else {
    c = dc_colour(r);
  }
  for (int j = 0; j + 1 < n; ++j) GDI_LINE(c, style, 1, xs[j], ys[j], xs[j + 1], ys[j + 1]);
  if (n >= 2) {
    if constexpr (T::kKind == drwkind::LINE) {
      // End marks are given the inner neighbour first and the end point second. With two points
      // both marks share the one segment, facing opposite ways.
      DRW_DRAW_BREAKER(c, style, xs[1], ys[1], xs[0], ys[0], -1);
      DRW_DRAW_BREAKER(c, style, xs[n - 2], ys[n - 2], xs[n - 1], ys[n - 1], -1);
    } else {
      DRW_DCLINK_DRAW_CONVERTER(c, style, xs[1], ys[1], xs[0], ys[0]);
      DRW_DCLINK_DRAW_CONVERTER(c, style, xs[n - 2], ys[n - 2], xs[n - 1], ys[n - 1]);
    }
  }
  // Node marks appear only on a selected symbol above zoom 1, and not in style 2, the one drags
  // use for their outlines.
  if (r.SELECTED != 0 && style != 2 && DRW_ZOOM > 1) {
    for (int j = 0; j < n; ++j) GDI_NODE_MARK(xs[j], ys[j]);
  }
}

template <class T>
void draw_slot(typename T::Rec& r) {
  draw<T>(r, 1, r.X.data(), r.Y.data(), r.NPOINTS);
}

template <class T>
void rescale() {
  for (auto& r : T::table()) {
    for (int j = 0; j < r.NPOINTS && j < 6; ++j) {
      // Multiplying comes first, and the stored result loses its fraction: from zoom 2 to 3, 101
      // becomes 303 / 2 and is stored as 151.
      r.X[j] = DRW_ZOOM * r.X[j] / DRW_ZOOM_PREV;
      r.Y[j] = DRW_ZOOM * r.Y[j] / DRW_ZOOM_PREV;
    }
    draw_slot<T>(r);
  }
}

template <class T>
void redraw(const DrwRect& rect) {
  for (auto& r : T::table()) {
    if (GDI_RECT_OVERLAP(bounds<T>(r), rect)) draw_slot<T>(r);
  }
}

template <class T>
void unselect() {
  for (auto& r : T::table()) r.SELECTED = 0;
}

// Searches from the last slot down, so of overlapping symbols the one drawn last is found. Returns
// the kind, or 0 on a miss.
template <class T>
int hit(int x, int y, bool clear) {
  auto& s = st<T>();
  // After a miss no slot is remembered, which makes add_node do nothing.
  s.current.SELECTED = 0;
  const int z = DRW_ZOOM;
  Table<typename T::Rec>& t = T::table();
  for (int i = t.count(); i >= 1; --i) {
    const int n = std::min<int>(t[i].NPOINTS, 6);
    for (int j = 1; j <= n - 1; ++j) {
      auto& r = t[i];
      int fx = 0, fy = 0;
      const float d = DRW_POINT_SEGMENT_DIST(x, y, r.X[j - 1], r.Y[j - 1], r.X[j], r.Y[j], fx, fy);
      // The tolerance equals the zoom factor: at zoom 3 a point up to 3 away from the segment
      // hits.
      if (d > z) continue;
      // A click on a symbol that is already selected keeps the whole selection, so a group can be
      // dragged by one of its members.
      if (clear && r.SELECTED == 0) DRW_UNSELECT_ALL();
      auto& h = t[i];
      h.SELECTED = static_cast<std::int16_t>(T::kKind == drwkind::LINE ? i : 1);
      h.GRAB_SEGMENT = static_cast<std::int16_t>(j);
      // Part 1 is the start point of the segment, 2 its end point and 0 the stretch between. The
      // point nearest the click counts as an end within twice the zoom, 6 at zoom 3; the start is
      // tried first, so it wins on very short segments.
      if (DRW_POINT_DISTANCE(h.X[j - 1], h.Y[j - 1], fx, fy) <= 2.0 * z) {
        h.GRAB_PART = 1;
      } else if (DRW_POINT_DISTANCE(h.X[j], h.Y[j], fx, fy) <= 2.0 * z) {
        h.GRAB_PART = 2;
      } else {
        h.GRAB_PART = 0;
      }
      s.current = h;
      // Zero points means that no placing is under way, so the next click starts a new symbol
      // instead of extending this copy.
      s.current.NPOINTS = 0;
      s.current.SELECTED = static_cast<std::int16_t>(i);
      return T::kKind;
    }
  }
  return 0;
}

template <class T>
void select_in_rect(const DrwRect& rect, int& count) {
  for (auto& r : T::table()) {
    if (!GDI_RECT_INSIDE(rect, bounds<T>(r))) continue;
    r.SELECTED = 1;
    // Forgets an earlier grabbed point, so that a lone line selected by rectangle is dragged by a
    // segment and not by a corner.
    if constexpr (T::kKind == drwkind::LINE) r.GRAB_PART = 0;
    ++count;
  }
}

template <class T>
bool delete_selected() {
  return DRW_TABLE_DELETE_SELECTED(T::table());
}

// Relies on draw having filled SYMBOL_COLOUR; DC links have no stored colour and are dragged in
// colour 0.
int colour_of(const TLINE_REC& r) { return r.SYMBOL_COLOUR; }
int colour_of(const DCLINK_REC&) { return 0; }

// Draws the outline of the move to come and changes no record; finish_move applies it by the same
// case split.
template <class T>
void drag(int x, int y, int count) {
  const int dx = DRW_DRAG_DX, dy = DRW_DRAG_DY;
  for (auto& r : T::table()) {
    if (r.SELECTED == 0) continue;
    const int n = std::min<int>(r.NPOINTS, 6);
    const int c = colour_of(r);
    if (count >= 2) {
      for (int j = 0; j + 1 < n; ++j) GDI_LINE(c, 2, 1, r.X[j] + dx, r.Y[j] + dy, r.X[j + 1] + dx, r.Y[j + 1] + dy);
      continue;
    }
    if (n < 2) continue;
    // Segment k joins points k and k + 1, counted from 1. The clamp keeps a missing or outdated
    // grab within the present points.
    const int k = std::clamp<int>(r.GRAB_SEGMENT, 1, n - 1);
    auto P = [&](int j) { return std::array<int, 2>{r.X[j - 1], r.Y[j - 1]}; };
    auto Pd = [&](int j) { return std::array<int, 2>{r.X[j - 1] + dx, r.Y[j - 1] + dy}; };
    // The part of the polyline that changes, as a path of up to three segments. Equal neighbours
    // stand for a segment that does not exist and are skipped when drawing. Grabbing segment 2 of
    // four points gives P(1), Pd(2), Pd(3), P(4).
    std::array<std::array<int, 2>, 4> q{};
    if (r.GRAB_PART == 0) {
      if (k == 1) {
        q[0] = Pd(1), q[1] = Pd(2);
        // The moved first segment is joined to the resting third point; with only two points there
        // is none and the path ends at q[1].
        q[2] = q[3] = n >= 3 ? P(3) : q[1];
      } else if (k == n - 1) {
        q[0] = q[1] = P(k - 1);
        q[2] = Pd(k), q[3] = Pd(k + 1);
      } else {
        q[0] = P(k - 1), q[1] = Pd(k), q[2] = Pd(k + 1), q[3] = P(k + 2);
      }
    } else if (r.GRAB_PART == 2) {
      q[0] = q[1] = P(k);
      q[2] = {x, y};
      // The grabbed point follows the pointer itself, not the offset. The last point of the
      // polyline has no neighbour beyond it.
      q[3] = k == n - 1 ? q[2] : P(k + 2);
    } else {
      q[2] = {x, y};
      q[0] = q[1] = k == 1 ? q[2] : P(k - 1);
      q[3] = P(k + 1);
    }
    for (int j = 0; j < 3; ++j) {
      if (q[j] != q[j + 1]) GDI_LINE(c, 2, 1, q[j][0], q[j][1], q[j + 1][0], q[j + 1][1]);
    }
  }
}

// Puts a symbol end on a bar only if the bar at that point belongs to the bus the end is tied to.
// Otherwise it returns false and leaves ex and ey alone, so a failed move keeps the old position.
bool foot_on(const EXTNUM& key, int x, int y, std::int32_t& ex, std::int32_t& ey) {
  int fx = 0, fy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(x, y, fx, fy);
  if (b.main == 0 || !EXTNUM_EQUAL(b, key)) return false;
  ex = fx;
  ey = fy;
  return true;
}

template <class T>
void finish_move(int& x, int& y, int count) {
  int sx = 0, sy = 0;
  // The offset is snapped rather than each point, so points moved together keep their distances.
  DRW_SNAP_TO_GRID(DRW_DRAG_DX, DRW_DRAG_DY, sx, sy);
  for (auto& r : T::table()) {
    if (r.SELECTED == 0) continue;
    const int n = std::min<int>(r.NPOINTS, 6);
    if (n < 2) continue;
    const int k = std::clamp<int>(r.GRAB_SEGMENT, 1, n - 1);
    auto& X = r.X;
    auto& Y = r.Y;
    if (count >= 2) {
      // The two ends and the inner points are handled apart: an end that misses its bus stays
      // where it was while the inner points still move.
      foot_on(r.BUS1_KEY, X[0] + sx, Y[0] + sy, X[0], Y[0]);
      foot_on(r.BUS2_KEY, X[n - 1] + sx, Y[n - 1] + sy, X[n - 1], Y[n - 1]);
      for (int j = 1; j < n - 1; ++j) X[j] += sx, Y[j] += sy;
    } else if (r.GRAB_PART == 0) {
      if (k == 1) {
        // The inner point moves only if the bus end found its bar, so a refused move leaves the
        // segment unchanged.
        if (foot_on(r.BUS1_KEY, X[0] + sx, Y[0] + sy, X[0], Y[0])) X[1] += sx, Y[1] += sy;
      } else if (k == n - 1) {
        if (foot_on(r.BUS2_KEY, X[n - 1] + sx, Y[n - 1] + sy, X[n - 1], Y[n - 1])) X[n - 2] += sx, Y[n - 2] += sy;
      } else {
        // An inner segment touches no bus and moves freely.
        X[k - 1] += sx, Y[k - 1] += sy, X[k] += sx, Y[k] += sy;
      }
    } else {
      // Overwrites the caller's point, which is why DRW_FINISH_MOVE_ALL hands each module a fresh
      // copy.
      DRW_SNAP_TO_GRID(x, y, x, y);
      if (r.GRAB_PART == 2) {
        if (k == n - 1) {
          foot_on(r.BUS2_KEY, x, y, X[n - 1], Y[n - 1]);
        } else {
          X[k] = x, Y[k] = y;
        }
      } else if (k == 1) {
        foot_on(r.BUS1_KEY, x, y, X[0], Y[0]);
      } else {
        X[k - 1] = x, Y[k - 1] = y;
      }
    }
  }
}

// Stretches a preview line from the last placed point to the snapped pointer. While placing, x and
// y come back as that last point; otherwise as the snapped pointer.
template <class T>
void rubber_band(int& x, int& y) {
  auto& s = st<T>();
  int sx = 0, sy = 0;
  DRW_SNAP_TO_GRID(x, y, sx, sy);
  x = sx, y = sy;
  const int n = s.current.NPOINTS;
  if (n <= 0) return;
  const int lx = s.current.X[n - 1], ly = s.current.Y[n - 1];
  x = lx, y = ly;
  // The order matters: the old band is restored first, and the new area is saved before the line
  // is drawn, or the line would become part of the saved background.
  GDI_RESTORE_UNDER(s.band);
  s.band = GDI_NORMALISE_RECT(lx, ly, sx, sy);
  GDI_SAVE_UNDER(s.band);
  GDI_LINE(0, 1, 1, lx, ly, sx, sy);
}

void line_tie(int slot, const EXTNUM& a, const EXTNUM& b, const ID2& id) {
  TLINE_REC& r = TLINED[slot];
  r.CIRCUIT_ID = id;
  std::string text(ID2_VIEW(id));
  text += "    ";
  const int k = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(a), BUS_FIND_INDEX(b), FText<2>(ID2_VIEW(id)));
  // Without a matching branch the symbol keeps its circuit id but gets no text boxes.
  if (k == 0) return;
  const bool from_a = EXTNUM_EQUAL(BRANCH_GET_FROM_BUSNO(k), a);
  const int z = DRW_ZOOM;
  // Two boxes sit beside the first point, one above the other. At zoom 2 a point at (100, 50)
  // gives x 108 with y 42 and 52; a y below 1 becomes 0.
  const int x = r.X[0] + 4 * z, y1 = r.Y[0] - 4 * z, y2 = r.Y[0] + z;
  DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y1 < 1 ? 0 : y1, false, txkind::BRANCH, from_a ? 1 : 3, a, b, text);
  DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y2 < 1 ? 0 : y2, false, txkind::BRANCH, from_a ? 2 : 4, a, b, text);
}

void dc_tie(int slot, const EXTNUM& a, const EXTNUM& b, const ID2& id) {
  DCLINK_REC& r = DCLINKD[slot];
  r.CIRCUIT_ID = id;
  std::string text(ID2_VIEW(id));
  text += "    ";
  const int p = DCPOLE_FIND_BY_BUSES(a, b, FText<2>(ID2_VIEW(id)));
  if (p == 0) return;
  const int z = DRW_ZOOM;
  const int x = r.X[0] + 4 * z, y1 = r.Y[0] - 4 * z, y2 = r.Y[0] + z;
  // The sign of the pole index picks the pair of quantities shown: 3 and 4 when positive, 8 and 9
  // when negative.
  DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y1 < 1 ? 0 : y1, false, txkind::DCLINK, p > 0 ? 3 : 8, a, b, text);
  DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y2 < 1 ? 0 : y2, false, txkind::DCLINK, p > 0 ? 4 : 9, a, b, text);
}

// Handles one click of a placing and returns true when the placing is over, whether the symbol was
// stored or dropped. The first and last points must lie on a bus; points between them are bends.
template <class T>
bool finish_new(int& x, int& y, int element) {
  auto& s = st<T>();
  auto& c = s.current;
  DRW_SNAP_TO_GRID(x, y, x, y);
  const int sx = x, sy = y;
  int fx = 0, fy = 0;
  const EXTNUM b = DRW_BUS_FIND_AT_POINT(sx, sy, fx, fy);
  const bool on_bus = BUS_FIND_INDEX(b) != 0;
  if (c.NPOINTS <= 0) {
    if (!on_bus) return false;
    // Clears what a hit test may have left in the working record.
    c = typename T::Rec{};
    c.X[0] = sx, c.Y[0] = sy;
    c.NPOINTS = 1;
    c.BUS1_KEY = b;
    // Saves a small area at once, so that the first rubber-band step has something to restore.
    s.band = GDI_NORMALISE_RECT(sx, sy, sx + 10, sy + 10);
    GDI_SAVE_UNDER(s.band);
    return false;
  }
  int n = std::min<int>(c.NPOINTS, 6);
  const int lx = c.X[n - 1], ly = c.Y[n - 1];
  x = lx, y = ly;
  // A click within 2 of the last point in both directions is ignored, so no segment of almost no
  // length arises.
  if (std::abs(sx - lx) <= 2 && std::abs(sy - ly) <= 2) return false;
  GDI_RESTORE_UNDER(s.band);
  if (n >= 6) {
    // A begun line already full: only a bus can end it.
    c.NPOINTS = 0;
    c.SELECTED = 0;
    return true;
  }
  ++n;
  c.NPOINTS = static_cast<std::int16_t>(n);
  c.X[n - 1] = sx, c.Y[n - 1] = sy;
  GDI_LINE(0, 1, 1, lx, ly, sx, sy);
  if (!on_bus) {
    // A sixth point off any bus leaves no room for an end, so the placing ends with nothing
    // stored.
    if (n >= 6) {
      c.NPOINTS = 0;
      c.SELECTED = 0;
      return true;
    }
    s.band = GDI_NORMALISE_RECT(sx, sy, sx + 10, sy + 10);
    GDI_SAVE_UNDER(s.band);
    return false;
  }
  c.BUS2_KEY = b;
  ACDATA_REQUEST req;
  if (element == 0) {
    req.BUS1 = c.BUS1_KEY;
    req.BUS2 = b;
    req.KIND = 2;
    req.PAGE = 5;
    // Preset to the mark for no circuit. A line is not stored while this is still the id after the
    // dialog.
    req.ID = ID2_OF("-1");
    // Raised before the dialog opens and lowered only after the symbol has been stored or dropped.
    DRW_FINISH_BUSY = true;
    if constexpr (T::kKind == drwkind::LINE) {
      ACDATA_DIALOG_OPEN(req);
    } else {
      DCLINK_DIALOG_OPEN(req);
    }
  } else if constexpr (T::kKind == drwkind::LINE) {
    req.BUS1 = BRANCH_GET_FROM_BUSNO(element);
    req.BUS2 = BRANCH_GET_TO_BUSNO(element);
    req.ID = ID2_OF(BRANCH_GET_CIRCUIT_ID(element).view());
  } else {
    FText<2> id;
    DCPOLE_GET_BUSES_CIRCUIT(element, req.BUS1, req.BUS2, id);
    req.ID = ID2_OF(id.view());
  }
  // The element may name its buses in the opposite order to the clicks, so both orders are
  // accepted.
  const bool same = (EXTNUM_EQUAL(req.BUS1, c.BUS1_KEY) && EXTNUM_EQUAL(req.BUS2, c.BUS2_KEY)) ||
                    (EXTNUM_EQUAL(req.BUS1, c.BUS2_KEY) && EXTNUM_EQUAL(req.BUS2, c.BUS1_KEY));
  const std::string_view id = ID2_VIEW(req.ID);
  const bool stored_id = id != "-1" && id != "0 ";
  Table<typename T::Rec>& t = T::table();
  // A line needs a real circuit id to be stored. A DC link is stored without one, but then gets
  // neither id nor text boxes.
  const bool store = T::kKind == drwkind::LINE ? same && stored_id : same;
  if (store) {
    if (t.full()) {
      MSG_LINE("Error(Draw): The drawing holds 1000 symbols of that kind already");
    } else {
      c.SELECTED = 0;
      // Slots count from 1, so the raised count is the number of the new slot. The record must be
      // in place before the tie functions, which write the id into it and read its first point.
      t.set_count(t.count() + 1);
      t[t.count()] = c;
      if constexpr (T::kKind == drwkind::LINE) {
        line_tie(t.count(), req.BUS1, req.BUS2, req.ID);
      } else if (stored_id) {
        dc_tie(t.count(), req.BUS1, req.BUS2, req.ID);
      }
    }
  }
  DRW_FINISH_BUSY = false;
  c.NPOINTS = 0;
  c.SELECTED = 0;
  return true;
}

// Inserts a bend at (x, y) into the segment found by the last hit test.
template <class T>
void add_node(int x, int y) {
  auto& s = st<T>();
  Table<typename T::Rec>& t = T::table();
  const int slot = s.current.SELECTED;
  // Only after a hit on a symbol that still exists.
  if (slot < 1 || slot > t.count()) return;
  const int m = t[slot].NPOINTS;
  if (m >= 6 || m < 2) return;
  auto c = t[slot];
  const int k = std::clamp<int>(s.current.GRAB_SEGMENT, 1, m - 1);
  // Shifts from the end downwards so that no point is overwritten before it is copied. With 3
  // points and segment 1, index 2 goes to 3 and 1 to 2, which frees index 1.
  for (int j = m; j >= k + 1; --j) c.X[j] = c.X[j - 1], c.Y[j] = c.Y[j - 1];
  c.X[k] = x, c.Y[k] = y;
  c.NPOINTS = static_cast<std::int16_t>(m + 1);
  // The symbol stays selected by its own slot number, as a hit on a line leaves it.
  c.SELECTED = static_cast<decltype(c.SELECTED)>(slot);
  t[slot] = c;
  // Forgets the slot, so another bend needs a new hit test first.
  s.current = typename T::Rec{};
}

// Works on the copy left by the last hit test, so one must have succeeded before; KIND 3 sets this
// request apart from the 2 used while placing.
template <class T>
void edit() {
  auto& c = st<T>().current;
  ACDATA_REQUEST req;
  req.BUS1 = c.BUS1_KEY;
  req.BUS2 = c.BUS2_KEY;
  req.KIND = 3;
  req.PAGE = 5;
  req.ID = c.CIRCUIT_ID;
  if constexpr (T::kKind == drwkind::LINE) {
    ACDATA_DIALOG_OPEN(req);
  } else {
    DCLINK_DIALOG_OPEN(req);
  }
}

template <class T>
void connect(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2) {
  for (auto& r : T::table()) {
    // Selected symbols are left to finish_move, which places their ends itself.
    if (r.SELECTED != 0) continue;
    const int n = std::min<int>(r.NPOINTS, 6);
    if (n < 1) continue;
    int e = -1;
    double t = 0;
    if constexpr (T::kKind == drwkind::LINE) {
      if (EXTNUM_EQUAL(r.BUS1_KEY, bus)) {
        e = 0;
      } else if (EXTNUM_EQUAL(r.BUS2_KEY, bus)) {
        e = n - 1;
      } else {
        continue;
      }
      // Only an end lying exactly on the old bar is carried over; t receives its relative position
      // along that bar.
      if (DRW_POINT_LINE_OFFSET(r.X[e], r.Y[e], ox1, oy1, ox2, oy2, t) != 0) continue;
    } else {
      // A DC link is matched by either bus, and the end to move is then found by position, the
      // first point being tried first.
      if (!EXTNUM_EQUAL(r.BUS1_KEY, bus) && !EXTNUM_EQUAL(r.BUS2_KEY, bus)) continue;
      double t1 = 0;
      if (DRW_POINT_LINE_OFFSET(r.X[0], r.Y[0], ox1, oy1, ox2, oy2, t1) == 0) {
        e = 0, t = t1;
      } else if (DRW_POINT_LINE_OFFSET(r.X[n - 1], r.Y[n - 1], ox1, oy1, ox2, oy2, t1) == 0) {
        e = n - 1, t = t1;
      } else {
        continue;
      }
    }
    double tn = 0;
    // An end that already lies on the new bar stays where it is.
    if (!(DRW_POINT_LINE_OFFSET(r.X[e], r.Y[e], nx1, ny1, nx2, ny2, tn) > 0)) continue;
    // Keeps the relative position: with t 0.25 and a new bar from x 100 to 200, the end lands at
    // 125.
    r.X[e] = static_cast<int>((1 - t) * nx1 + t * nx2);
    r.Y[e] = static_cast<int>((1 - t) * ny1 + t * ny2);
  }
}

}  // namespace

void DRW_TLINE_RESCALE() { rescale<LineTraits>(); }
void DRW_TLINE_REDRAW_IN_RECT(const DrwRect& r) { redraw<LineTraits>(r); }
void DRW_TLINE_UNSELECT_ALL() { unselect<LineTraits>(); }
int DRW_TLINE_HIT_TEST(int x, int y, bool clear) { return hit<LineTraits>(x, y, clear); }
void DRW_TLINE_SELECT_IN_RECT(const DrwRect& r, int& count) { select_in_rect<LineTraits>(r, count); }
bool DRW_TLINE_DELETE_SELECTED() { return delete_selected<LineTraits>(); }
void DRW_TLINE_DRAG(int x, int y, int count) { drag<LineTraits>(x, y, count); }
void DRW_TLINE_FINISH_MOVE(int& x, int& y, int count) { finish_move<LineTraits>(x, y, count); }
void DRW_TLINE_RUBBER_BAND(int& x, int& y) { rubber_band<LineTraits>(x, y); }
bool DRW_TLINE_FINISH_NEW(int& x, int& y, int element) { return finish_new<LineTraits>(x, y, element); }
// The mode argument is ignored; the bend goes where the last hit test pointed.
void DRW_TLINE_ADD_NODE(int, int x, int y) { add_node<LineTraits>(x, y); }
void DRW_TLINE_EDIT() { edit<LineTraits>(); }
void DRW_TLINE_CONNECT(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2) {
  connect<LineTraits>(bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
}

void DRW_DCLINK_RESCALE() { rescale<DcTraits>(); }
void DRW_DCLINK_REDRAW_IN_RECT(const DrwRect& r) { redraw<DcTraits>(r); }
void DRW_DCLINK_UNSELECT_ALL() { unselect<DcTraits>(); }
int DRW_DCLINK_HIT_TEST(int x, int y, bool clear) { return hit<DcTraits>(x, y, clear); }
void DRW_DCLINK_SELECT_IN_RECT(const DrwRect& r, int& count) { select_in_rect<DcTraits>(r, count); }
bool DRW_DCLINK_DELETE_SELECTED() { return delete_selected<DcTraits>(); }
void DRW_DCLINK_DRAG(int x, int y, int count) { drag<DcTraits>(x, y, count); }
void DRW_DCLINK_FINISH_MOVE(int& x, int& y, int count) { finish_move<DcTraits>(x, y, count); }
void DRW_DCLINK_RUBBER_BAND(int& x, int& y) { rubber_band<DcTraits>(x, y); }
bool DRW_DCLINK_FINISH_NEW(int& x, int& y, DrwRect& rect, int element) {
  // The rectangle is only cleared for the caller; placing keeps its own band in the state.
  rect = {0, 0, 0, 0};
  return finish_new<DcTraits>(x, y, element);
}
void DRW_DCLINK_ADD_NODE(int, int x, int y) { add_node<DcTraits>(x, y); }
void DRW_DCLINK_EDIT() { edit<DcTraits>(); }
void DRW_DCLINK_CONNECT(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2) {
  connect<DcTraits>(bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
}

// Draws the converter box on the segment from a to b, close to b, with two bars and two strokes
// inside that meet at the middle of the right-hand bar.
void DRW_DCLINK_DRAW_CONVERTER(int c, int s, int ax, int ay, int bx, int by) {
  const int z = DRW_ZOOM;
  // Left out at zoom 1 and on short segments. The length is cut to a whole number first, so at
  // zoom 2 a length of 14.9 still counts as 14 and gets no box.
  if (z == 1 || static_cast<int>(DRW_POINT_DISTANCE(ax, ay, bx, by)) <= 7 * z) return;
  const int qx = bx >= ax ? bx - 5 * z : bx + 5 * z;
  const int qy = by >= ay ? by - 5 * z : by + 5 * z;
  int mx = 0, my = 0;
  // The point set back from b on both axes is dropped onto the segment to give the centre. At zoom
  // 2, from (0, 0) to (100, 0), (90, -10) lands on (90, 0), so the box spans x 84 to 96 and y -6
  // to 6.
  DRW_PERP_FOOT(qx, qy, bx, by, ax, ay, mx, my);
  const int L = mx - 3 * z, T = my - 3 * z, R = mx + 3 * z, U = my + 3 * z, h = 3 * z / 2;
  GDI_RECTANGLE(c, s, 1, {L, T, R, U}, -1);
  GDI_LINE(c, s, 1, L + h, T + h, L + h, U - h);
  GDI_LINE(c, s, 1, R - h, T + h, R - h, U - h);
  GDI_LINE(c, s, 1, L + h, T + h, R - h, my);
  GDI_LINE(c, s, 1, L + h, U - h, R - h, my);
}

}  // namespace kelvora
