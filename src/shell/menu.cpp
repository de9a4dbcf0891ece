// Menu layout, accelerators, tool-bar buttons and their states.

#include "shell/menu.h"
#include "shell/menu_ids.h"

#include <map>
#include <mutex>

#include "files/file_kinds.h"
#include "steady/cpf.h"
#include "steady/opf.h"
#include "steady/sens.h"
#include "steady/pfctg.h"

namespace kelvora {

namespace {

using K = MenuEntryKind;

// Keeps the menu, key and tool-bar layouts as constant tables, and their changeable states apart
// in maps guarded by one mutex. The maps are seeded from the tables on first use. A setter writes
// under the lock, releases it and then tells the observers, who get only the identifier and have
// to ask for the new state. Menu groups go through the single-item setter one identifier at a
// time, while button groups change under one lock. The menu rows are flat, so nesting rests on
// every POPUP having its own END_POPUP.
const std::vector<MenuEntry> kMenu = {
    {K::POPUP, 0, "&File"},
    {K::ITEM, cmd::FILE_NEW, "&New"},
    {K::ITEM, cmd::FILE_OPEN, "&Open...\tCtrl+O"},
    {K::ITEM, cmd::FILE_SAVE, "&Save...\tCtrl+S"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::FILE_PAGE_SETUP, "P&age Setup..."},
    {K::ITEM, cmd::FILE_PRINT, "&Print...\tCtrl+P"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::FILE_FTP, "&FTP ..."},
    {K::POPUP, 0, "&Recent Files"},
    {K::ITEM, cmd::FILE_RECENT_1, "1 "},
    {K::ITEM, cmd::FILE_RECENT_2, "2 "},
    {K::ITEM, cmd::FILE_RECENT_3, "3 "},
    {K::ITEM, cmd::FILE_RECENT_4, "4 "},
    {K::END_POPUP, 0, ""},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::FILE_EXIT, "&Exit"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Edit"},
    {K::ITEM, cmd::EDIT_COPY, "&Copy\tCtrl+C"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::EDIT_AC_COMPONENTS, "&AC Components ... \tCtrl+A"},
    {K::ITEM, cmd::EDIT_DC_LINK, "&DC Link ... \tCtrl+D"},
    {K::ITEM, cmd::EDIT_CASE_IDENTIFICATION, "Case Identification"},
    {K::ITEM, cmd::EDIT_CPF_DATA, "&Continuation Power Flow ..."},
    {K::ITEM, cmd::EDIT_CONTINGENCY_DATA, "Contingenc&y ..."},
    {K::ITEM, cmd::EDIT_SENSITIVITY_DATA, "&Sensitivity ..."},
    {K::ITEM, cmd::EDIT_BUS_SPLIT, "Bus S&plit ..."},
    {K::ITEM, cmd::EDIT_BUS_MERGE, "Bus &Merge ..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::EDIT_EVENTS, "&Events ..."},
    {K::ITEM, cmd::EDIT_PLOTTINGS, "&Plottings ..."},
    {K::ITEM, cmd::EDIT_CRITERIA, "&Criteria ..."},
    {K::ITEM, cmd::EDIT_SYNCHRONOUS_MACHINE, "&Synchronous Machine..."},
    {K::ITEM, cmd::EDIT_ALL_MODELS, "All Models..."},
    {K::ITEM, cmd::EDIT_CDU, "CD&U..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::EDIT_GROUPS, "&Groups ..."},
    {K::ITEM, cmd::EDIT_REPORT_FILTER, "&Report Filter ..."},
    {K::ITEM, cmd::EDIT_USER_VARIABLES, "User Defined &Variables ..."},
    {K::ITEM, cmd::EDIT_USER_REPORTS, "User Defined &Reports ..."},
    {K::SEPARATOR, 0, ""},
    {K::POPUP, 0, "Dra&wing"},
    {K::ITEM, cmd::DRAW_BUS, "&Bus"},
    {K::ITEM, cmd::DRAW_LINE, "Transmission &Line"},
    {K::ITEM, cmd::DRAW_TRANSFORMER, "&Transformer"},
    {K::ITEM, cmd::DRAW_GENERATOR, "&Generator"},
    {K::ITEM, cmd::DRAW_SERIES_CAPACITOR, "Series &Capacitor"},
    {K::ITEM, cmd::DRAW_LOAD, "&Load"},
    {K::ITEM, cmd::DRAW_DC_LINK, "&DC Link"},
    {K::ITEM, cmd::DRAW_VARIABLE_SHUNT, "&Variable Shunt"},
    {K::ITEM, cmd::DRAW_FIXED_SHUNT, "&Fixed Shunt"},
    {K::ITEM, cmd::DRAW_OUTPUT_LABEL, "&Output Variable Label"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::DRAW_DELETE, "&Delete"},
    {K::ITEM, cmd::DRAW_ZOOM_IN, "Zoom &In\tCtrl+I"},
    {K::ITEM, cmd::DRAW_ZOOM_OUT, "Zoom &Out\tCtrl+U"},
    {K::ITEM, cmd::DRAW_REFRESH, "&Refresh"},
    {K::ITEM, cmd::DRAW_PROPERTIES, "&Properties ..."},
    {K::END_POPUP, 0, ""},
    {K::POPUP, 0, "Sc&enario"},
    {K::ITEM, cmd::SCENARIO_NEW, "&New Scenario"},
    {K::ITEM, cmd::SCENARIO_APPLY, "&Apply Scenario"},
    {K::ITEM, cmd::SCENARIO_DELETE, "&Delete Scenario"},
    {K::END_POPUP, 0, ""},
    {K::POPUP, 0, "Scri&pt"},
    {K::ITEM, cmd::SCRIPT_UNDO, "&Undo"},
    {K::ITEM, cmd::SCRIPT_CLEAR, "C&lear"},
    {K::ITEM, cmd::SCRIPT_CUT, "Cu&t"},
    {K::ITEM, cmd::SCRIPT_COPY, "&Copy"},
    {K::ITEM, cmd::SCRIPT_PASTE, "&Paste"},
    {K::ITEM, cmd::SCRIPT_SELECT_ALL, "Select &All"},
    {K::END_POPUP, 0, ""},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&View"},
    {K::ITEM, cmd::VIEW_DRAWING_EDITOR, "&Drawing Editor"},
    {K::ITEM, cmd::VIEW_SCRIPT_EDITOR, "Script Editor"},
    {K::ITEM, cmd::VIEW_REPORT_TABLES, "Report &Tables... \tCtrl+R"},
    {K::ITEM, cmd::VIEW_DC_LINK_REPORT, "DC Link Report..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::VIEW_SYSTEM_SUMMARY, "&System Summary"},
    {K::ITEM, cmd::VIEW_AREAS_SUMMARY, "&Areas Summary"},
    {K::ITEM, cmd::VIEW_LOADED_FILES, "&Loaded Files"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Run"},
    {K::ITEM, cmd::RUN_NEWTON, "Newton &Power Flow ... \tCtrl+N"},
    {K::ITEM, cmd::RUN_SYNTHETIC_DYNAMIC_PF, "&Synthetic Dynamic Power Flow ..."},
    {K::ITEM, cmd::RUN_CPF, "&Continuation Power Flow ..."},
    {K::ITEM, cmd::RUN_DC_POWER_FLOW, "DC Power Flow"},
    {K::ITEM, cmd::RUN_CONTINGENCY, "Con&tingency Analysis ..."},
    {K::ITEM, cmd::RUN_SENSITIVITY, "S&ensitivity Analysis ..."},
    {K::ITEM, cmd::RUN_OPF, "Optimal Power Flow ..."},
    {K::SEPARATOR, 0, ""},
    {K::POPUP, 0, "&Dynamic"},
    {K::ITEM, cmd::RUN_TDS_SINGLE, "&Single Simulation ... \tCtrl+T"},
    {K::ITEM, cmd::RUN_TDS_CONTINGENCY, "&Contingency Analysis ..."},
    {K::ITEM, cmd::RUN_MULTI_GEN_TEST, "Multiple S. Gen &Test ... \tCtrl+K"},
    {K::ITEM, cmd::RUN_SINGLE_GEN_TEST, "Single S. Gen Test..."},
    {K::END_POPUP, 0, ""},
    {K::ITEM, cmd::RUN_SECURITY_ASSESSMENT, "Security &Assessment"},
    {K::ITEM, cmd::RUN_SCRIPT, "Scri&pt\tCtrl+B"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::RUN_PAUSE, "Pa&use"},
    {K::ITEM, cmd::RUN_STOP, "St&op"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Tools"},
    {K::ITEM, cmd::TOOLS_TEXT_FONT, "Text &Font ..."},
    {K::ITEM, cmd::TOOLS_KNOWLEDGE_BASE, "&Build Knowledge Base ..."},
    {K::ITEM, cmd::TOOLS_BUILD_PF_CONTINGENCY, "Build PF Contingency ..."},
    {K::ITEM, cmd::TOOLS_BUILD_TDS_CONTINGENCY, "Build TDS Contingency ..."},
    {K::ITEM, cmd::TOOLS_TOPOLOGY, "Topology Processing"},
    {K::ITEM, cmd::TOOLS_RESTORE_PF_STATE, "&Restore Initial PF State \tCtrl+Z"},
    {K::ITEM, cmd::TOOLS_COMPARE_CASES, "Compare Cases ..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::TOOLS_OPTIONS, "&Options ..."},
    {K::ITEM, cmd::TOOLS_DRAWING_PLOTS, "&Drawing Plots ..."},
    {K::ITEM, cmd::TOOLS_TDS_PLOTS, "Time Domain &Plots ..."},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Window"},
    {K::ITEM, cmd::WINDOW_CASCADE, "&Cascade"},
    {K::ITEM, cmd::WINDOW_TILE, "&Tile"},
    {K::ITEM, cmd::WINDOW_ARRANGE_ICONS, "Arrange &Icons"},
    {K::ITEM, cmd::WINDOW_CLOSE_ALL, "C&lose All"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Help"},
    {K::ITEM, cmd::HELP_CONTENTS, "&Contents\tCtrl+H"},
    {K::ITEM, cmd::HELP_SEARCH, "&Search ..."},
    {K::ITEM, cmd::HELP_INDEX, "&Index..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, cmd::HELP_ABOUT, "&About"},
    {K::END_POPUP, 0, ""},
};

// These rows decide what a key starts; the "\tCtrl+..." part of a menu text is only a hint, so a
// changed key needs both edited. The two can differ in identifier: Ctrl+C gives ACCEL_COPY (4270)
// here, while the menu's Copy item is EDIT_COPY (4038).
const std::vector<AccelEntry> kAccel = {
    {"Ctrl+A", cmd::EDIT_AC_COMPONENTS}, {"Ctrl+B", cmd::RUN_SCRIPT}, {"Ctrl+Alt+B", cmd::DRAW_BUS}, {"Ctrl+C", cmd::ACCEL_COPY}, {"Ctrl+Alt+C", cmd::DRAW_LOAD},
    {"Ctrl+D", cmd::EDIT_DC_LINK}, {"Ctrl+Alt+D", cmd::DRAW_DC_LINK}, {"Ctrl+E", cmd::ACCEL_CTRL_E}, {"Ctrl+Alt+G", cmd::DRAW_GENERATOR}, {"Ctrl+H", cmd::HELP_CONTENTS},
    {"Ctrl+I", cmd::DRAW_ZOOM_IN}, {"Ctrl+K", cmd::RUN_MULTI_GEN_TEST}, {"Ctrl+Alt+L", cmd::DRAW_LINE}, {"Ctrl+N", cmd::RUN_NEWTON}, {"Ctrl+O", cmd::FILE_OPEN},
    {"Ctrl+P", cmd::FILE_PRINT}, {"Ctrl+Alt+P", cmd::DRAW_VARIABLE_SHUNT}, {"Ctrl+R", cmd::VIEW_REPORT_TABLES}, {"Ctrl+Alt+R", cmd::DRAW_FIXED_SHUNT}, {"Ctrl+S", cmd::FILE_SAVE},
    {"Ctrl+Alt+S", cmd::DRAW_SERIES_CAPACITOR}, {"Ctrl+T", cmd::RUN_TDS_SINGLE}, {"Ctrl+Alt+T", cmd::DRAW_TRANSFORMER}, {"Ctrl+U", cmd::DRAW_ZOOM_OUT}, {"Ctrl+V", cmd::ACCEL_PASTE},
    {"Ctrl+Alt+V", cmd::ACCEL_DRAW_TEXT}, {"Ctrl+X", cmd::ACCEL_CUT}, {"Ctrl+Alt+X", cmd::DRAW_OUTPUT_LABEL}, {"Ctrl+Z", cmd::TOOLS_RESTORE_PF_STATE},
};

// Fields are identifier, picture index, tip, check button, enabled at start. The picture index is
// stored and not counted from the row, so a separator (-1) uses up no picture and the indices may
// have gaps, as between 3 and 5. The last field is also what TOOLBAR_BUTTONS_RESET goes back to.
const std::vector<ToolButton> kButtons = {
    {0, -1, "", false, true},
    {cmd::TB_NEW, 0, "New Case", false, true},
    {0, -1, "", false, true},
    {cmd::TB_OPEN, 1, "Open File", false, true},
    {cmd::TB_SAVE, 2, "Save File", false, true},
    {cmd::TB_PRINT, 3, "Print", false, true},
    {0, -1, "", false, true},
    {cmd::TB_COPY, 5, "Copy", false, true},
    {0, -1, "", false, true},
    {cmd::TB_INSERT_GENERATOR, 7, "Insert Generator", false, false},
    {cmd::TB_INSERT_BUS, 8, "Insert Bus", false, false},
    {cmd::TB_INSERT_TRANSFORMER, 9, "Insert Transformer", false, false},
    {cmd::TB_INSERT_SERIES_CAPACITOR, 10, "Insert Series Capacitor", false, false},
    {cmd::TB_INSERT_LINE, 11, "Insert Transmission Line", false, false},
    {cmd::TB_INSERT_DC_LINK, 12, "Insert DC Link", false, false},
    {cmd::TB_INSERT_VARIABLE_SHUNT, 13, "Insert Variable Shunt", false, false},
    {cmd::TB_INSERT_FIXED_SHUNT, 14, "Insert Fixed Shunt", false, false},
    {cmd::TB_INSERT_LOAD, 15, "Insert Load", false, false},
    {cmd::TB_INSERT_OUTPUT_LABEL, 16, "Insert Output Variable Lable", false, false},
    {0, -1, "", false, true},
    {cmd::TB_VIEW_EDIT_MODE, 17, "Toggles View/Edit Mode", true, false},
    {cmd::TB_ZOOM_OUT, 18, "Zoom Out", false, false},
    {cmd::TB_ZOOM_IN, 19, "Zoom In", false, false},
    {0, -1, "", false, true},
    {cmd::TB_RUN_POWER_FLOW, 20, "Run Power Flow", false, false},
    {cmd::TB_RUN_TDS, 21, "Run Time Domain Simulation", false, false},
    {cmd::TB_PAUSE, 22, "Pause", false, false},
    {cmd::TB_STOP, 23, "Stop", false, false},
    {cmd::RUN_STOP, 24, "Refresh Plottings", false, false},
    {0, -1, "", false, true},
    {cmd::TB_HELP, 25, "Help", false, true},
};

// The defaults are the start state: both the seeding and MENU_STATES_RESET assign a fresh
// ItemState, so changing a default here changes both.
struct ItemState {
  bool enabled = true;
  bool checked = false;
};

// Guards all the maps below and the token counter. It is not recursive, so code holding it must
// not call an observer or any function here that locks for itself, such as MENU_HAS_ITEM.
std::mutex g_mutex;
// Its keys are fixed once seeded: nothing adds or erases an item later, so a lookup that misses
// means the menu has no such item.
std::map<int, ItemState> g_items;   // every item of the menu
// Kept apart from g_items because the identifiers overlap: RUN_STOP is both a menu item and the
// Refresh Plottings button, and the two states are independent.
std::map<int, bool> g_buttons;      // every button: enabled
// Holds replacements only; an item without an entry shows its text from kMenu. MENU_STATES_RESET
// leaves these texts in place.
std::map<int, std::string> g_texts; // items whose text was replaced
std::map<int, std::function<void(int)>> g_menu_observers;
std::map<int, std::function<void(int)>> g_button_observers;
// Shared by both observer maps, so a token is never in use in both, and passing one to the wrong
// UNOBSERVE function removes nothing.
int g_next_token = 1;

// The caller must already hold g_mutex. Every function that reads or writes g_items or g_buttons
// calls this first, so no separate start-up call is needed.
void ensure_loaded_locked() {
  // A filled g_items marks both maps as seeded. Without this test each call would put the start
  // states back over the current ones.
  if (!g_items.empty()) return;
  for (const MenuEntry& e : kMenu)
    if (e.kind == K::ITEM) g_items[e.id] = ItemState{};
  // Separators carry identifier 0 and are left out, so 0 never names a button.
  for (const ToolButton& b : kButtons)
    if (b.id != 0) g_buttons[b.id] = b.enabled_at_start;
}

// Copies the observers under the lock and calls them after releasing it, so an observer may query
// or change items, or unregister itself, without deadlock. The price is that an observer removed
// by another thread in between can still be called once from the copy. Calls run in order of
// registration, since the map is sorted by token.
void notify_menu(int id) {
  std::vector<std::function<void(int)>> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [t, f] : g_menu_observers) observers.push_back(f);
  }
  for (auto& f : observers) f(id);
}

// Works as notify_menu does, with the same rule that the caller must not hold g_mutex.
void notify_button(int id) {
  std::vector<std::function<void(int)>> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [t, f] : g_button_observers) observers.push_back(f);
  }
  for (auto& f : observers) f(id);
}

// Each identifier is locked, changed and reported on its own, so an observer called for the first
// one can still see the old state of the rest. Call it without g_mutex held.
void set_items(std::initializer_list<int> ids, bool enabled) {
  for (int id : ids) MENU_ITEM_ENABLE(id, enabled);
}

// Items that need a loaded case. Some of them, such as RUN_CPF and RUN_OPF, need further data too,
// and MENU_STATES_BY_DATA narrows those after switching the whole group on.
constexpr std::initializer_list<int> kDataItems = {cmd::FILE_SAVE,  cmd::FILE_PAGE_SETUP, cmd::FILE_PRINT,  cmd::ACCEL_COPY, cmd::EDIT_AC_COMPONENTS, cmd::EDIT_CASE_IDENTIFICATION, cmd::EDIT_BUS_SPLIT, cmd::EDIT_BUS_MERGE, cmd::EDIT_DC_LINK, cmd::EDIT_CONTINGENCY_DATA,
                                                   cmd::EDIT_SENSITIVITY_DATA, cmd::EDIT_GROUPS, cmd::EDIT_REPORT_FILTER, cmd::EDIT_USER_REPORTS, cmd::EDIT_USER_VARIABLES, cmd::EDIT_CPF_DATA, cmd::VIEW_DRAWING_EDITOR, cmd::VIEW_REPORT_TABLES, cmd::RUN_NEWTON, cmd::RUN_SYNTHETIC_DYNAMIC_PF,
                                                   cmd::RUN_CPF, cmd::RUN_CONTINGENCY, cmd::RUN_DC_POWER_FLOW, cmd::RUN_OPF, cmd::RUN_SENSITIVITY, cmd::RUN_PAUSE, cmd::RUN_STOP, cmd::TOOLS_TOPOLOGY, cmd::TOOLS_TEXT_FONT,  cmd::TOOLS_COMPARE_CASES};
// Every item here is also in kRunItems, so a run greys them all, and MENU_STATES_BY_DATA brings
// them back when "DYN" is loaded.
constexpr std::initializer_list<int> kDynamicItems = {cmd::EDIT_PLOTTINGS, cmd::EDIT_EVENTS, cmd::EDIT_SYNCHRONOUS_MACHINE, cmd::EDIT_ALL_MODELS, cmd::RUN_TDS_SINGLE, cmd::RUN_MULTI_GEN_TEST, cmd::RUN_SINGLE_GEN_TEST, cmd::RUN_TDS_CONTINGENCY};
// Greyed while a run is on. RUN_PAUSE and RUN_STOP are left out on purpose of use: they have to
// stay reachable during the run.
constexpr std::initializer_list<int> kRunItems = {cmd::FILE_SAVE,  cmd::ACCEL_COPY, cmd::EDIT_AC_COMPONENTS, cmd::EDIT_CASE_IDENTIFICATION, cmd::EDIT_BUS_SPLIT, cmd::EDIT_BUS_MERGE, cmd::EDIT_DC_LINK, cmd::EDIT_SYNCHRONOUS_MACHINE, cmd::EDIT_ALL_MODELS,
                                                  cmd::EDIT_PLOTTINGS, cmd::EDIT_EVENTS, cmd::EDIT_CRITERIA, cmd::VIEW_REPORT_TABLES, cmd::RUN_NEWTON, cmd::RUN_SYNTHETIC_DYNAMIC_PF, cmd::RUN_CPF, cmd::RUN_OPF, cmd::RUN_CONTINGENCY,
                                                  cmd::RUN_DC_POWER_FLOW, cmd::RUN_SENSITIVITY, cmd::RUN_SECURITY_ASSESSMENT, cmd::RUN_SINGLE_GEN_TEST, cmd::RUN_MULTI_GEN_TEST, cmd::RUN_TDS_SINGLE, cmd::RUN_TDS_CONTINGENCY, cmd::TOOLS_TOPOLOGY};
// Leaves out DRAW_REFRESH and DRAW_PROPERTIES, which MENU_DRAWING_WINDOW_ITEMS adds together with
// the Scenario items.
constexpr std::initializer_list<int> kDrawingItems = {cmd::DRAW_BUS, cmd::DRAW_LINE, cmd::DRAW_TRANSFORMER, cmd::DRAW_GENERATOR, cmd::DRAW_SERIES_CAPACITOR, cmd::DRAW_LOAD, cmd::DRAW_DC_LINK,
                                                      cmd::DRAW_VARIABLE_SHUNT, cmd::DRAW_FIXED_SHUNT, cmd::DRAW_OUTPUT_LABEL, cmd::DRAW_DELETE, cmd::DRAW_ZOOM_IN, cmd::DRAW_ZOOM_OUT};
// Covers the Script submenu only; EDIT_COPY of the Edit menu is not switched by this group.
constexpr std::initializer_list<int> kEditItems = {cmd::SCRIPT_UNDO, cmd::SCRIPT_CLEAR, cmd::SCRIPT_CUT, cmd::SCRIPT_COPY, cmd::SCRIPT_PASTE, cmd::SCRIPT_SELECT_ALL};

}  // namespace

const std::vector<MenuEntry>& MAIN_MENU() { return kMenu; }

bool MENU_HAS_ITEM(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded_locked();
  return g_items.count(id) != 0;
}

// A replaced text wins over the one in kMenu. The lock covers only the g_texts lookup, because
// kMenu is constant and can be read without it.
std::string MENU_ITEM_TEXT(int id) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_texts.find(id);
    if (it != g_texts.end()) return it->second;
  }
  for (const MenuEntry& e : kMenu)
    if (e.kind == K::ITEM && e.id == id) return e.text;
  return {};
}

bool MENU_ITEM_SET_TEXT(int id, const std::string& text) {
  // This check takes and releases the lock itself, so it has to come before the block below. The
  // gap between the two is harmless, as items are never removed.
  if (!MENU_HAS_ITEM(id)) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_texts[id] = text;
  }
  // Reported even when the new text equals the old one, unlike enabling and checking, which stay
  // silent without a change.
  notify_menu(id);
  return true;
}

const std::vector<AccelEntry>& ACCELERATORS() { return kAccel; }

void MENU_ITEM_ENABLE(int id, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_loaded_locked();
    auto it = g_items.find(id);
    // Returning here keeps observers quiet when nothing changes and drops identifiers outside the
    // menu. ACCEL_COPY, for example, stands in the group lists but not in kMenu, so it ends here.
    if (it == g_items.end() || it->second.enabled == enabled) return;
    it->second.enabled = enabled;
  }
  notify_menu(id);
}

// False means either greyed or not in the menu; MENU_HAS_ITEM tells the two apart.
bool MENU_ITEM_ENABLED(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded_locked();
  auto it = g_items.find(id);
  return it != g_items.end() && it->second.enabled;
}

// Follows the same steps as MENU_ITEM_ENABLE but leaves the enabled flag alone, so a greyed item
// can still be checked.
void MENU_ITEM_CHECK(int id, bool checked) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_loaded_locked();
    auto it = g_items.find(id);
    if (it == g_items.end() || it->second.checked == checked) return;
    it->second.checked = checked;
  }
  notify_menu(id);
}

bool MENU_ITEM_CHECKED(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded_locked();
  auto it = g_items.find(id);
  return it != g_items.end() && it->second.checked;
}

void MENU_STATES_RESET() {
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_loaded_locked();
    for (auto& [id, st] : g_items) {
      // Recorded before the state is overwritten, since afterwards nothing shows which items
      // differed. An item both greyed and checked is reported once.
      if (!st.enabled || st.checked) ids.push_back(id);
      st = ItemState{};
    }
  }
  for (int id : ids) notify_menu(id);
}

// The observer hears of later changes only, not of the present states. It must hold a callable:
// calling an empty std::function throws std::bad_function_call, which would also cut off the
// observers after it.
int MENU_OBSERVE(std::function<void(int)> observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int token = g_next_token++;
  g_menu_observers[token] = std::move(observer);
  return token;
}

// An unknown or already removed token is ignored, because erasing a missing key does nothing.
void MENU_UNOBSERVE(int token) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_menu_observers.erase(token);
}

// ---------------------------------------------------------------- groups

bool SENS_DATA_DEFINED() { return SENS_DATA_LOADED(); }

void MENU_DATA_ITEMS_ENABLE(bool enabled) { set_items(kDataItems, enabled); }
void MENU_DYNAMIC_ITEMS_ENABLE(bool enabled) { set_items(kDynamicItems, enabled); }
void MENU_DRAWING_ITEMS(bool enabled) { set_items(kDrawingItems, enabled); }
void MENU_EDIT_ITEMS(bool enabled) { set_items(kEditItems, enabled); }
void MENU_DRAWING_WINDOW_ITEMS(bool enabled) {
  MENU_DRAWING_ITEMS(enabled);
  set_items({cmd::DRAW_REFRESH, cmd::DRAW_PROPERTIES, cmd::SCENARIO_NEW, cmd::SCENARIO_APPLY, cmd::SCENARIO_DELETE},
            enabled);
}

// Derives the item states from what is loaded now, so it is to be called again after data changes.
// Security Assessment depends on "DSA" alone and is therefore set before the test for "PFD" can
// return.
void MENU_STATES_BY_DATA() {
  MENU_ITEM_ENABLE(cmd::RUN_SECURITY_ASSESSMENT, FILE_KIND_LOADED("DSA"));
  if (!FILE_KIND_LOADED("PFD")) {
    MENU_DATA_ITEMS_ENABLE(false);
    MENU_DYNAMIC_ITEMS_ENABLE(false);
    return;
  }
  // Must come before the four lines after it, because the group includes those run items. With
  // "PFD" loaded but PFCTG_COUNT() at 0, RUN_CONTINGENCY is switched on here and greyed again two
  // lines down; if it was grey before, observers hear of it twice.
  MENU_DATA_ITEMS_ENABLE(true);
  MENU_ITEM_ENABLE(cmd::RUN_CPF, CPF_GROWTH_DEFINED());
  MENU_ITEM_ENABLE(cmd::RUN_CONTINGENCY, PFCTG_COUNT() > 0);
  MENU_ITEM_ENABLE(cmd::RUN_SENSITIVITY, SENS_DATA_DEFINED());
  MENU_ITEM_ENABLE(cmd::RUN_OPF, OPF_DATA_PRESENT());
  MENU_DYNAMIC_ITEMS_ENABLE(FILE_KIND_LOADED("DYN"));
}

void MENU_GREY_FOR_RUN() { set_items(kRunItems, false); }

// EDIT_CDU is the one item here that kRunItems lacks. The other two are already grey when
// MENU_GREY_FOR_RUN reaches them, so they are not reported again.
void MENU_GREY_FOR_TDS() {
  set_items({cmd::EDIT_SYNCHRONOUS_MACHINE, cmd::EDIT_ALL_MODELS, cmd::EDIT_CDU}, false);
  MENU_GREY_FOR_RUN();
}

// Adds the two data items that kRunItems leaves usable. Both are in kDataItems, so
// MENU_DATA_ITEMS_ENABLE(true) brings them back.
void MENU_GREY_FOR_CPF() {
  set_items({cmd::EDIT_CPF_DATA, cmd::EDIT_GROUPS}, false);
  MENU_GREY_FOR_RUN();
}

void MENU_GREY_FOR_PFCTG() {
  MENU_ITEM_ENABLE(cmd::EDIT_CONTINGENCY_DATA, false);
  MENU_GREY_FOR_RUN();
}

void MENU_GREY_FOR_SENS() {
  MENU_ITEM_ENABLE(cmd::EDIT_SENSITIVITY_DATA, false);
  MENU_GREY_FOR_RUN();
}

// ---------------------------------------------------------------- tool bar

const std::vector<ToolButton>& TOOLBAR_BUTTONS() { return kButtons; }

std::string TOOLBAR_TOOLTIP_TEXT(int id) {
  // Cut and Paste have tips but no row in kButtons, so the search below would not find them.
  if (id == cmd::TB_CUT) return "Cut";
  if (id == cmd::TB_PASTE) return "Paste";
  for (const ToolButton& b : kButtons)
    if (b.id == id && id != 0) return b.tip;
  return {};
}

bool TOOLBAR_BUTTON_ENABLED(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded_locked();
  auto it = g_buttons.find(id);
  return it != g_buttons.end() && it->second;
}

void TOOLBAR_BUTTONS_RESET() {
  std::vector<int> changed;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_loaded_locked();
    for (const ToolButton& b : kButtons) {
      if (b.id == 0) continue;
      // Compared before the write so that only real changes are reported. After
      // TOOLBAR_ENABLE_TDS, for example, TB_RUN_TDS goes from true back to false and is reported,
      // while TB_NEW stays true and is not.
      if (g_buttons[b.id] != b.enabled_at_start) changed.push_back(b.id);
      g_buttons[b.id] = b.enabled_at_start;
    }
  }
  for (int id : changed) notify_button(id);
}

namespace {
// Only switches buttons on; TOOLBAR_BUTTONS_RESET is the way back. The whole group changes under
// one lock before any observer runs, so observers see it complete, unlike the menu's set_items.
void enable_buttons(std::initializer_list<int> ids) {
  std::vector<int> changed;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_loaded_locked();
    for (int id : ids) {
      auto it = g_buttons.find(id);
      if (it != g_buttons.end() && !it->second) {
        it->second = true;
        changed.push_back(id);
      }
    }
  }
  for (int id : changed) notify_button(id);
}
}  // namespace

void TOOLBAR_ENABLE_PF() { enable_buttons({cmd::TB_RUN_POWER_FLOW, cmd::TB_PAUSE, cmd::TB_STOP}); }
void TOOLBAR_ENABLE_TDS() { enable_buttons({cmd::TB_RUN_TDS}); }
void TOOLBAR_ENABLE_DRAWING() {
  enable_buttons({cmd::TB_INSERT_GENERATOR, cmd::TB_INSERT_BUS, cmd::TB_INSERT_TRANSFORMER, cmd::TB_INSERT_SERIES_CAPACITOR, cmd::TB_INSERT_LINE, cmd::TB_INSERT_DC_LINK, cmd::TB_INSERT_VARIABLE_SHUNT, cmd::TB_INSERT_FIXED_SHUNT, cmd::TB_INSERT_LOAD, cmd::TB_INSERT_OUTPUT_LABEL, cmd::TB_VIEW_EDIT_MODE, cmd::TB_ZOOM_OUT, cmd::TB_ZOOM_IN});
}

// Leads from a key to its button: Ctrl+T gives RUN_TDS_SINGLE in kAccel, which maps to TB_RUN_TDS.
// Copy is matched by its accelerator identifier, so EDIT_COPY gives 0. RUN_STOP maps to TB_STOP,
// although a button of its own carries that same identifier.
int KEY_TOOL_BUTTON(int id) {
  switch (id) {
    case cmd::FILE_NEW: return cmd::TB_NEW;
    case cmd::FILE_OPEN: return cmd::TB_OPEN;
    case cmd::FILE_SAVE: return cmd::TB_SAVE;
    case cmd::FILE_PRINT: return cmd::TB_PRINT;
    case cmd::ACCEL_COPY: return cmd::TB_COPY;
    case cmd::RUN_TDS_SINGLE: return cmd::TB_RUN_TDS;
    case cmd::RUN_PAUSE: return cmd::TB_PAUSE;
    case cmd::RUN_STOP: return cmd::TB_STOP;
    default: return 0;
  }
}

// Registers for button changes only; menu changes go to MENU_OBSERVE. The same demand for a
// callable observer holds.
int TOOLBAR_OBSERVE(std::function<void(int)> observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int token = g_next_token++;
  g_button_observers[token] = std::move(observer);
  return token;
}

void TOOLBAR_UNOBSERVE(int token) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_button_observers.erase(token);
}

}  // namespace kelvora
