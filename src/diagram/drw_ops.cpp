// The operation set broadcast over the element modules in its fixed orders.

#include <algorithm>

#include "diagram/drw_modules.h"

namespace kelvora {

namespace {
// Fans one editor operation out to the element modules, naming the kind for the two modules that
// serve several kinds. DRW_SELECT_COUNT ties the calls together: the rectangle selections add to
// it, drag and finish-move read it, and unselecting, deleting and clearing zero it. The zoom steps
// set the old and new zoom before asking for a rescale, because the modules scale their stored
// coordinates by that ratio. The order of calls matters: it decides what is painted over what,
// which symbol a click finds, and that bars settle before branches look for them.
constexpr int B1 = drwkind::TRANSFORMER, B5 = drwkind::SERIES_CAP;
constexpr int S6 = drwkind::VSHUNT, S8 = drwkind::FSHUNT, S9 = drwkind::LOAD;
}  // namespace

void DRW_UNSELECT_ALL() {
  DRW_BIPOLE_UNSELECT_ALL(B1);
  DRW_BIPOLE_UNSELECT_ALL(B5);
  DRW_GEN_UNSELECT_ALL();
  DRW_BUS_UNSELECT_ALL();
  DRW_TLINE_UNSELECT_ALL();
  DRW_SHUNTDEV_UNSELECT_ALL(S6);
  DRW_SHUNTDEV_UNSELECT_ALL(S8);
  DRW_SHUNTDEV_UNSELECT_ALL(S9);
  DRW_DCLINK_UNSELECT_ALL();
  DRW_TEXTBOX_UNSELECT_ALL();
  DRW_SELECT_COUNT = 0;
}

// Must run once per zoom change: lines and DC links, for one, multiply their stored points by
// DRW_ZOOM / DRW_ZOOM_PREV, so a second run would scale them again.
void DRW_RESCALE_ALL() {
  DRW_TEXTBOX_RESCALE();
  DRW_BUS_RESCALE();
  DRW_GEN_RESCALE();
  DRW_TLINE_RESCALE();
  DRW_DCLINK_RESCALE();
  DRW_BIPOLE_RESCALE();
  DRW_SHUNTDEV_RESCALE();
}

// Later calls paint over earlier ones, so text boxes lie at the bottom and loads on top.
void DRW_REDRAW_ALL_IN_RECT(const DrwRect& r) {
  DRW_TEXTBOX_REDRAW_IN_RECT(r);
  DRW_BUS_REDRAW_IN_RECT(r);
  DRW_BIPOLE_REDRAW_IN_RECT(B1, r);
  DRW_GEN_REDRAW_IN_RECT(r);
  DRW_TLINE_REDRAW_IN_RECT(r);
  DRW_DCLINK_REDRAW_IN_RECT(r);
  DRW_BIPOLE_REDRAW_IN_RECT(B5, r);
  DRW_SHUNTDEV_REDRAW_IN_RECT(S6, r);
  DRW_SHUNTDEV_REDRAW_IN_RECT(S8, r);
  DRW_SHUNTDEV_REDRAW_IN_RECT(S9, r);
}

void DRW_PAINT_RECT(const DrwRect& r) {
  // A rectangle without width or height has nothing to erase or repaint.
  if (r[0] == r[2] || r[1] == r[3]) return;
  GDI_ERASE_RECT(r);
  DRW_REDRAW_ALL_IN_RECT(r);
}

// The first module to report a hit ends the search, so this order settles which symbol wins where
// several overlap.
int DRW_HIT_TEST_ALL(int x, int y, bool clear) {
  int k = 0;
  if ((k = DRW_BIPOLE_HIT_TEST(B1, x, y, clear)) != 0) return k;
  if (DRW_GEN_HIT_TEST(x, y, clear)) return drwkind::GENERATOR;
  if (DRW_BUS_SELECT_AT_POINT(x, y, clear)) return drwkind::BUS;
  if ((k = DRW_TLINE_HIT_TEST(x, y, clear)) != 0) return k;
  if ((k = DRW_BIPOLE_HIT_TEST(B5, x, y, clear)) != 0) return k;
  for (int s : {S6, S8, S9}) {
    if ((k = DRW_SHUNTDEV_HIT_TEST(s, x, y, clear)) != 0) return k;
  }
  if ((k = DRW_DCLINK_HIT_TEST(x, y, clear)) != 0) return k;
  if (DRW_TEXTBOX_HIT_TEST(x, y, clear)) return drwkind::TEXTBOX;
  return 0;
}

void DRW_SELECT_IN_RECT_ALL(const DrwRect& r) {
  // The modules add to the shared count by reference. It is not reset here, so a caller wanting a
  // fresh count zeroes it first, as DRW_SELECT_ALL does.
  int& n = DRW_SELECT_COUNT;
  DRW_TEXTBOX_SELECT_IN_RECT(r, n);
  DRW_BUS_SELECT_IN_RECT(r, n);
  DRW_GEN_SELECT_IN_RECT(r, n);
  DRW_BIPOLE_SELECT_IN_RECT(B1, r, n);
  DRW_BIPOLE_SELECT_IN_RECT(B5, r, n);
  for (int s : {S6, S8, S9}) DRW_SHUNTDEV_SELECT_IN_RECT(s, r, n);
  DRW_TLINE_SELECT_IN_RECT(r, n);
  DRW_DCLINK_SELECT_IN_RECT(r, n);
}

void DRW_SELECT_ALL() {
  DRW_SELECT_COUNT = 0;
  const DrwRect r{0, 0, 10000, 10000};
  int& n = DRW_SELECT_COUNT;
  DRW_BUS_SELECT_IN_RECT(r, n);
  DRW_GEN_SELECT_IN_RECT(r, n);
  DRW_BIPOLE_SELECT_IN_RECT(B1, r, n);
  DRW_BIPOLE_SELECT_IN_RECT(B5, r, n);
  DRW_TEXTBOX_SELECT_IN_RECT(r, n);
  for (int s : {S6, S8, S9}) DRW_SHUNTDEV_SELECT_IN_RECT(s, r, n);
  DRW_TLINE_SELECT_IN_RECT(r, n);
  DRW_DCLINK_SELECT_IN_RECT(r, n);
  // With no offset left from an earlier drag, finishing a move straight after selecting all shifts
  // nothing.
  DRW_DRAG_DX = 0;
  DRW_DRAG_DY = 0;
}

void DRW_DRAG_ALL(int x, int y) {
  // The count tells a module how to move: lines and DC links shift whole from two selected symbols
  // on, while a single one is reshaped at its grabbed part.
  const int n = DRW_SELECT_COUNT;
  DRW_TEXTBOX_DRAG();
  DRW_BUS_DRAG(x, y, n);
  DRW_BIPOLE_DRAG(B1, x, y, n);
  DRW_GEN_DRAG(x, y, n);
  DRW_TLINE_DRAG(x, y, n);
  DRW_BIPOLE_DRAG(B5, x, y, n);
  for (int s : {S6, S8, S9}) DRW_SHUNTDEV_DRAG(s, x, y, n);
  DRW_DCLINK_DRAG(x, y, n);
}

void DRW_FINISH_MOVE_ALL(int x, int y) {
  if (DRW_SELECT_COUNT <= 0) return;
  const int n = DRW_SELECT_COUNT;
  // Each module may snap the point it is given: each gets its own copy.
  int px = x, py = y;
  DRW_TEXTBOX_FINISH_MOVE();
  px = x, py = y;
  // Buses finish before the branches, because line and DC link ends must then find a bar of their
  // own bus at the new position.
  DRW_BUS_FINISH_MOVE(px, py);
  px = x, py = y;
  DRW_BIPOLE_FINISH_MOVE(B1, px, py, n);
  px = x, py = y;
  DRW_GEN_FINISH_MOVE(px, py, n);
  px = x, py = y;
  DRW_TLINE_FINISH_MOVE(px, py, n);
  px = x, py = y;
  DRW_BIPOLE_FINISH_MOVE(B5, px, py, n);
  for (int s : {S6, S8, S9}) {
    px = x, py = y;
    DRW_SHUNTDEV_FINISH_MOVE(s, px, py, n);
  }
  px = x, py = y;
  DRW_DCLINK_FINISH_MOVE(px, py, n);
}

bool DRW_DELETE_SELECTED_ALL() {
  bool any = false;
  // The non-short-circuit |= lets every module delete its share even after an earlier one reported
  // a removal.
  any |= DRW_BUS_DELETE_SELECTED();
  any |= DRW_GEN_DELETE_SELECTED();
  any |= DRW_TLINE_DELETE_SELECTED();
  any |= DRW_BIPOLE_DELETE_SELECTED(B1);
  any |= DRW_BIPOLE_DELETE_SELECTED(B5);
  any |= DRW_DCLINK_DELETE_SELECTED();
  for (int s : {S6, S8, S9}) any |= DRW_SHUNTDEV_DELETE_SELECTED(s);
  any |= DRW_TEXTBOX_DELETE_SELECTED();
  if (any) DRW_SELECT_COUNT = 0;
  return any;
}

bool DRW_DELETE_IN_RECT() {
  DRW_TABLES_INIT();
  // Selecting does not clear earlier marks, so symbols already selected are deleted too.
  DRW_SELECT_ALL();
  return DRW_DELETE_SELECTED_ALL();
}

void DRW_CLEAR_ALL_TABLES() {
  DRW_TABLES_INIT();
  DRW_TEXTBOX_TOOLTIPS_REMOVE();
  BUSD.set_count(0);
  GEND.set_count(0);
  TRAFOD.set_count(0);
  SCAPD.set_count(0);
  TLINED.set_count(0);
  DCLINKD.set_count(0);
  VSHUNTD.set_count(0);
  FSHUNTD.set_count(0);
  LOADD.set_count(0);
  TXBOXD.set_count(0);
  DRW_SELECT_COUNT = 0;
}

// Carries symbol ends from the old bar (ox1, oy1)-(ox2, oy2) of a bus to its new one. Buses and
// text boxes take no part.
void DRW_CONNECT_ALL(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2) {
  DRW_GEN_CONNECT(bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
  DRW_TLINE_CONNECT(bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
  DRW_DCLINK_CONNECT(bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
  DRW_BIPOLE_CONNECT(B1, bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
  DRW_BIPOLE_CONNECT(B5, bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
  for (int s : {S6, S8, S9}) DRW_SHUNTDEV_CONNECT(s, bus, ox1, oy1, ox2, oy2, nx1, ny1, nx2, ny2);
}

bool DRW_PLACE_DISPATCH(int& x, int& y) {
  const int e = DRW_PLACE_ELEMENT;
  switch (DRW_ACTIVE_KIND) {
    case drwkind::GENERATOR: DRW_GEN_FINISH_NEW(x, y, e); return true;
    case drwkind::BUS: return DRW_BUS_FINISH_NEW(x, y, e);
    case drwkind::LINE: return DRW_TLINE_FINISH_NEW(x, y, e);
    case B1: case B5: return DRW_BIPOLE_FINISH_NEW(DRW_ACTIVE_KIND, x, y, e);
    // One click completes a generator or shunt device, so the module's result is not needed;
    // buses, branches and DC links report for themselves whether they are finished.
    case S6: case S8: case S9: DRW_SHUNTDEV_FINISH_NEW(DRW_ACTIVE_KIND, x, y, e); return true;
    case drwkind::DCLINK: {
      DrwRect r{};
      return DRW_DCLINK_FINISH_NEW(x, y, r, e);
    }
    case drwkind::TEXTBOX:
      DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y, true, 0, 0, EXTNUM{}, EXTNUM{}, " ");
      return true;
    default: return true;
  }
}

void DRW_EDIT_DISPATCH(int kind) {
  switch (kind) {
    case drwkind::BUS: DRW_BUS_EDIT(); break;
    case drwkind::GENERATOR: DRW_GEN_EDIT(); break;
    case S6: case S8: case S9: DRW_SHUNTDEV_EDIT(kind); break;
    case drwkind::LINE: DRW_TLINE_EDIT(); break;
    case B1: case B5: DRW_BIPOLE_EDIT(); break;
    case drwkind::DCLINK: DRW_DCLINK_EDIT(); break;
    // Text boxes and unknown kinds have no editor here and are ignored.
    default: break;
  }
}

void DRW_ZOOM_IN_STEP() {
  // The old zoom is kept before the change. At the limit of 6 both values become 6 and the rescale
  // leaves coordinates as they are.
  DRW_ZOOM_PREV = DRW_ZOOM;
  DRW_ZOOM = std::min(DRW_ZOOM + 1, 6);
  DRW_RESCALE_ALL();
}

void DRW_ZOOM_OUT_STEP() {
  DRW_ZOOM_PREV = DRW_ZOOM;
  DRW_ZOOM = std::max(DRW_ZOOM - 1, 1);
  DRW_RESCALE_ALL();
}

}  // namespace kelvora
