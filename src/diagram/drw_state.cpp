// Symbol tables and the shared drawing state.

#include "diagram/drw_state.h"

#include "core/messages.h"

namespace kelvora {

// Holds the symbol tables, view settings and edit state that the diagram modules share, and routes
// dialog requests through DRW_HOOKS. DRW_TABLES_INIT must run before symbols are added, as the
// tables start without storage. Dialog requests travel by reference, so a hook's changes reach the
// caller.
Table<BUSD_REC> BUSD;
Table<GEND_REC> GEND;
Table<BIPOLE_REC> TRAFOD;
Table<BIPOLE_REC> SCAPD;
Table<TLINE_REC> TLINED;
Table<DCLINK_REC> DCLINKD;
Table<SHUNTDEV_REC> VSHUNTD;
Table<SHUNTDEV_REC> FSHUNTD;
Table<SHUNTDEV_REC> LOADD;
Table<DRAW_TEXT_BOX> TXBOXD;
std::array<std::string, DRW_TABLE_CAPACITY + 1> TTTEXT;

int DRW_ZOOM = 4;
int DRW_ZOOM_PREV = 4;
std::array<std::int32_t, 58> COLOR{};
DrwCanvas* DRW_DC = nullptr;
int DRW_SCROLL_X = 0, DRW_SCROLL_Y = 0;
std::array<int, 4> DRW_VIEW_RECT{};
int DRW_ACTIVE_KIND = 0;
int DRW_EDIT_STATE = 0;
int DRW_PLACE_ELEMENT = 0;
int DRW_SELECT_COUNT = 0;
int DRW_DRAG_X0 = 0, DRW_DRAG_Y0 = 0, DRW_DRAG_DX = 0, DRW_DRAG_DY = 0;
std::array<int, 4> DRW_BAND_RECT{};
bool DRW_FINISH_BUSY = false;
int DRW_WINDOW = 0;
DrwHooks DRW_HOOKS;

namespace {

template <class T>
void init_table(Table<T>& t) {
  // A table that already has storage is left alone, so repeating the initialisation keeps its
  // symbols.
  if (!t.allocated()) {
    t.allocate(DRW_TABLE_CAPACITY);
    t.set_count(0);
  }
}

}  // namespace

void DRW_TABLES_INIT() {
  init_table(BUSD);
  init_table(GEND);
  init_table(TRAFOD);
  init_table(SCAPD);
  init_table(TLINED);
  init_table(DCLINKD);
  init_table(VSHUNTD);
  init_table(FSHUNTD);
  init_table(LOADD);
  init_table(TXBOXD);
}

void ACDATA_DIALOG_OPEN(ACDATA_REQUEST& r) {
  // With no hook installed the request stays unchanged and a message is written; the caller gets
  // no failure result.
  if (DRW_HOOKS.acdata_open) {
    DRW_HOOKS.acdata_open(r);
    return;
  }
  MSG_LINE("Error(Draw): Unable to open AC Data Window.");
}

void DCLINK_DIALOG_OPEN(ACDATA_REQUEST& r) {
  if (DRW_HOOKS.dclink_open) {
    DRW_HOOKS.dclink_open(r);
    return;
  }
  MSG_LINE("Error(DCLink): Unable to open HVDC Data Window.");
}

}  // namespace kelvora
