// Links between the diagram and the data dialogs.

#include "shell/drawing_links.h"

#include "diagram/drw_state.h"
#include "diagram/drw_window.h"
#include "dialogs/network/acdata.h"
#include "dialogs/network/dclink_dlg.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"

namespace kelvora {

void DRAWING_DIALOGS_LINK() {
  // A symbol placed from the menu stores its element through the AC Data
  // dialog, which writes the element it stored back into the request.
  DRW_HOOKS.acdata_open = [](ACDATA_REQUEST& r) {
    DATA_DIALOG_REQUEST d;
    d.bus = r.BUS1;
    d.bus2 = r.BUS2;
    d.origin = r.KIND == 2 ? DLG_ORIGIN_NEW_SYMBOL : DLG_ORIGIN_ELEMENT;
    d.first_page = r.PAGE;
    d.id = FText<2>(ID2_VIEW(r.ID));
    ACDATA_DIALOG_OPEN(d);
    r.BUS1 = d.bus;
    r.BUS2 = d.bus2;
    r.ID = ID2_OF(d.id.view());
  };
  // A DC link drawn from the menu stores its pole through the DC Data
  // dialog; the request comes back as it went (pole "-1") when none is stored.
  DRW_HOOKS.dclink_open = [](ACDATA_REQUEST& r) {
    DclinkRequest d;
    d.rectifier = r.BUS1;
    d.inverter = r.BUS2;
    d.origin = r.KIND == 2 ? DCLINK_ORIGIN_NEW_SYMBOL : DCLINK_ORIGIN_ELEMENT;
    d.pole = FText<2>(ID2_VIEW(r.ID));
    DCLINK_DIALOG_OPEN(d);
    r.BUS1 = d.rectifier;
    r.BUS2 = d.inverter;
    r.ID = ID2_OF(d.pole.view());
  };
  // The dialog's Draw buttons: the next click in the drawing places the
  // symbol of the element shown.
  ACDATA_SET_DRAW_HANDLER([](DrawSymbol symbol, const DATA_DIALOG_REQUEST& e) {
    const int i = BUS_FIND_INDEX(e.bus);
    switch (symbol) {
      case DrawSymbol::BUS:
        if (i != 0) DRW_REQUEST_PLACE(drwkind::BUS, i);
        break;
      case DrawSymbol::GENERATOR:
        if (const int u = GEN_FIND_UNIT(e.bus, e.id); u != 0) DRW_REQUEST_PLACE(drwkind::GENERATOR, u);
        break;
      case DrawSymbol::LOAD:
        if (const int u = LOADUNIT_FIND(e.bus, e.id); u != 0) DRW_REQUEST_PLACE(drwkind::LOAD, u);
        break;
      case DrawSymbol::SHUNT:
        if (const int k = SHUNT_INDEX_AT_BUS(e.bus); k != 0) DRW_REQUEST_PLACE(drwkind::VSHUNT, k);
        break;
      default: {
        const int k = BRANCH_FIND_BY_INDICES(i, BUS_FIND_INDEX(e.bus2), e.id);
        const int kind = symbol == DrawSymbol::TRANSFORMER
                             ? drwkind::TRANSFORMER
                             : (symbol == DrawSymbol::SERIES_CAPACITOR ? drwkind::SERIES_CAP : drwkind::LINE);
        if (k != 0) DRW_REQUEST_PLACE(kind, k);
        break;
      }
    }
  });
}

}  // namespace kelvora
