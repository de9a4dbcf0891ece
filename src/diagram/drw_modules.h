#pragma once
// The element modules of the one-line diagram and the operation set that
// the window and the drawing file broadcast over them in fixed orders.

#include <string_view>

#include "diagram/drw_prims.h"
#include "diagram/drw_state.h"

namespace kelvora {

// Removes the selected records of a symbol table, keeping the others in their
// order; true when any went.
template <class Rec>
bool DRW_TABLE_DELETE_SELECTED(Table<Rec>& t) {
  bool removed = false;
  int i = 1;
  while (i <= t.count()) {
    if (t[i].SELECTED == 0) {
      ++i;
      continue;
    }
    for (int k = i; k < t.count(); ++k) t[k] = t[k + 1];
    t.set_count(t.count() - 1);
    removed = true;
  }
  return removed;
}

// Marks every record of a symbol table whose extent lies inside the rectangle
// as selected, counting them.
template <class Rec, class Extent>
void DRW_TABLE_SELECT_IN_RECT(Table<Rec>& t, const DrwRect& rect, int& count, Extent extent) {
  for (Rec& r : t) {
    if (!GDI_RECT_INSIDE(rect, extent(r))) continue;
    r.SELECTED = 1;
    ++count;
  }
}

// ---- bus bars
void DRW_BUS_RESCALE();
void DRW_BUS_REDRAW_IN_RECT(const DrwRect& r);
void DRW_BUS_UNSELECT_ALL();
bool DRW_BUS_SELECT_AT_POINT(int x, int y, bool clear);
void DRW_BUS_SELECT_IN_RECT(const DrwRect& r, int& count);
bool DRW_BUS_DELETE_SELECTED();
void DRW_BUS_DRAG(int x, int y, int count);
void DRW_BUS_FINISH_MOVE(int& x, int& y);
void DRW_BUS_BEGIN_NEW(int& x, int& y);
void DRW_BUS_RUBBER_BAND(int& x, int& y);
bool DRW_BUS_FINISH_NEW(int& x, int& y, int element);
void DRW_BUS_EDIT();
EXTNUM DRW_BUS_FIND_AT_POINT(int x, int y, int& fx, int& fy);
void DRW_BUS_CORNERS(BUSD_REC& b);

// ---- generators
void DRW_GEN_RESCALE();
void DRW_GEN_REDRAW_IN_RECT(const DrwRect& r);
void DRW_GEN_UNSELECT_ALL();
bool DRW_GEN_HIT_TEST(int x, int y, bool clear);
void DRW_GEN_SELECT_IN_RECT(const DrwRect& r, int& count);
bool DRW_GEN_DELETE_SELECTED();
void DRW_GEN_DRAG(int x, int y, int count);
void DRW_GEN_FINISH_MOVE(int& x, int& y, int count);
void DRW_GEN_FINISH_NEW(int& x, int& y, int element);
void DRW_GEN_EDIT();
void DRW_GEN_CONNECT(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2);

// ---- transformers (kind 1) and series capacitors (kind 5)
Table<BIPOLE_REC>* DRW_BIPOLE_BIND(int kind);
void DRW_BIPOLE_RESCALE();
void DRW_BIPOLE_REDRAW_IN_RECT(int kind, const DrwRect& r);
void DRW_BIPOLE_UNSELECT_ALL(int kind);
int DRW_BIPOLE_HIT_TEST(int kind, int x, int y, bool clear);
void DRW_BIPOLE_SELECT_IN_RECT(int kind, const DrwRect& r, int& count);
bool DRW_BIPOLE_DELETE_SELECTED(int kind);
void DRW_BIPOLE_DRAG(int kind, int x, int y, int count);
void DRW_BIPOLE_FINISH_MOVE(int kind, int& x, int& y, int count);
void DRW_BIPOLE_RUBBER_BAND(int& x, int& y);
bool DRW_BIPOLE_FINISH_NEW(int kind, int& x, int& y, int element);
void DRW_BIPOLE_EDIT();
void DRW_BIPOLE_CONNECT(int kind, const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2,
                        int ny2);
void DRW_BIPOLE_DRAW(int kind, int slot, int style, DrwRect& body, int& x1, int& y1, int& x2, int& y2);
DrwRect DRW_BIPOLE_EXTENT(const BIPOLE_REC& b);

// ---- transmission lines and DC links (polylines of 2 to 6 points)
void DRW_TLINE_RESCALE();
void DRW_TLINE_REDRAW_IN_RECT(const DrwRect& r);
void DRW_TLINE_UNSELECT_ALL();
int DRW_TLINE_HIT_TEST(int x, int y, bool clear);
void DRW_TLINE_SELECT_IN_RECT(const DrwRect& r, int& count);
bool DRW_TLINE_DELETE_SELECTED();
void DRW_TLINE_DRAG(int x, int y, int count);
void DRW_TLINE_FINISH_MOVE(int& x, int& y, int count);
void DRW_TLINE_RUBBER_BAND(int& x, int& y);
bool DRW_TLINE_FINISH_NEW(int& x, int& y, int element);
void DRW_TLINE_ADD_NODE(int mode, int x, int y);
void DRW_TLINE_EDIT();
void DRW_TLINE_CONNECT(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2);

void DRW_DCLINK_RESCALE();
void DRW_DCLINK_REDRAW_IN_RECT(const DrwRect& r);
void DRW_DCLINK_UNSELECT_ALL();
int DRW_DCLINK_HIT_TEST(int x, int y, bool clear);
void DRW_DCLINK_SELECT_IN_RECT(const DrwRect& r, int& count);
bool DRW_DCLINK_DELETE_SELECTED();
void DRW_DCLINK_DRAG(int x, int y, int count);
void DRW_DCLINK_FINISH_MOVE(int& x, int& y, int count);
void DRW_DCLINK_RUBBER_BAND(int& x, int& y);
bool DRW_DCLINK_FINISH_NEW(int& x, int& y, DrwRect& rect, int element);
void DRW_DCLINK_ADD_NODE(int mode, int x, int y);
void DRW_DCLINK_EDIT();
void DRW_DCLINK_CONNECT(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2);
void DRW_DCLINK_DRAW_CONVERTER(int colour, int style, int ax, int ay, int bx, int by);

// ---- variable shunts (6), fixed shunts (8) and loads (9)
Table<SHUNTDEV_REC>* DRW_SHUNTDEV_BIND(int kind);
void DRW_SHUNTDEV_RESCALE();
void DRW_SHUNTDEV_REDRAW_IN_RECT(int kind, const DrwRect& r);
void DRW_SHUNTDEV_UNSELECT_ALL(int kind);
int DRW_SHUNTDEV_HIT_TEST(int kind, int x, int y, bool clear);
void DRW_SHUNTDEV_SELECT_IN_RECT(int kind, const DrwRect& r, int& count);
bool DRW_SHUNTDEV_DELETE_SELECTED(int kind);
void DRW_SHUNTDEV_DRAG(int kind, int x, int y, int count);
void DRW_SHUNTDEV_FINISH_MOVE(int kind, int& x, int& y, int count);
int DRW_SHUNTDEV_FINISH_NEW(int kind, int& x, int& y, int element);
void DRW_SHUNTDEV_EDIT(int kind);
void DRW_SHUNTDEV_CONNECT(int kind, const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2,
                          int ny2);
DrwRect DRW_SHUNTDEV_BOUNDS(const SHUNTDEV_REC& s);

// ---- text boxes
void DRW_TEXTBOX_ADD_FOR_ELEMENT(int x, int y, bool ask, int kind, int quantity, const EXTNUM& n1, const EXTNUM& n2,
                                 std::string_view ident);
void DRW_TEXTBOX_BIND(int kind, int quantity, const EXTNUM& n1, const EXTNUM& n2, std::string_view ident, int i);
void DRW_TEXTBOX_DRAW(int colour, int x, int y, int& fx, int& fy, int i, bool handles);
void DRW_TEXTBOX_LABEL(int i);
// The value text of a box, formatted from the case as it stands.
std::string DRW_TEXTBOX_VALUE(int kind, int quantity, const EXTNUM& n1, const EXTNUM& n2, std::string_view ident);
void DRW_TEXTBOX_TOOLTIPS_REMOVE();
void DRW_TEXTBOX_REFRESH_ALL();
void DRW_TEXTBOX_RESCALE();
void DRW_TEXTBOX_REDRAW_IN_RECT(const DrwRect& r);
bool DRW_TEXTBOX_HIT_TEST(int x, int y, bool clear);
void DRW_TEXTBOX_SELECT_IN_RECT(const DrwRect& r, int& count);
void DRW_TEXTBOX_UNSELECT_ALL();
bool DRW_TEXTBOX_DELETE_SELECTED();
void DRW_TEXTBOX_DRAG();
void DRW_TEXTBOX_FINISH_MOVE();

// ---- broadcasts
void DRW_UNSELECT_ALL();
void DRW_RESCALE_ALL();
void DRW_REDRAW_ALL_IN_RECT(const DrwRect& r);
void DRW_PAINT_RECT(const DrwRect& r);
int DRW_HIT_TEST_ALL(int x, int y, bool clear);  // the kind hit, 0 none
void DRW_SELECT_IN_RECT_ALL(const DrwRect& r);
void DRW_SELECT_ALL();
void DRW_DRAG_ALL(int x, int y);
void DRW_FINISH_MOVE_ALL(int x, int y);
bool DRW_DELETE_SELECTED_ALL();
bool DRW_DELETE_IN_RECT();
// Empties every symbol table, wherever its symbols lie (a new case): the
// selection rectangle of DRW_DELETE_IN_RECT misses symbols on the edge of
// the document or beyond 10000.
void DRW_CLEAR_ALL_TABLES();
void DRW_CONNECT_ALL(const EXTNUM& bus, int ox1, int oy1, int ox2, int oy2, int nx1, int ny1, int nx2, int ny2);
// Mouse-up dispatch while placing; true when the placing ended.
bool DRW_PLACE_DISPATCH(int& x, int& y);
void DRW_EDIT_DISPATCH(int kind);
void DRW_ZOOM_IN_STEP();
void DRW_ZOOM_OUT_STEP();

}  // namespace kelvora
