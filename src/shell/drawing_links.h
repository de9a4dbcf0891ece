#pragma once
// Ties the one-line diagram to the data dialogs: a symbol placed from the
// Drawing menu stores its element through the AC Data dialog (a DC link
// through the DC Data dialog), and the AC Data dialog's Draw buttons ask the
// drawing to place the symbol of the element shown.

namespace kelvora {

void DRAWING_DIALOGS_LINK();

}  // namespace kelvora
