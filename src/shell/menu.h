#pragma once
// The main menu, the accelerator keys and the tool-bar buttons as data, with
// the enabled and checked state of every item. The engine decides the states
// (after every run, after File > New, after data dialogs); the frame builds
// its menus, keys and buttons from these tables and follows the states.

#include <functional>
#include <string>
#include <vector>

namespace kelvora {

// ---- menu layout ---------------------------------------------------------------
enum class MenuEntryKind { POPUP, END_POPUP, ITEM, SEPARATOR };
struct MenuEntry {
  MenuEntryKind kind;
  int id;             // command identifier of an item; 0 otherwise
  const char* text;   // "&Open...\tCtrl+O": '&' marks the mnemonic, '\t' the key hint
};
// The main menu in order; popups nest up to END_POPUP.
const std::vector<MenuEntry>& MAIN_MENU();
// True when the main menu has an item with this identifier.
bool MENU_HAS_ITEM(int id);
std::string MENU_ITEM_TEXT(int id);   // "" for an identifier the menu does not have
// Replaces an item's text (the recent-file items); false when the menu has no such item.
bool MENU_ITEM_SET_TEXT(int id, const std::string& text);

// Accelerator table: key sequence in portable form ("Ctrl+Alt+B") and identifier.
struct AccelEntry {
  const char* keys;
  int id;
};
const std::vector<AccelEntry>& ACCELERATORS();

// ---- item states ----------------------------------------------------------------
// A request for an identifier the menu does not have changes nothing.
void MENU_ITEM_ENABLE(int id, bool enabled);
bool MENU_ITEM_ENABLED(int id);   // false for an identifier the menu does not have
void MENU_ITEM_CHECK(int id, bool checked);
bool MENU_ITEM_CHECKED(int id);
// Every item enabled and unchecked again (start of the program).
void MENU_STATES_RESET();
// Called on the changing thread with the identifier whose state changed.
int MENU_OBSERVE(std::function<void(int id)> observer);
void MENU_UNOBSERVE(int token);

// ---- groups of items ------------------------------------------------------------
void MENU_STATES_BY_DATA();
void MENU_DATA_ITEMS_ENABLE(bool enabled);
void MENU_DYNAMIC_ITEMS_ENABLE(bool enabled);
void MENU_DRAWING_ITEMS(bool enabled);
// The drawing items and the other items that only a drawing window handles
// (Refresh, Properties, the Scenario items).
void MENU_DRAWING_WINDOW_ITEMS(bool enabled);
void MENU_EDIT_ITEMS(bool enabled);
void MENU_GREY_FOR_RUN();
void MENU_GREY_FOR_TDS();
void MENU_GREY_FOR_CPF();
void MENU_GREY_FOR_PFCTG();
void MENU_GREY_FOR_SENS();

// What the loaded data allows beyond the file kinds (the continuation's
// growth table answers CPF_GROWTH_DEFINED, steady/cpf.h).
bool SENS_DATA_DEFINED();

// ---- tool bar ------------------------------------------------------------------------
struct ToolButton {
  int id;             // 0 for a separator
  int image;          // index of the button's picture; -1 for a separator
  const char* tip;    // tooltip text
  bool check;         // a check button
  bool enabled_at_start;
};
const std::vector<ToolButton>& TOOLBAR_BUTTONS();
// Tooltip text of a command number ("" for numbers without one).
std::string TOOLBAR_TOOLTIP_TEXT(int id);
bool TOOLBAR_BUTTON_ENABLED(int id);
void TOOLBAR_BUTTONS_RESET();       // the states at creation
void TOOLBAR_ENABLE_PF();           // Run Power Flow, Pause, Stop
void TOOLBAR_ENABLE_TDS();          // Run Time Domain Simulation
void TOOLBAR_ENABLE_DRAWING();      // the drawing buttons
// The tool-bar button that starts the same command as menu command id (its
// key included); 0 when none does.
int KEY_TOOL_BUTTON(int id);
int TOOLBAR_OBSERVE(std::function<void(int id)> observer);
void TOOLBAR_UNOBSERVE(int token);

}  // namespace kelvora
