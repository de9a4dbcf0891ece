#pragma once
// Bus lists for dialogs: one item per bus in a combo or list control; the
// item begins with the bus's 9-character label, which DLG_READ_BUSNUM reads back.

#include <string>

#include "platform/ui/dialog.h"

namespace kelvora {

// (A9,1X,A12,2X,A3): label, name and the marks "L" (load units), "G"
// (generating units), "S" (a shunt device), blank where they do not apply.
std::string BUS_LIST_ITEM_TEXT(int bus);
// Every bus, in internal order.
void DLG_FILL_BUS_LIST(ui::Dialog& dlg, int control);
// The buses with generating units / with a shunt device, in internal order, label and name.
void DLG_FILL_GEN_BUSES(ui::Dialog& dlg, int control);
void DLG_FILL_SHUNT_BUSES(ui::Dialog& dlg, int control);

}  // namespace kelvora
