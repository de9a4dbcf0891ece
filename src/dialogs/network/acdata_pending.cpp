// Pages of the AC Data dialog whose editing is not built yet: each says so
// and stores nothing.

#include "dialogs/network/acdata_internal.h"

namespace kelvora::acdata {

namespace {

ui::DialogTemplate pending(int resource, const char* caption) {
  ui::DialogTemplate t;
  t.resource = resource;
  t.caption = caption;
  t.controls.push_back(
      ui::DLG_CONTROL(1999, ui::ControlKind::STATIC_TEXT, "This page is not available in this build.", 0, 0));
  return t;
}

}  // namespace

ui::DialogTemplate GEN_PAGE_TEMPLATE() { return pending(acdata_res::GEN, "Gen"); }
ui::DialogTemplate LOAD_PAGE_TEMPLATE() { return pending(acdata_res::LOAD, "Load"); }
ui::DialogTemplate SHUNT_PAGE_TEMPLATE() { return pending(acdata_res::SHUNT, "Shunt"); }
ui::DialogTemplate AREA_PAGE_TEMPLATE() { return pending(acdata_res::AREA, "Area"); }
ui::DialogTemplate SUBSTATION_PAGE_TEMPLATE() { return pending(acdata_res::SUBSTATION, "Substation"); }
void GEN_PAGE_REGISTER(ui::Dialog&, int&) {}
void LOAD_PAGE_REGISTER(ui::Dialog&, int&) {}
void SHUNT_PAGE_REGISTER(ui::Dialog&, int&) {}
void AREA_PAGES_REGISTER(ui::Dialog&, ui::Dialog&, int&) {}
void GEN_PAGE_FILL(int, const FText<2>&) {}
void LOAD_PAGE_FILL(int, const FText<2>&) {}
void SHUNT_PAGE_FILL(int) {}
void AREA_PAGE_FILL(int) {}

}  // namespace kelvora::acdata
