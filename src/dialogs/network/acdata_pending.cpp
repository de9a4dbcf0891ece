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
void GEN_PAGE_REGISTER(ui::Dialog&, int&) {}
void GEN_PAGE_FILL(int, const FText<2>&) {}

}  // namespace kelvora::acdata
