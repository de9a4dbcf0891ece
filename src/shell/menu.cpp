// Menu layout, accelerators, tool-bar buttons and their states.

#include "shell/menu.h"

#include <map>
#include <mutex>

#include "files/file_kinds.h"

namespace kelvora {

namespace {

using K = MenuEntryKind;

const std::vector<MenuEntry> kMenu = {
    {K::POPUP, 0, "&File"},
    {K::ITEM, 4130, "&New"},
    {K::ITEM, 201, "&Open...\tCtrl+O"},
    {K::ITEM, 202, "&Save...\tCtrl+S"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4199, "P&age Setup..."},
    {K::ITEM, 204, "&Print...\tCtrl+P"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4242, "&FTP ..."},
    {K::POPUP, 0, "&Recent Files"},
    {K::ITEM, 4225, "1 "},
    {K::ITEM, 4226, "2 "},
    {K::ITEM, 4227, "3 "},
    {K::ITEM, 4228, "4 "},
    {K::END_POPUP, 0, ""},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 205, "&Exit"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Edit"},
    {K::ITEM, 4038, "&Copy\tCtrl+C"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4076, "&AC Components ... \tCtrl+A"},
    {K::ITEM, 4080, "&DC Link ... \tCtrl+D"},
    {K::ITEM, 4298, "Case Identification"},
    {K::ITEM, 4133, "&Continuation Power Flow ..."},
    {K::ITEM, 4134, "Contingenc&y ..."},
    {K::ITEM, 4274, "&Sensitivity ..."},
    {K::ITEM, 4256, "Bus S&plit ..."},
    {K::ITEM, 4257, "Bus &Merge ..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4240, "&Events ..."},
    {K::ITEM, 4113, "&Plottings ..."},
    {K::ITEM, 4150, "&Criteria ..."},
    {K::ITEM, 4059, "&Synchronous Machine..."},
    {K::ITEM, 4299, "All Models..."},
    {K::ITEM, 4093, "CD&U..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4275, "&Groups ..."},
    {K::ITEM, 4276, "&Report Filter ..."},
    {K::ITEM, 4277, "User Defined &Variables ..."},
    {K::ITEM, 4273, "User Defined &Reports ..."},
    {K::SEPARATOR, 0, ""},
    {K::POPUP, 0, "Dra&wing"},
    {K::ITEM, 4048, "&Bus"},
    {K::ITEM, 4049, "Transmission &Line"},
    {K::ITEM, 4054, "&Transformer"},
    {K::ITEM, 4050, "&Generator"},
    {K::ITEM, 4055, "Series &Capacitor"},
    {K::ITEM, 4051, "&Load"},
    {K::ITEM, 4052, "&DC Link"},
    {K::ITEM, 4056, "&Variable Shunt"},
    {K::ITEM, 4057, "&Fixed Shunt"},
    {K::ITEM, 4058, "&Output Variable Label"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4169, "&Delete"},
    {K::ITEM, 4206, "Zoom &In\tCtrl+I"},
    {K::ITEM, 4207, "Zoom &Out\tCtrl+U"},
    {K::ITEM, 4238, "&Refresh"},
    {K::ITEM, 4247, "&Properties ..."},
    {K::END_POPUP, 0, ""},
    {K::POPUP, 0, "Sc&enario"},
    {K::ITEM, 4159, "&New Scenario"},
    {K::ITEM, 4160, "&Apply Scenario"},
    {K::ITEM, 4161, "&Delete Scenario"},
    {K::END_POPUP, 0, ""},
    {K::POPUP, 0, "Scri&pt"},
    {K::ITEM, 4263, "&Undo"},
    {K::ITEM, 4261, "C&lear"},
    {K::ITEM, 4264, "Cu&t"},
    {K::ITEM, 4265, "&Copy"},
    {K::ITEM, 4266, "&Paste"},
    {K::ITEM, 4267, "Select &All"},
    {K::END_POPUP, 0, ""},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&View"},
    {K::ITEM, 4205, "&Drawing Editor"},
    {K::ITEM, 4260, "Script Editor"},
    {K::ITEM, 4203, "Report &Tables... \tCtrl+R"},
    {K::ITEM, 4278, "DC Link Report..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4230, "&System Summary"},
    {K::ITEM, 4232, "&Areas Summary"},
    {K::ITEM, 4237, "&Loaded Files"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Run"},
    {K::ITEM, 4115, "Newton &Power Flow ... \tCtrl+N"},
    {K::ITEM, 4243, "&Synthetic Dynamic Power Flow ..."},
    {K::ITEM, 4117, "&Continuation Power Flow ..."},
    {K::ITEM, 4289, "DC Power Flow"},
    {K::ITEM, 4119, "Con&tingency Analysis ..."},
    {K::ITEM, 4258, "S&ensitivity Analysis ..."},
    {K::ITEM, 4118, "Optimal Power Flow ..."},
    {K::SEPARATOR, 0, ""},
    {K::POPUP, 0, "&Dynamic"},
    {K::ITEM, 4122, "&Single Simulation ... \tCtrl+T"},
    {K::ITEM, 4123, "&Contingency Analysis ..."},
    {K::ITEM, 4234, "Multiple S. Gen &Test ... \tCtrl+K"},
    {K::ITEM, 4286, "Single S. Gen Test..."},
    {K::END_POPUP, 0, ""},
    {K::ITEM, 4236, "Security &Assessment"},
    {K::ITEM, 4272, "Scri&pt\tCtrl+B"},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4202, "Pa&use"},
    {K::ITEM, 4209, "St&op"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Tools"},
    {K::ITEM, 301, "Text &Font ..."},
    {K::ITEM, 4244, "&Build Knowledge Base ..."},
    {K::ITEM, 4283, "Build PF Contingency ..."},
    {K::ITEM, 4282, "Build TDS Contingency ..."},
    {K::ITEM, 4296, "Topology Processing"},
    {K::ITEM, 4239, "&Restore Initial PF State \tCtrl+Z"},
    {K::ITEM, 4285, "Compare Cases ..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 4157, "&Options ..."},
    {K::ITEM, 4197, "&Drawing Plots ..."},
    {K::ITEM, 4198, "Time Domain &Plots ..."},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Window"},
    {K::ITEM, 30, "&Cascade"},
    {K::ITEM, 31, "&Tile"},
    {K::ITEM, 32, "Arrange &Icons"},
    {K::ITEM, 33, "C&lose All"},
    {K::END_POPUP, 0, ""},

    {K::POPUP, 0, "&Help"},
    {K::ITEM, 401, "&Contents\tCtrl+H"},
    {K::ITEM, 402, "&Search ..."},
    {K::ITEM, 4229, "&Index..."},
    {K::SEPARATOR, 0, ""},
    {K::ITEM, 404, "&About"},
    {K::END_POPUP, 0, ""},
};

const std::vector<AccelEntry> kAccel = {
    {"Ctrl+A", 4076}, {"Ctrl+B", 4272}, {"Ctrl+Alt+B", 4048}, {"Ctrl+C", 4270}, {"Ctrl+Alt+C", 4055},
    {"Ctrl+D", 4080}, {"Ctrl+Alt+D", 4057}, {"Ctrl+E", 4284}, {"Ctrl+Alt+G", 4050}, {"Ctrl+H", 401},
    {"Ctrl+I", 4206}, {"Ctrl+K", 4234}, {"Ctrl+Alt+L", 4049}, {"Ctrl+N", 4115}, {"Ctrl+O", 201},
    {"Ctrl+P", 204}, {"Ctrl+Alt+P", 4052}, {"Ctrl+R", 4203}, {"Ctrl+Alt+R", 4051}, {"Ctrl+S", 202},
    {"Ctrl+Alt+S", 4056}, {"Ctrl+T", 4122}, {"Ctrl+Alt+T", 4054}, {"Ctrl+U", 4207}, {"Ctrl+V", 4269},
    {"Ctrl+Alt+V", 4053}, {"Ctrl+X", 4268}, {"Ctrl+Alt+X", 4058}, {"Ctrl+Z", 4239},
};

const std::vector<ToolButton> kButtons = {
    {0, -1, "", false, true},
    {4174, 0, "New Case", false, true},
    {0, -1, "", false, true},
    {4176, 1, "Open File", false, true},
    {4177, 2, "Save File", false, true},
    {4185, 3, "Print", false, true},
    {0, -1, "", false, true},
    {4182, 5, "Copy", false, true},
    {0, -1, "", false, true},
    {4016, 7, "Insert Generator", false, false},
    {4018, 8, "Insert Bus", false, false},
    {4019, 9, "Insert Transformer", false, false},
    {4029, 10, "Insert Series Capacitor", false, false},
    {4028, 11, "Insert Transmission Line", false, false},
    {4023, 12, "Insert DC Link", false, false},
    {4027, 13, "Insert Variable Shunt", false, false},
    {4026, 14, "Insert Fixed Shunt", false, false},
    {4030, 15, "Insert Load", false, false},
    {4031, 16, "Insert Output Variable Lable", false, false},
    {0, -1, "", false, true},
    {4186, 17, "Toggles View/Edit Mode", true, false},
    {4188, 18, "Zoom Out", false, false},
    {4187, 19, "Zoom In", false, false},
    {0, -1, "", false, true},
    {4190, 20, "Run Power Flow", false, false},
    {4208, 21, "Run Time Domain Simulation", false, false},
    {4191, 22, "Pause", false, false},
    {4195, 23, "Stop", false, false},
    {4209, 24, "Refresh Plottings", false, false},
    {0, -1, "", false, true},
    {4017, 25, "Help", false, true},
};

struct ItemState {
  bool enabled = true;
  bool checked = false;
};

std::mutex g_mutex;
std::map<int, ItemState> g_items;   // every item of the menu
std::map<int, bool> g_buttons;      // every button: enabled
std::map<int, std::string> g_texts; // items whose text was replaced
std::map<int, std::function<void(int)>> g_menu_observers;
std::map<int, std::function<void(int)>> g_button_observers;
int g_next_token = 1;

void ensure_loaded_locked() {
  if (!g_items.empty()) return;
  for (const MenuEntry& e : kMenu)
    if (e.kind == K::ITEM) g_items[e.id] = ItemState{};
  for (const ToolButton& b : kButtons)
    if (b.id != 0) g_buttons[b.id] = b.enabled_at_start;
}

void notify_menu(int id) {
  std::vector<std::function<void(int)>> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [t, f] : g_menu_observers) observers.push_back(f);
  }
  for (auto& f : observers) f(id);
}

void notify_button(int id) {
  std::vector<std::function<void(int)>> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [t, f] : g_button_observers) observers.push_back(f);
  }
  for (auto& f : observers) f(id);
}

void set_items(std::initializer_list<int> ids, bool enabled) {
  for (int id : ids) MENU_ITEM_ENABLE(id, enabled);
}

constexpr std::initializer_list<int> kDataItems = {202,  4199, 204,  4270, 4076, 4298, 4256, 4257, 4080, 4134,
                                                   4274, 4275, 4276, 4273, 4277, 4133, 4205, 4203, 4115, 4243,
                                                   4117, 4119, 4289, 4118, 4258, 4202, 4209, 4296, 301,  4285};
constexpr std::initializer_list<int> kDynamicItems = {4113, 4240, 4059, 4299, 4122, 4234, 4286, 4123};
constexpr std::initializer_list<int> kRunItems = {202,  4270, 4076, 4298, 4256, 4257, 4080, 4059, 4299,
                                                  4113, 4240, 4150, 4203, 4115, 4243, 4117, 4118, 4119,
                                                  4289, 4258, 4236, 4286, 4234, 4122, 4123, 4296};
constexpr std::initializer_list<int> kDrawingItems = {4048, 4049, 4054, 4050, 4055, 4051, 4052,
                                                      4056, 4057, 4058, 4169, 4206, 4207};
constexpr std::initializer_list<int> kEditItems = {4263, 4261, 4264, 4265, 4266, 4267};

}  // namespace

const std::vector<MenuEntry>& MAIN_MENU() { return kMenu; }

bool MENU_HAS_ITEM(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded_locked();
  return g_items.count(id) != 0;
}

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
  if (!MENU_HAS_ITEM(id)) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_texts[id] = text;
  }
  notify_menu(id);
  return true;
}

const std::vector<AccelEntry>& ACCELERATORS() { return kAccel; }

void MENU_ITEM_ENABLE(int id, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_loaded_locked();
    auto it = g_items.find(id);
    if (it == g_items.end() || it->second.enabled == enabled) return;
    it->second.enabled = enabled;
  }
  notify_menu(id);
}

bool MENU_ITEM_ENABLED(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded_locked();
  auto it = g_items.find(id);
  return it != g_items.end() && it->second.enabled;
}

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
      if (!st.enabled || st.checked) ids.push_back(id);
      st = ItemState{};
    }
  }
  for (int id : ids) notify_menu(id);
}

int MENU_OBSERVE(std::function<void(int)> observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int token = g_next_token++;
  g_menu_observers[token] = std::move(observer);
  return token;
}

void MENU_UNOBSERVE(int token) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_menu_observers.erase(token);
}

// ---------------------------------------------------------------- groups

bool CPF_GROWTH_DEFINED() { return false; }
int PFCTG_COUNT() { return 0; }
bool SENS_DATA_DEFINED() { return false; }
bool OPF_DATA_PRESENT() { return false; }

void MENU_DATA_ITEMS_ENABLE(bool enabled) { set_items(kDataItems, enabled); }
void MENU_DYNAMIC_ITEMS_ENABLE(bool enabled) { set_items(kDynamicItems, enabled); }
void MENU_DRAWING_ITEMS(bool enabled) { set_items(kDrawingItems, enabled); }
void MENU_EDIT_ITEMS(bool enabled) { set_items(kEditItems, enabled); }

void MENU_STATES_BY_DATA() {
  MENU_ITEM_ENABLE(4236, FILE_KIND_LOADED("DSA"));
  if (!FILE_KIND_LOADED("PFD")) {
    MENU_DATA_ITEMS_ENABLE(false);
    MENU_DYNAMIC_ITEMS_ENABLE(false);
    return;
  }
  MENU_DATA_ITEMS_ENABLE(true);
  MENU_ITEM_ENABLE(4117, CPF_GROWTH_DEFINED());
  MENU_ITEM_ENABLE(4119, PFCTG_COUNT() > 0);
  MENU_ITEM_ENABLE(4258, SENS_DATA_DEFINED());
  MENU_ITEM_ENABLE(4118, OPF_DATA_PRESENT());
  MENU_DYNAMIC_ITEMS_ENABLE(FILE_KIND_LOADED("DYN"));
}

void MENU_GREY_FOR_RUN() { set_items(kRunItems, false); }

void MENU_GREY_FOR_TDS() {
  set_items({4059, 4299, 4093}, false);
  MENU_GREY_FOR_RUN();
}

void MENU_GREY_FOR_CPF() {
  set_items({4133, 4275}, false);
  MENU_GREY_FOR_RUN();
}

void MENU_GREY_FOR_PFCTG() {
  MENU_ITEM_ENABLE(4134, false);
  MENU_GREY_FOR_RUN();
}

void MENU_GREY_FOR_SENS() {
  MENU_ITEM_ENABLE(4274, false);
  MENU_GREY_FOR_RUN();
}

// ---------------------------------------------------------------- tool bar

const std::vector<ToolButton>& TOOLBAR_BUTTONS() { return kButtons; }

std::string TOOLBAR_TOOLTIP_TEXT(int id) {
  if (id == 4179) return "Cut";
  if (id == 4184) return "Paste";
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
      if (g_buttons[b.id] != b.enabled_at_start) changed.push_back(b.id);
      g_buttons[b.id] = b.enabled_at_start;
    }
  }
  for (int id : changed) notify_button(id);
}

namespace {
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

void TOOLBAR_ENABLE_PF() { enable_buttons({4190, 4191, 4195}); }
void TOOLBAR_ENABLE_TDS() { enable_buttons({4208}); }
void TOOLBAR_ENABLE_DRAWING() {
  enable_buttons({4016, 4018, 4019, 4029, 4028, 4023, 4027, 4026, 4030, 4031, 4186, 4188, 4187});
}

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
