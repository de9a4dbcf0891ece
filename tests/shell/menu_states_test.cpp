// Menu states by loaded data and runs, tool-bar states and tooltips, and the
// accelerator table.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "files/file_kinds.h"
#include "files/file_names.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"

namespace kelvora {
namespace {

// Checks how item states follow the loaded data: a test marks file kinds as loaded,
// MENU_STATES_BY_DATA turns the marks into enabled or greyed items, and MENU_ITEM_ENABLED reads
// them back. The MENU_GREY_FOR_ functions grey items on top of that until the next
// MENU_STATES_BY_DATA. These states live outside the fixture, so SetUp resets them before each
// test. The MenuTables tests only read the tables and need no fixture.
class MenuStates : public ::testing::Test {
 protected:
  void SetUp() override {
    FILE_NAMES_CLEAR();
    MENU_STATES_RESET();
    TOOLBAR_BUTTONS_RESET();
  }
  void TearDown() override { FILE_NAMES_CLEAR(); }
};

// Rows are filled by position: the name, three flags for what is loaded, then ten expected states.
// A field added in the middle shifts the meaning of every row, and the compiler accepts it because
// the neighbours are all bool.
struct DataCase {
  const char* what;
  bool pfd, dyn, dsa;
  // Expected states of sample items.
  bool save, newton, ctg_edit, ctg_run, cpf_run, sens_run, opf_run, tds_run, all_models, security;
};

TEST_F(MenuStates, FollowTheLoadedData) {
  const DataCase cases[] = {
      {"nothing loaded", false, false, false, false, false, false, false, false, false, false, false, false, false},
      {"network only", true, false, false, true, true, true, false, false, false, false, false, false, false},
      {"network and dynamics", true, true, false, true, true, true, false, false, false, false, true, true, false},
      {"dynamics without network", false, true, false, false, false, false, false, false, false, false, false, false, false},
      {"assessment set only", false, false, true, false, false, false, false, false, false, false, false, false, true},
  };
  // The menu is not reset between rows, so the order tests switching off as well: row 3 enables
  // RUN_NEWTON and RUN_TDS_SINGLE, and row 4, with dynamics but no network, must grey both again.
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the kinds marked by the row before; otherwise the network of row 3 would still count
    // as loaded in row 4.
    FILE_NAMES_CLEAR();
    if (c.pfd) FILE_KIND_SET_LOADED("NTW");
    if (c.dyn) FILE_KIND_MARK_LOADED("DYN");
    if (c.dsa) FILE_KIND_MARK_LOADED("DSA");
    MENU_STATES_BY_DATA();
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::FILE_SAVE), c.save);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_NEWTON), c.newton);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::EDIT_CONTINGENCY_DATA), c.ctg_edit);
    // No contingency list, growth direction, sensitivity or OPF data exists.
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_CONTINGENCY), c.ctg_run);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_CPF), c.cpf_run);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_SENSITIVITY), c.sens_run);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_OPF), c.opf_run);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_TDS_SINGLE), c.tds_run);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::EDIT_ALL_MODELS), c.all_models);
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_SECURITY_ASSESSMENT), c.security);
    // Items in no group keep their state: File > Open is always there, and
    // Restore Initial PF State, which does nothing without a case.
    EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::FILE_OPEN));
    EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::TOOLS_RESTORE_PF_STATE));
  }
}

TEST_F(MenuStates, RunGreysItsItemsAndTheDataStatesComeBackAfterIt) {
  FILE_KIND_SET_LOADED("PFD");
  MENU_STATES_BY_DATA();
  MENU_GREY_FOR_TDS();
  for (int id : {202, 4076, 4115, 4203, 4296, 4059, 4299, 4093, 4150}) EXPECT_FALSE(MENU_ITEM_ENABLED(id)) << id;
  // Pause and Stop stay usable while a run works.
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_PAUSE));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_STOP));
  // No run is started here; this call alone is what lifts the greying.
  MENU_STATES_BY_DATA();
  // Only the first five identifiers of the list above are expected back, as just a network is
  // loaded; the other four are checked for greying alone.
  for (int id : {202, 4076, 4115, 4203, 4296}) EXPECT_TRUE(MENU_ITEM_ENABLED(id)) << id;
  // Items greyed for the run that belong to no data group stay greyed.
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::EDIT_CDU));
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::EDIT_CRITERIA));
}

TEST_F(MenuStates, GreyVariantsTakeTheirDataItemToo) {
  FILE_KIND_SET_LOADED("PFD");
  const struct {
    void (*grey)();
    int item;
  } variants[] = {{MENU_GREY_FOR_CPF, 4133}, {MENU_GREY_FOR_CPF, 4275}, {MENU_GREY_FOR_PFCTG, 4134},
                  {MENU_GREY_FOR_SENS, 4274}};
  for (const auto& v : variants) {
    // Undoes the greying of the round before. MENU_GREY_FOR_CPF greys 4133 and 4275 together, so
    // without this call 4275 would already be grey when its own round begins.
    MENU_STATES_BY_DATA();
    // Proves the item was enabled just before, so that the check after the call shows the effect
    // of grey() and not an item that was grey all along.
    ASSERT_TRUE(MENU_ITEM_ENABLED(v.item));
    v.grey();
    EXPECT_FALSE(MENU_ITEM_ENABLED(v.item)) << v.item;
    EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  }
}

TEST_F(MenuStates, RequestsForUnknownItemsChangeNothing) {
  EXPECT_FALSE(MENU_HAS_ITEM(4270));  // a key without a menu item
  // Enabling an identifier the menu lacks is dropped without an error, and asking for its state
  // gives false, the same answer as for a greyed item.
  MENU_ITEM_ENABLE(cmd::ACCEL_COPY, true);
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::ACCEL_COPY));
  EXPECT_FALSE(MENU_ITEM_SET_TEXT(4270, "x"));
  // The text is set by number and read back by name, which also pins FILE_RECENT_1 to 4225.
  EXPECT_TRUE(MENU_ITEM_SET_TEXT(4225, "1 a.ntw"));
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_1), "1 a.ntw");
}

TEST_F(MenuStates, ToolBarButtonsMoveOnlyToEnabled) {
  EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(cmd::TB_OPEN));
  for (int id : {4190, 4191, 4195, 4208, 4209, 4016}) EXPECT_FALSE(TOOLBAR_BUTTON_ENABLED(id)) << id;
  TOOLBAR_ENABLE_PF();
  for (int id : {4190, 4191, 4195}) EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(id)) << id;
  // The power flow call must not spill over into the other buttons, which wait for their own
  // enabling call or stay disabled.
  for (int id : {4208, 4209, 4016}) EXPECT_FALSE(TOOLBAR_BUTTON_ENABLED(id)) << id;
  TOOLBAR_ENABLE_DRAWING();
  EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(cmd::TB_INSERT_GENERATOR));
  EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(cmd::TB_VIEW_EDIT_MODE));
  EXPECT_FALSE(TOOLBAR_BUTTON_ENABLED(cmd::RUN_STOP));  // nothing enables Refresh Plottings
}

TEST_F(MenuStates, ToolBarLayoutAndTooltips) {
  int buttons = 0, separators = 0;
  std::set<int> images;
  for (const ToolButton& b : TOOLBAR_BUTTONS()) {
    if (b.id == 0) {
      ++separators;
      // Identifier 0 marks a separator. Skipping it here keeps its image number out of the
      // uniqueness check, which is meant for buttons.
      continue;
    }
    ++buttons;
    EXPECT_TRUE(images.insert(b.image).second) << "image used twice: " << b.image;
    EXPECT_EQ(TOOLBAR_TOOLTIP_TEXT(b.id), b.tip);
  }
  // With 7 separators among 31 entries there are 24 buttons, and so 24 different images.
  EXPECT_EQ(buttons + separators, 31);
  EXPECT_EQ(separators, 7);
  EXPECT_EQ(images.count(4), 0u);
  EXPECT_EQ(images.count(6), 0u);
  const struct {
    int id;
    const char* tip;
  } tips[] = {{4174, "New Case"}, {4031, "Insert Output Variable Lable"}, {4186, "Toggles View/Edit Mode"},
              {4190, "Run Power Flow"}, {4179, "Cut"}, {4184, "Paste"}, {4017, "Help"}, {4115, ""}};
  for (const auto& t : tips) EXPECT_EQ(TOOLBAR_TOOLTIP_TEXT(t.id), t.tip) << t.id;
}

TEST(MenuTables, AcceleratorsAreUniqueAndReachAnItemOrTheActiveChild) {
  // Keys that have no menu item but are still valid, because the active child window takes them.
  // An accelerator whose identifier is neither here nor in the menu fails the test.
  const std::set<int> to_child = {4270, 4284, 4269, 4268, 4053};
  std::set<std::string> keys;
  for (const AccelEntry& a : ACCELERATORS()) {
    EXPECT_TRUE(keys.insert(a.keys).second) << a.keys;
    EXPECT_TRUE(MENU_HAS_ITEM(a.id) || to_child.count(a.id) != 0) << a.keys << " -> " << a.id;
  }
  EXPECT_EQ(ACCELERATORS().size(), 29u);
  const struct {
    const char* keys;
    int id;
  } sample[] = {{"Ctrl+N", cmd::RUN_NEWTON}, {"Ctrl+O", cmd::FILE_OPEN}, {"Ctrl+C", cmd::ACCEL_COPY}, {"Ctrl+Alt+T", cmd::DRAW_TRANSFORMER}, {"Ctrl+Z", cmd::TOOLS_RESTORE_PF_STATE}};
  for (const auto& s : sample) {
    // Without this flag a key missing from the table would pass unnoticed, since the comparison
    // inside the loop would not run at all.
    bool found = false;
    for (const AccelEntry& a : ACCELERATORS()) {
      // The std::string makes sure that text is compared; == on two plain char pointers would
      // compare addresses.
      if (std::string(a.keys) == s.keys) {
        found = true;
        EXPECT_EQ(a.id, s.id) << s.keys;
      }
    }
    EXPECT_TRUE(found) << s.keys;
  }
}

TEST(MenuTables, EveryMenuIdentifierAppearsOnce) {
  std::set<int> ids;
  int depth = 0;
  for (const MenuEntry& e : MAIN_MENU()) {
    if (e.kind == MenuEntryKind::POPUP) ++depth;
    if (e.kind == MenuEntryKind::END_POPUP) --depth;
    // Catches an END_POPUP that comes before its POPUP, which the final check alone would miss:
    // END_POPUP then POPUP goes to -1 and back to 0. The check after the loop catches a popup left
    // open.
    ASSERT_GE(depth, 0);
    if (e.kind == MenuEntryKind::ITEM) {
      EXPECT_TRUE(ids.insert(e.id).second) << e.id;
    }
  }
  EXPECT_EQ(depth, 0);
  // Every item the state groups name exists in the menu (4270 is a key only).
  for (int id : {202, 4199, 204, 4076, 4298, 4256, 4257, 4080, 4134, 4274, 4275, 4276, 4273, 4277, 4133, 4205,
                 4203, 4115, 4243, 4117, 4119, 4289, 4118, 4258, 4202, 4209, 4296, 301, 4285, 4113, 4240, 4059,
                 4299, 4122, 4234, 4286, 4123, 4150, 4236, 4048, 4049, 4054, 4050, 4055, 4051, 4052, 4056, 4057,
                 4058, 4169, 4206, 4207, 4263, 4261, 4264, 4265, 4266, 4267, 4093})
    EXPECT_TRUE(ids.count(id) != 0) << id;
}

}  // namespace
}  // namespace kelvora
