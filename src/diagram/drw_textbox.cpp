// Text boxes: one quantity of one element, formatted from the case each time
// the box is drawn, with a label naming the element as its tooltip.

#include <algorithm>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "diagram/assoc_text.h"
#include "diagram/drw_modules.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// Keeps the text boxes of the diagram: it adds, draws, selects, moves, rescales and deletes them
// in TXBOXD, with the matching label in the same slot of TTTEXT. A box stores what it shows (kind,
// quantity, keys), and drawing asks for the value again, so a redraw follows the case. Drawing
// also reports the far corner of the text, which callers store as the box's extent for hit tests
// and tooltips. Tooltips are numbered by slot, so a change of slots or position has to be passed
// on to them.
std::string pad22(std::string s) {
  s.resize(22, ' ');
  return s;
}

std::string ident_view(const DRAW_TEXT_BOX& b) { return std::string(b.IDENT.data(), 6); }

// Tooltips want client pixels while the records hold document pixels: with LEFT 1300 and
// DRW_SCROLL_X 1200 the tooltip starts at 100.
DrwRect client_rect(const DRAW_TEXT_BOX& b) {
  return {b.LEFT - DRW_SCROLL_X, b.TOP - DRW_SCROLL_Y, b.RIGHT - DRW_SCROLL_X, b.BOTTOM - DRW_SCROLL_Y};
}

std::string trimmed(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Without a window or a hook this does nothing; DRW_TEXTBOX_REFRESH_ALL adds the tooltips once a
// window has been created.
void tool_add(int i) {
  if (DRW_HOOKS.tooltip_add && DRW_WINDOW != 0) DRW_HOOKS.tooltip_add(i, client_rect(TXBOXD[i]), trimmed(TTTEXT[i]));
}
void tool_remove(int i) {
  if (DRW_HOOKS.tooltip_remove && DRW_WINDOW != 0) DRW_HOOKS.tooltip_remove(i);
}
void tool_move(int i) {
  if (DRW_HOOKS.tooltip_set_rect && DRW_WINDOW != 0) DRW_HOOKS.tooltip_set_rect(i, client_rect(TXBOXD[i]));
}

}  // namespace

std::string DRW_TEXTBOX_VALUE(int kind, int q, const EXTNUM& n1, const EXTNUM& n2, std::string_view ident) {
  // Stands for whatever finds no value below: a bus not found, a quantity outside the handled ones
  // or an unknown kind.
  std::string text = " Invalid";
  const double base = SYSTEM_MVA_BASE;
  // Index 0 means not found and is tested before GEN, LOAD or the shunt is read; the bus, branch
  // and DC link cases pass the keys on instead.
  const int bus = BUS_FIND_INDEX(n1);
  switch (kind) {
    case txkind::BUS:
      BUS_INFO_TEXT(n1, q, text);
      break;
    case txkind::GEN:
      // Held per unit, shown in MW: PG 1.5 on a base of 100 gives 150.0 right-aligned in 12
      // columns, then the unit.
      if (bus != 0 && q == 1) text = rt::FMT("(F12.1,' MW')", {GEN[bus].PG * base});
      if (bus != 0 && q == 2) text = rt::FMT("(F12.1,' MVAR')", {GEN[bus].QG * base});
      break;
    case txkind::LOAD:
      if (bus != 0 && q == 1) text = rt::FMT("(F12.1,' MW')", {LOAD[bus].PCV * base});
      if (bus != 0 && q == 2) text = rt::FMT("(F12.1,' MVAR')", {LOAD[bus].QCV * base});
      break;
    case txkind::SHUNT:
      if (bus != 0 && q == 1 && SHUNT_INDEX_AT_BUS(n1) != 0) {
        text = rt::FMT("(F12.1,' MVAR')", {SHUNT_B_AT_BUS(n1) * base});
      }
      break;
    case txkind::BRANCH: {
      int len = 0;
      BRANCH_FLOW_TEXT(n1, n2, ident.substr(0, std::min<std::size_t>(2, ident.size())), q, text, len);
      break;
    }
    case txkind::DCLINK:
      text = DCPOLE_QUANTITY_TEXT(n1, n2, FText<2>(ident.substr(0, std::min<std::size_t>(2, ident.size()))), q).str();
      break;
    default:
      break;
  }
  // Padded or cut to exactly 22 characters, the size of VALUE; DRW_TEXTBOX_DRAW copies 22 without
  // checking.
  return pad22(text);
}

void DRW_TEXTBOX_BIND(int kind, int quantity, const EXTNUM& n1, const EXTNUM& n2, std::string_view ident, int i) {
  DRAW_TEXT_BOX& b = TXBOXD[i];
  b.KIND = static_cast<std::int16_t>(kind);
  b.QUANTITY = static_cast<std::int16_t>(quantity);
  b.NUM1 = n1;
  b.NUM2 = n2;
  // Blanks first, so a short identifier leaves nothing of an earlier, longer one behind.
  b.IDENT.fill(' ');
  std::copy_n(ident.data(), std::min<std::size_t>(6, ident.size()), b.IDENT.data());
}

// Takes document coordinates and writes the far corner to fx, fy without storing it in the box.
// Callers set fx, fy beforehand, because at zoom level 1 they come back untouched.
void DRW_TEXTBOX_DRAW(int colour, int x, int y, int& fx, int& fy, int i, bool handles) {
  DRAW_TEXT_BOX& b = TXBOXD[i];
  const std::string v = DRW_TEXTBOX_VALUE(b.KIND, b.QUANTITY, b.NUM1, b.NUM2, ident_view(b));
  std::copy_n(v.data(), 22, b.VALUE.data());
  GDI_TEXT(colour, x, y, fx, fy, v);
  if (b.SELECTED != 0 && DRW_ZOOM > 1 && handles) GDI_SELECT_HANDLES(x, y, fx, fy);
}

void DRW_TEXTBOX_LABEL(int i) {
  const DRAW_TEXT_BOX& b = TXBOXD[i];
  const std::string a = EXTNUM_TO_TEXT(b.NUM1).str(), c = EXTNUM_TO_TEXT(b.NUM2).str();
  const std::string id(b.IDENT.data(), 2);
  std::string t;
  switch (b.KIND) {
    case txkind::BUS: t = "Bus " + a; break;
    case txkind::GEN: t = "Gen at Bus " + a; break;
    case txkind::LOAD: t = "Load at Bus " + a; break;
    case txkind::SHUNT: t = "Shunt at Bus " + a; break;
    case txkind::BRANCH:
      if (b.QUANTITY == 1 || b.QUANTITY == 2) t = "Branch " + a + "-" + c + "#" + id;
      // Quantities 3 and 4 are named from the other end: with keys 5 and 7, quantity 1 reads
      // Branch 5-7 and quantity 3 reads Branch 7-5.
      if (b.QUANTITY == 3 || b.QUANTITY == 4) t = "Branch " + c + "-" + a + "#" + id;
      break;
    case txkind::DCLINK: t = "DCLink " + a + "-" + c + "#" + id; break;
    default: break;
  }
  // Kept at a fixed 60 characters; tool_add strips the trailing blanks again.
  t.resize(60, ' ');
  TTTEXT[i] = t;
}

void DRW_TEXTBOX_ADD_FOR_ELEMENT(int x, int y, bool ask, int kind, int quantity, const EXTNUM& n1, const EXTNUM& n2,
                                 std::string_view ident) {
  if (TXBOXD.full()) {
    MSG_LINE("Error(Draw): The drawing holds 1000 text boxes already");
    return;
  }
  DRW_SNAP_TO_GRID(x, y, x, y);
  const int i = TXBOXD.count() + 1;
  // The count goes up before the dialog opens, because the dialog binds record i in place; a
  // cancel takes it back down.
  TXBOXD.set_count(i);
  // The slot may still hold the data of a deleted box, so it is reset before use.
  TXBOXD[i] = DRAW_TEXT_BOX{};
  TXBOXD[i].COLOUR = 0;
  if (ask) {
    const bool cancelled = DRW_HOOKS.assoc_text_open ? DRW_HOOKS.assoc_text_open(i) : ASSOC_TEXT_DIALOG_OPEN(i);
    if (cancelled) {
      TXBOXD.set_count(i - 1);
      return;
    }
  } else {
    DRW_TEXTBOX_BIND(kind, quantity, n1, n2, ident, i);
  }
  // At level 1 nothing is drawn: the box keeps its corner as its extent.
  int fx = x, fy = y;
  DRW_TEXTBOX_DRAW(TXBOXD[i].COLOUR, x, y, fx, fy, i, true);
  DRAW_TEXT_BOX& b = TXBOXD[i];
  b.LEFT = x;
  b.TOP = y;
  b.RIGHT = fx;
  b.BOTTOM = fy;
  DRW_TEXTBOX_LABEL(i);
  tool_add(i);
}

void DRW_TEXTBOX_TOOLTIPS_REMOVE() {
  for (int i = TXBOXD.count(); i >= 1; --i) tool_remove(i);
}

void DRW_TEXTBOX_REFRESH_ALL() {
  for (int i = 1; i <= TXBOXD.count(); ++i) {
    DRW_TEXTBOX_LABEL(i);
    tool_add(i);
  }
}

void DRW_TEXTBOX_RESCALE() {
  for (int i = 1; i <= TXBOXD.count(); ++i) {
    DRAW_TEXT_BOX& b = TXBOXD[i];
    // Multiplying before dividing keeps the integer ratio: from level 4 to 6, 130 becomes 130 * 6
    // / 4 = 195, whereas 6 / 4 first would give 1. DRW_ZOOM_PREV must still hold the old level
    // here.
    b.LEFT = b.LEFT * DRW_ZOOM / DRW_ZOOM_PREV;
    b.TOP = b.TOP * DRW_ZOOM / DRW_ZOOM_PREV;
    // At level 1 no text is drawn and no far corner comes back. The corner
    // of the level before would be on another scale (after a save, four
    // times the box), and a band round a group would leave its boxes behind:
    // the box stands at its corner, as one added at that level does.
    int fx = b.LEFT, fy = b.TOP;
    DRW_TEXTBOX_DRAW(b.COLOUR, b.LEFT, b.TOP, fx, fy, i, true);
    b.RIGHT = fx;
    b.BOTTOM = fy;
    tool_move(i);
  }
}

void DRW_TEXTBOX_REDRAW_IN_RECT(const DrwRect& r) {
  for (int i = 1; i <= TXBOXD.count(); ++i) {
    DRAW_TEXT_BOX& b = TXBOXD[i];
    if (GDI_RECT_OVERLAP({b.LEFT, b.TOP, b.RIGHT, b.BOTTOM}, r)) {
      // Starts from the stored corner, so a draw that reports none leaves the extent as it was.
      int fx = b.RIGHT, fy = b.BOTTOM;
      DRW_TEXTBOX_DRAW(b.COLOUR, b.LEFT, b.TOP, fx, fy, i, true);
      b.RIGHT = fx;
      b.BOTTOM = fy;
    }
    // Done for boxes outside r as well, since a scroll shifts the client position of every box.
    tool_move(i);
  }
}

bool DRW_TEXTBOX_HIT_TEST(int x, int y, bool clear) {
  // Runs backwards so that of overlapping boxes the one drawn last, on top, is hit first.
  for (int i = TXBOXD.count(); i >= 1; --i) {
    DRAW_TEXT_BOX& b = TXBOXD[i];
    if (!(b.LEFT <= x && x <= b.RIGHT && b.TOP <= y && y <= b.BOTTOM)) continue;
    // Pressing an unselected box drops the old selection; pressing one already selected keeps the
    // group together for a drag.
    if (clear && b.SELECTED == 0) DRW_UNSELECT_ALL();
    TXBOXD[i].SELECTED = 1;
    return true;
  }
  return false;
}

void DRW_TEXTBOX_SELECT_IN_RECT(const DrwRect& r, int& count) {
  for (DRAW_TEXT_BOX& b : TXBOXD) {
    if (!GDI_RECT_INSIDE(r, {b.LEFT, b.TOP, b.RIGHT, b.BOTTOM})) continue;
    b.SELECTED = 1;
    // Adds to the caller's count, which must be zeroed before the first element module is asked.
    ++count;
  }
}

void DRW_TEXTBOX_UNSELECT_ALL() {
  for (DRAW_TEXT_BOX& b : TXBOXD) b.SELECTED = 0;
}

bool DRW_TEXTBOX_DELETE_SELECTED() {
  const int old = TXBOXD.count();
  bool removed = false;
  int i = 1;
  while (i <= TXBOXD.count()) {
    if (TXBOXD[i].SELECTED == 0) {
      ++i;
      continue;
    }
    // Closes the gap and leaves i where it is, because the next box now sits in slot i. With 2 and
    // 3 of four boxes selected, slot 2 is emptied twice and old box 4 ends there with its label.
    for (int k = i; k < TXBOXD.count(); ++k) {
      TXBOXD[k] = TXBOXD[k + 1];
      TTTEXT[k] = TTTEXT[k + 1];
    }
    TXBOXD.set_count(TXBOXD.count() - 1);
    removed = true;
  }
  if (removed) {
    // Slots have shifted, so the tooltips are removed up to the old count and added again up to
    // the new one.
    for (int k = old; k >= 1; --k) tool_remove(k);
    for (int k = 1; k <= TXBOXD.count(); ++k) tool_add(k);
  }
  return removed;
}

void DRW_TEXTBOX_DRAG() {
  for (int i = 1; i <= TXBOXD.count(); ++i) {
    DRAW_TEXT_BOX& b = TXBOXD[i];
    if (b.SELECTED == 0) continue;
    int fx = 0, fy = 0;
    // Only a preview: the record keeps its place until DRW_TEXTBOX_FINISH_MOVE, and the reported
    // corner is dropped.
    DRW_TEXTBOX_DRAW(b.COLOUR, b.LEFT + DRW_DRAG_DX, b.TOP + DRW_DRAG_DY, fx, fy, i, false);
  }
}

void DRW_TEXTBOX_FINISH_MOVE() {
  int sx = 0, sy = 0;
  // The offset is snapped, not each box, so boxes moved together keep their distances.
  DRW_SNAP_TO_GRID(DRW_DRAG_DX, DRW_DRAG_DY, sx, sy);
  for (int i = 1; i <= TXBOXD.count(); ++i) {
    DRAW_TEXT_BOX& b = TXBOXD[i];
    if (b.SELECTED == 0) continue;
    b.LEFT += sx, b.RIGHT += sx, b.TOP += sy, b.BOTTOM += sy;
    tool_move(i);
  }
}

}  // namespace kelvora
