#pragma once
// The AC Data dialog: the buses, generating units, load units, shunt
// devices, branches, areas and substations of the case in memory, edited
// element by element on seven pages beside a bus identification panel.
// Every page stores through the table's staged record and its store or add
// routine, then rebuilds the network, as a file read or a script does.

#include <functional>
#include <string_view>

#include "dialogs/network/data_request.h"
#include "network/generator/gen.h"
#include "platform/ui/dialog.h"

namespace kelvora {

// Resource numbers of the frame and its pages.
namespace acdata_res {
inline constexpr int FRAME = 112;
inline constexpr int BUS = 113;
inline constexpr int GEN = 114;
inline constexpr int LOAD = 115;
inline constexpr int SHUNT = 116;
inline constexpr int BRANCH = 117;
inline constexpr int AREA = 107;
inline constexpr int SUBSTATION = 187;
}  // namespace acdata_res

// Opens the dialog for the request, runs it modally and copies the request
// back when it has closed (a page may have written the element it created).
void ACDATA_DIALOG_OPEN(DATA_DIALOG_REQUEST& request);

// Opens the dialog on the element a report-table row names (the text of its
// edit notification: "BU bus", "GE bus", "GU bus id", "LO bus", "LU bus id",
// "SH bus", "C from to circuit"); false for an element it does not edit.
bool ACDATA_OPEN_FOR_ELEMENT(std::string_view text);

// The frame or one of its pages by resource number, while the dialog is open
// (tests drive the pages through it from the frame's headless script).
ui::Dialog& ACDATA_DIALOG(int resource);

// Symbols the pages ask the one-line diagram editor to place.
enum class DrawSymbol { BUS, TRANSFORMER, SERIES_CAPACITOR, LINE, GENERATOR, LOAD, SHUNT };
// The diagram editor's handler of a Draw button: the symbol and the element
// (bus, other bus, id). Without one, Draw says that drawing is not available.
using AcdataDrawHandler = std::function<void(DrawSymbol symbol, const DATA_DIALOG_REQUEST& element)>;
void ACDATA_SET_DRAW_HANDLER(AcdataDrawHandler handler);

// The dialog's own copy of the generating-unit table, record for record with
// GENUNIT's indexes and as large as its capacity; the Gen page edits it.
extern GenUnitTable GENUNIT2;

}  // namespace kelvora
