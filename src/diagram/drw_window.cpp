// The drawing window's state machine.

#include "diagram/drw_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "diagram/drw_file.h"
#include "diagram/drw_modules.h"
#include "files/file_kinds.h"

namespace kelvora {

// Turns mouse, key and command events into scrolling, zooming, selecting, dragging and placing on
// the drawing. A press goes through click, which records the start point and hit-tests or begins a
// bus; moves update the drag offset and the preview; the release goes through finish_action, which
// completes the placement, band or move. DRW_EDIT_STATE carries the phase from one event to the
// next, while DRW_EDIT_MODE decides whether the mouse edits or pans. Events arrive in client
// pixels and become document pixels by adding the scroll origin.
bool DRW_EDIT_MODE = true;
int DRW_SCROLL_UNIT = 60;
int DRW_CLIENT_W = 0, DRW_CLIENT_H = 0;
DrwWindowHooks DRW_WINDOW_HOOKS;

namespace {

// Last mouse position of a pan in client pixels, so that a move scrolls by the step since the move
// before it.
int g_pan_x = 0, g_pan_y = 0;
// Where the right button last went down in edit mode, in client pixels. DRW_CMD_ADD_NODE needs it
// later, when the mouse has moved on to the popup menu.
int g_right_x = 0, g_right_y = 0;

// Must run after a change of the scroll origin or client size, since save_under and restore_under
// work on this rectangle.
void view_rect() {
  DRW_VIEW_RECT = {DRW_SCROLL_X, DRW_SCROLL_Y, DRW_SCROLL_X + DRW_CLIENT_W, DRW_SCROLL_Y + DRW_CLIENT_H};
}

void invalidate() {
  if (DRW_WINDOW_HOOKS.invalidate) DRW_WINDOW_HOOKS.invalidate();
}

void scrollbars() {
  if (DRW_WINDOW_HOOKS.scrollbars) DRW_WINDOW_HOOKS.scrollbars();
}

// Repaints the view: the window redraws it from the tables.
void repaint_view() {
  view_rect();
  invalidate();
}

// Asks and warns in one. The mouse handlers use the silent dialog_open instead, so moving over the
// drawing raises no warning box.
bool refused() {
  if (DRW_WINDOW_HOOKS.dialog_open && DRW_WINDOW_HOOKS.dialog_open()) {
    if (DRW_WINDOW_HOOKS.warning) DRW_WINDOW_HOOKS.warning("Warning", "Have to Close Dialog Box to Edit Drawing");
    return true;
  }
  return false;
}

bool dialog_open() { return DRW_WINDOW_HOOKS.dialog_open && DRW_WINDOW_HOOKS.dialog_open(); }

void save_under() { GDI_SAVE_UNDER(DRW_VIEW_RECT); }
void restore_under() { GDI_RESTORE_UNDER(DRW_VIEW_RECT); }

// Keeps the same part of the document at the top left after a change of level. From level 4 to 6
// the unit becomes 40, and an origin of 1200 gives 1200 * 6 / (4 * 40) = 45 units, which is 1800
// pixels, or 1.5 times 1200.
void zoom_apply(int old_level, int new_level) {
  // 240 divides evenly by the levels 1 to 6, so the unit stays a whole number of pixels. It must
  // be set before DRW_SCROLL_TO, which multiplies by it.
  DRW_SCROLL_UNIT = 240 / new_level;
  const double px = static_cast<double>(DRW_SCROLL_X) * new_level / (old_level * DRW_SCROLL_UNIT);
  const double py = static_cast<double>(DRW_SCROLL_Y) * new_level / (old_level * DRW_SCROLL_UNIT);
  DRW_SCROLL_TO(DRW_ROUND(px), DRW_ROUND(py));
}

// Mode 0 is a plain press, 1 a double click and 2 a press with Control, which adds to the
// selection. clear tells the hit test to drop the old selection when an unselected element is hit.
void click(int cx, int cy, int mode, bool clear) {
  const int x = cx + DRW_SCROLL_X, y = cy + DRW_SCROLL_Y;
  DRW_DRAG_X0 = x;
  DRW_DRAG_Y0 = y;
  DRW_BAND_RECT = {x, y, x, y};
  // With two or more elements selected a plain press keeps them, so that the group can be dragged.
  if (mode == 1 || (mode == 0 && DRW_SELECT_COUNT <= 1)) DRW_UNSELECT_ALL();
  if (DRW_EDIT_STATE == 0) {
    DRW_ACTIVE_KIND = 0;
    const int kind = DRW_HIT_TEST_ALL(x, y, clear);
    if (kind == 0) {
      if (clear) DRW_UNSELECT_ALL();
      return;
    }
    DRW_ACTIVE_KIND = kind;
    ++DRW_SELECT_COUNT;
    if (mode == 1) DRW_EDIT_DISPATCH(kind);
    return;
  }
  if (DRW_EDIT_STATE == 2) {
    if (!DRW_EDIT_MODE) {
      DRW_ACTIVE_KIND = 0;
      DRW_EDIT_STATE = 0;
    } else if (DRW_ACTIVE_KIND == drwkind::BUS) {
      int bx = x, by = y;
      DRW_BUS_BEGIN_NEW(bx, by);
    }
  }
}

// Completes what the press and the moves began. In state 2 it hands the point to the placement and
// returns; otherwise it ends a band selection, a drag or a nudge and goes back to idle.
void finish_action(int cx, int cy) {
  int x = cx + DRW_SCROLL_X, y = cy + DRW_SCROLL_Y;
  DRW_DRAG_DX = x - DRW_DRAG_X0;
  DRW_DRAG_DY = y - DRW_DRAG_Y0;
  if (DRW_EDIT_STATE == 2) {
    if (DRW_FINISH_BUSY) return;
    // Read before the dispatch, so the branches below go by the kind that was being placed even if
    // the shared one changes.
    const int kind = DRW_ACTIVE_KIND;
    const bool ended = DRW_PLACE_DISPATCH(x, y);
    FILE_KIND_MARK_EDITED("DRW");
    // These kinds are done after one point. A bus, and the kinds in the last branch, stay in state
    // 2 until the dispatch reports the end, so further clicks can add to them.
    if (kind == drwkind::GENERATOR || kind == drwkind::VSHUNT || kind == drwkind::FSHUNT || kind == drwkind::LOAD) {
      DRW_ACTIVE_KIND = 0, DRW_EDIT_STATE = 0, DRW_PLACE_ELEMENT = 0;
      repaint_view();
    } else if (kind == drwkind::BUS) {
      if (ended) {
        DRW_EDIT_STATE = 0, DRW_PLACE_ELEMENT = 0;
        repaint_view();
      }
    } else if (kind == drwkind::TEXTBOX) {
      DRW_ACTIVE_KIND = 0, DRW_EDIT_STATE = 0;
      repaint_view();
    } else if (ended) {
      repaint_view();
      DRW_ACTIVE_KIND = 0, DRW_EDIT_STATE = 0, DRW_PLACE_ELEMENT = 0;
    }
    return;
  }
  if (DRW_EDIT_STATE == 0) {
    DRW_BAND_RECT[2] = x;
    DRW_BAND_RECT[3] = y;
    // A band must exceed 4 pixels both ways, so a slightly shaky click selects nothing: 104 - 100
    // is still too small, 105 - 100 is enough.
    if (std::abs(DRW_BAND_RECT[2] - DRW_BAND_RECT[0]) > 4 && std::abs(DRW_BAND_RECT[3] - DRW_BAND_RECT[1]) > 4) {
      DRW_SELECT_COUNT = 0;
      DRW_BAND_RECT = GDI_NORMALISE_RECT(DRW_BAND_RECT[0], DRW_BAND_RECT[1], DRW_BAND_RECT[2], DRW_BAND_RECT[3]);
      DRW_SELECT_IN_RECT_ALL(DRW_BAND_RECT);
    }
    // Zeroed so that the elements just selected by the band are not moved by its size in
    // DRW_FINISH_MOVE_ALL below.
    DRW_DRAG_DX = 0;
    DRW_DRAG_DY = 0;
  }
  if (DRW_EDIT_STATE == 0 || DRW_EDIT_STATE == 1 || DRW_EDIT_STATE == 4) {
    restore_under();
    if (DRW_SELECT_COUNT > 0) {
      if (DRW_DRAG_DX != 0 || DRW_DRAG_DY != 0) FILE_KIND_MARK_EDITED("DRW");
      DRW_FINISH_MOVE_ALL(x, y);
    }
    repaint_view();
    DRW_EDIT_STATE = 0;
    DRW_ACTIVE_KIND = 0;
  }
}

}  // namespace

void DRW_STATE_RESET() {
  DRW_CLEAR_ALL_TABLES();
  DRW_ZOOM = DRW_ZOOM_PREV = 4;
  // Belongs to zoom level 4 (240 / 4); the two have to be changed together.
  DRW_SCROLL_UNIT = 60;
  DRW_SCROLL_X = DRW_SCROLL_Y = 0;
  DRW_EDIT_MODE = true;
  DRW_ACTIVE_KIND = DRW_EDIT_STATE = DRW_PLACE_ELEMENT = DRW_SELECT_COUNT = 0;
  DRW_FINISH_BUSY = false;
  DRW_COLOR_DEFAULTS();
}

void DRW_OPEN_REQUEST() {
  DRW_TABLES_INIT();
  if (DRW_WINDOW != 0) {
    DRW_TEXTBOX_REFRESH_ALL();
    return;
  }
  if (DRW_WINDOW_HOOKS.open_window) DRW_WINDOW_HOOKS.open_window();
}

// The handle and the scroll origin are set before the text boxes are refreshed: tooltips are added
// only while DRW_WINDOW is non-zero, and their rectangles depend on the origin.
void DRW_WINDOW_CREATED(int handle) {
  DRW_TABLES_INIT();
  DRW_FINISH_BUSY = false;
  DRW_WINDOW = handle;
  DRW_SCROLL_X = DRW_SCROLL_Y = 0;
  DRW_SCROLL_UNIT = 240 / DRW_ZOOM;
  DRW_TEXTBOX_REFRESH_ALL();
  DRW_PREFS_READ();
}

void DRW_WINDOW_CLOSED() {
  DRW_WINDOW = 0;
  DRW_DC = nullptr;
}

void DRW_SET_TITLE(std::string_view text) {
  std::string t(text);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (DRW_WINDOW != 0 && DRW_WINDOW_HOOKS.set_title) DRW_WINDOW_HOOKS.set_title(t);
}

void DRW_REPAINT_ALL() {
  if (DRW_WINDOW != 0) invalidate();
}

void DRW_SIZE(int w, int h) {
  DRW_CLIENT_W = w;
  DRW_CLIENT_H = h;
  view_rect();
  scrollbars();
}

// In scroll units, not pixels: at unit 60 with a client width of 1000 this is 248 - 16 = 232. A
// window larger than the document gives 0.
int DRW_SCROLL_MAX_X() { return std::max(0, DRW_DOC_SIZE / DRW_SCROLL_UNIT - DRW_CLIENT_W / DRW_SCROLL_UNIT); }
int DRW_SCROLL_MAX_Y() { return std::max(0, DRW_DOC_SIZE / DRW_SCROLL_UNIT - DRW_CLIENT_H / DRW_SCROLL_UNIT); }

// Positions are in scroll units; out-of-range ones are clamped, and the origin always lands on a
// multiple of the unit.
void DRW_SCROLL_TO(int hpos, int vpos) {
  hpos = std::clamp(hpos, 0, DRW_SCROLL_MAX_X());
  vpos = std::clamp(vpos, 0, DRW_SCROLL_MAX_Y());
  DRW_SCROLL_X = hpos * DRW_SCROLL_UNIT;
  DRW_SCROLL_Y = vpos * DRW_SCROLL_UNIT;
  view_rect();
  scrollbars();
  invalidate();
}

void DRW_LBUTTON_DOWN(int x, int y, int flags) {
  if (!DRW_EDIT_MODE) {
    // Saves the view before a band or drag is drawn over it, for restore_under to bring back at
    // the following moves. A placement in progress is left alone.
    if (DRW_EDIT_STATE != 2) save_under();
    g_pan_x = x;
    g_pan_y = y;
    return;
  }
  if (DRW_EDIT_STATE != 2) save_under();
  if (flags & mk::CONTROL) {
    click(x, y, 2, false);
  } else {
    click(x, y, 0, true);
  }
}

void DRW_MOUSE_MOVE(int x, int y, int flags) {
  if (dialog_open()) return;
  if (!DRW_EDIT_MODE) {
    // Compared for equality, so a move with Control or Shift also held does not pan.
    if (flags == mk::LBUTTON) {
      // Pan by whole pixels; not clamped at the far end.
      DRW_SCROLL_X = DRW_SCROLL_X - x + g_pan_x;
      // The document follows the mouse: an origin of 600 with the mouse going from 300 to 290
      // becomes 610.
      DRW_SCROLL_Y = DRW_SCROLL_Y - y + g_pan_y;
      if (DRW_SCROLL_X < 1) DRW_SCROLL_X = 0;
      if (DRW_SCROLL_Y < 1) DRW_SCROLL_Y = 0;
      view_rect();
      scrollbars();
      invalidate();
      g_pan_x = x;
      g_pan_y = y;
    } else if (flags == mk::RBUTTON) {
      // Wipes the band of the previous move before the new one is drawn.
      restore_under();
      DRW_BAND_RECT[2] = x + 4 + DRW_SCROLL_X;
      DRW_BAND_RECT[3] = y + 4 + DRW_SCROLL_Y;
      DRW_BAND_DRAW(DRW_BAND_RECT);
    }
    return;
  }
  const int dx = x + DRW_SCROLL_X, dy = y + DRW_SCROLL_Y;
  DRW_DRAG_DX = dx - DRW_DRAG_X0;
  DRW_DRAG_DY = dy - DRW_DRAG_Y0;
  if ((DRW_EDIT_STATE == 0 || DRW_EDIT_STATE == 1) && flags == mk::LBUTTON) {
    restore_under();
    if (DRW_SELECT_COUNT == 0) {
      DRW_BAND_RECT[2] = dx;
      DRW_BAND_RECT[3] = dy;
      DRW_BAND_DRAW(DRW_BAND_RECT);
    } else {
      // Something is selected, so the move is a drag from here on rather than a band.
      DRW_EDIT_STATE = 1;
    }
    DRW_DRAG_ALL(dx, dy);
    return;
  }
  if (DRW_EDIT_STATE == 2 || DRW_EDIT_STATE == 4) {
    int px = dx, py = dy;
    const int kind = DRW_ACTIVE_KIND;
    // A bus is stretched with the button held down; the other kinds follow the mouse with it
    // released, between clicks.
    if (kind == drwkind::BUS && flags == mk::LBUTTON) {
      DRW_BUS_RUBBER_BAND(px, py);
    } else if (flags != mk::LBUTTON) {
      if (kind == drwkind::LINE) DRW_TLINE_RUBBER_BAND(px, py);
      if (kind == drwkind::TRANSFORMER || kind == drwkind::SERIES_CAP) DRW_BIPOLE_RUBBER_BAND(px, py);
      if (kind == drwkind::DCLINK) DRW_DCLINK_RUBBER_BAND(px, py);
    }
  }
}

void DRW_LBUTTON_UP(int x, int y, int) {
  if (dialog_open()) return;
  if (!DRW_EDIT_MODE) return;
  finish_action(x, y);
}

void DRW_DOUBLE_CLICK(int x, int y) { click(x, y, 1, true); }

void DRW_RBUTTON_DOWN(int x, int y) {
  if (!DRW_EDIT_MODE) {
    // The band starts empty, with the same 4-pixel shift that the moves add, so its size is just
    // the mouse travel.
    DRW_BAND_RECT = {x + 4 + DRW_SCROLL_X, y + 4 + DRW_SCROLL_Y, x + 4 + DRW_SCROLL_X, y + 4 + DRW_SCROLL_Y};
    save_under();
    return;
  }
  g_right_x = x;
  g_right_y = y;
  click(x, y, 0, true);
}

void DRW_RBUTTON_UP(int, int) {
  if (DRW_EDIT_MODE) {
    if (DRW_WINDOW_HOOKS.popup_menu) DRW_WINDOW_HOOKS.popup_menu();
    return;
  }
  const int w = std::abs(DRW_BAND_RECT[2] - DRW_BAND_RECT[0]);
  const int h = std::abs(DRW_BAND_RECT[3] - DRW_BAND_RECT[1]);
  // A right click without a real drag has no area to zoom into; this also keeps the divisions
  // below away from zero.
  if (w <= 1 || h <= 1) return;
  DRW_SCROLL_X = DRW_BAND_RECT[0];
  DRW_SCROLL_Y = DRW_BAND_RECT[1];
  // The smaller ratio wins so the band fits both ways, and neither goes below 1, so this cannot
  // zoom out. A 400 by 400 band in a 1200 by 800 client gives 3 and 2, hence 2, and level 2
  // becomes 4.
  const double f = std::min(std::max(static_cast<double>(DRW_CLIENT_W) / w, 1.0),
                            std::max(static_cast<double>(DRW_CLIENT_H) / h, 1.0));
  // The old level must be stored before DRW_RESCALE_ALL, which scales the records by the ratio of
  // the two.
  DRW_ZOOM_PREV = DRW_ZOOM;
  DRW_ZOOM = std::min(static_cast<int>(DRW_ZOOM * f), 6);
  DRW_RESCALE_ALL();
  zoom_apply(DRW_ZOOM_PREV, DRW_ZOOM);
  repaint_view();
}

void DRW_NUDGE(int dx, int dy) {
  if (!DRW_EDIT_MODE) return;
  // With the drag start at the scroll origin, finish_action computes exactly dx * z and dy * z as
  // the offset: one key press at level 4 asks for 4 pixels.
  DRW_DRAG_X0 = DRW_SCROLL_X;
  DRW_DRAG_Y0 = DRW_SCROLL_Y;
  const int z = DRW_ZOOM;
  DRW_EDIT_STATE = 4;
  finish_action(dx * z, dy * z);
}

bool DRW_CMD_REFUSED() { return refused(); }

bool DRW_CMD_TOGGLE_MODE() {
  if (refused()) return false;
  if (DRW_EDIT_MODE) {
    DRW_UNSELECT_ALL();
    DRW_SELECT_COUNT = 0;
    DRW_EDIT_MODE = false;
  } else {
    DRW_EDIT_MODE = true;
  }
  return true;
}

bool DRW_CMD_PLACE(int kind) {
  if (refused()) return false;
  // A placement already under way is kept; true only says that no dialog refused the command.
  if (DRW_EDIT_STATE == 2) return true;
  if (kind != drwkind::TEXTBOX) DRW_PLACE_ELEMENT = 0;
  DRW_ACTIVE_KIND = kind;
  DRW_EDIT_STATE = 2;
  return true;
}

// Does not go through refused(), since the request comes from a data dialog, which would then
// block its own button.
void DRW_REQUEST_PLACE(int kind, int element) {
  if (DRW_EDIT_STATE == 2) return;
  DRW_ACTIVE_KIND = kind;
  DRW_EDIT_STATE = 2;
  DRW_PLACE_ELEMENT = element;
}

bool DRW_CMD_DELETE() {
  if (refused()) return false;
  if (DRW_DELETE_SELECTED_ALL()) {
    FILE_KIND_MARK_EDITED("DRW");
    invalidate();
  }
  return true;
}

bool DRW_CMD_ZOOM_IN() {
  if (refused()) return false;
  // Kept before the step changes DRW_ZOOM, because zoom_apply needs both levels to carry the
  // origin over.
  const int old = DRW_ZOOM;
  DRW_ZOOM_IN_STEP();
  zoom_apply(old, DRW_ZOOM);
  return true;
}

bool DRW_CMD_ZOOM_OUT() {
  if (refused()) return false;
  const int old = DRW_ZOOM;
  DRW_ZOOM_OUT_STEP();
  zoom_apply(old, DRW_ZOOM);
  return true;
}

bool DRW_CMD_SELECT_ALL() {
  if (refused()) return false;
  // View mode does nothing, yet returns true: false is reserved for a refusal by an open dialog.
  if (!DRW_EDIT_MODE) return true;
  DRW_SELECT_ALL();
  invalidate();
  return true;
}

bool DRW_CMD_CLEAR_ALL() {
  if (refused()) return false;
  if (!DRW_EDIT_MODE) return true;
  if (DRW_DELETE_IN_RECT()) {
    FILE_KIND_MARK_EDITED("DRW");
    invalidate();
  }
  return true;
}

bool DRW_CMD_ADD_NODE() {
  if (refused()) return false;
  // The point of the right click that opened the menu; the same click set DRW_ACTIVE_KIND through
  // its hit test, which decides below which kind gets the node.
  const int x = g_right_x + DRW_SCROLL_X, y = g_right_y + DRW_SCROLL_Y;
  if (DRW_EDIT_STATE != 0) return true;
  if (DRW_ACTIVE_KIND == drwkind::LINE) DRW_TLINE_ADD_NODE(1, x, y);
  if (DRW_ACTIVE_KIND == drwkind::DCLINK) DRW_DCLINK_ADD_NODE(1, x, y);
  if (DRW_ACTIVE_KIND == drwkind::LINE || DRW_ACTIVE_KIND == drwkind::DCLINK) FILE_KIND_MARK_EDITED("DRW");
  invalidate();
  return true;
}

void DRW_PAINT(DrwCanvas* canvas, const DrwRect& u) {
  // The canvas is in place only for the length of this call; the former one is put back so that no
  // pointer to this canvas stays behind.
  DrwCanvas* kept = DRW_DC;
  DRW_DC = canvas;
  const DrwRect r{std::max(0, u[0] + DRW_SCROLL_X), std::max(0, u[1] + DRW_SCROLL_Y),
                  std::min(DRW_DOC_SIZE - DRW_SCROLL_UNIT, u[2] + DRW_SCROLL_X),
                  std::min(DRW_DOC_SIZE - DRW_SCROLL_UNIT, u[3] + DRW_SCROLL_Y)};
  DRW_PAINT_RECT(r);
  view_rect();
  DRW_DC = kept;
}

}  // namespace kelvora
