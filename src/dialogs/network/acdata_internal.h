#pragma once
// Inside of the AC Data dialog: the module state shared by the frame and its
// pages, and the small field helpers every page uses.

#include <string>
#include <string_view>

#include "dialogs/network/acdata.h"
#include "platform/rt/rt.h"

namespace kelvora::acdata {

struct Module {
  DATA_DIALOG_REQUEST request;
  bool opened_on_bus = false;  // the enabled state of every page's Draw button
  ui::Dialog frame, bus, gen, load, shunt, branch, area, substation;
};
Module& M();

// Ids of the frame (dialog 112).
namespace frame_id {
inline constexpr int BUS_BOX = 1003;
inline constexpr int TAB = 1004;
inline constexpr int AREA = 1027;
inline constexpr int ZONE = 1033;
inline constexpr int SUBSTATION = 1544;
inline constexpr int NEIGHBOURS = 1144;
inline constexpr int APPLY = 1002;
inline constexpr int DELETE = 1009;
}  // namespace frame_id

// ------------------------------------------------------------ field helpers
// A value under its format, left-adjusted and trimmed ("" for a bad format),
// for a field that Apply reads back: a real too wide for the field is
// written whole.
std::string field_text(std::string_view format, rt::Value value);
std::string field_text(std::string_view format, rt::Value value, std::string_view unit);
// The same for a text that is only shown: asterisks where the value does not fit.
std::string shown_text(std::string_view format, rt::Value value);
std::string shown_text(std::string_view format, rt::Value value, std::string_view unit);
// A text left-adjusted and without trailing blanks, as fields show texts.
std::string trimmed(std::string_view text);
void set_text(ui::Dialog& d, int id, std::string_view text);
std::string get_text(const ui::Dialog& d, int id);
bool checked(const ui::Dialog& d, int id);
void set_check(ui::Dialog& d, int id, bool on);
void enable(ui::Dialog& d, int id, bool on);
// Reads a text with a fixed format into up to three texts; false when the read failed.
bool read_fixed(std::string_view text, std::string_view format, std::string* a, std::size_t la,
                std::string* b = nullptr, std::size_t lb = 0, std::string* c = nullptr, std::size_t lc = 0);
// Shows the status's box; true when the callback must stop.
bool stops(int status);
// Rebuilds the network after a store; true when the callback must stop.
bool rebuild_stops();

// ------------------------------------------------------------ frame services
// The internal index of the bus in the bus box, 0 when none (num gets the number read).
int READ_BUS_ID(EXTNUM& num);
// The same without the number: the bus every page works on.
int PAGE_BUS();
void LIST_BUS_BRANCHES(int bus);
void BUS_SUMMARY_FILL(int bus);
// The full refill of a bus: summary, then every page.
void FULL_REFILL(int bus, int other, const FText<2>& id);
// Asks the diagram editor for a symbol and ends the dialog.
void REQUEST_DRAW(DrawSymbol symbol, const DATA_DIALOG_REQUEST& element);

// ------------------------------------------------------------ pages
// Each page's template and callbacks, and its fill routine.
ui::DialogTemplate BUS_PAGE_TEMPLATE();
void BUS_PAGE_REGISTER(ui::Dialog& page, int& status);
ui::DialogTemplate BRANCH_PAGE_TEMPLATE();
void BRANCH_PAGE_REGISTER(ui::Dialog& page, int& status);
void BRANCH_PAGE_FILL(int bus, int other, const FText<2>& id);

ui::DialogTemplate GEN_PAGE_TEMPLATE();
void GEN_PAGE_REGISTER(ui::Dialog& page, int& status);
void GEN_PAGE_FILL(int bus, const FText<2>& id);
// Sets the voltage of every unit controlling the bus, in GENUNIT and in the page's copy.
void GEN_VSPEC_TO_UNITS(int bus, double vspec);
ui::DialogTemplate LOAD_PAGE_TEMPLATE();
void LOAD_PAGE_REGISTER(ui::Dialog& page, int& status);
void LOAD_PAGE_FILL(int bus, const FText<2>& id);
ui::DialogTemplate SHUNT_PAGE_TEMPLATE();
void SHUNT_PAGE_REGISTER(ui::Dialog& page, int& status);
void SHUNT_PAGE_FILL(int bus);
ui::DialogTemplate AREA_PAGE_TEMPLATE();
ui::DialogTemplate SUBSTATION_PAGE_TEMPLATE();
void AREA_PAGES_REGISTER(ui::Dialog& area, ui::Dialog& substation, int& status);
void AREA_PAGE_FILL(int bus);
// Keeps the Gen page's unit copy equal to GENUNIT (unapplied edits dropped).
void GENUNIT2_REFRESH();

}  // namespace kelvora::acdata
