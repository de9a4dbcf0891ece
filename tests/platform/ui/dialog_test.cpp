// The dialog layer in its headless form: values set by code and read back,
// what the user's actions change and which callbacks they fire, modal and
// modeless runs, tab pages, and the faults a caller can make.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "all_controls_dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/form.h"
#include "ui_fixture.h"

namespace kelvora::ui::testing {
namespace {

// Drives dialogs without a screen and checks values, statuses and fired callbacks. DLG_USER_ calls
// act as the user and need an open dialog; the other DLG_ calls act as the program. EventLog turns
// each callback into a text through this function, so a test can compare a whole sequence of
// events at once. DialogTest gives each test an initialised dialog, which the test fills, opens
// modeless to act on it directly, or runs modal with a script queued beforehand.
const char* event_name(DlgEvent e) {
  switch (e) {
    case DlgEvent::INIT: return "INIT";
    case DlgEvent::DESTROY: return "DESTROY";
    case DlgEvent::CLICKED: return "CLICKED";
    case DlgEvent::DBL_CLICKED: return "DBL_CLICKED";
    case DlgEvent::SEL_CHANGE: return "SEL_CHANGE";
    case DlgEvent::CHANGE: return "CHANGE";
    case DlgEvent::VALUE_CHANGE: return "VALUE_CHANGE";
    case DlgEvent::KILL_FOCUS: return "KILL_FOCUS";
  }
  // Reached just for a value outside the enumerators; with no default label in the switch, a
  // compiler can still warn when a new event lacks its case.
  return "?";
}

// Registers a recorder on every control and event; each fired callback adds "id:EVENT".
struct EventLog {
  // Entries stand in firing order. Tests clear the list after opening, so that INIT does not mix
  // with the events under test.
  std::vector<std::string> seen;
  // The callbacks capture this log's address, so the log must still exist whenever the dialog can
  // fire. Apply gets a callback too, which means that clicking it in a watched dialog is logged
  // and no longer ends the dialog.
  void watch(Dialog& dlg) {
    const DlgEvent all[] = {DlgEvent::CLICKED, DlgEvent::DBL_CLICKED, DlgEvent::SEL_CHANGE, DlgEvent::CHANGE,
                            DlgEvent::VALUE_CHANGE, DlgEvent::KILL_FOCUS};
    for (const auto& c : dlg.state().tpl.controls) {
      if (c.id == IDOK || c.id == IDCANCEL) continue;  // keep their default handling
      for (DlgEvent e : all) {
        int status = 0;
        DLG_SET_CALLBACK(dlg, c.id, e, [this](Dialog&, int id, DlgEvent ev) { add(id, ev); }, status);
        ASSERT_EQ(status, 0);
      }
    }
    int status = 0;
    // The dialog's own events arrive with id 0, so they appear in the log as "0:INIT" and
    // "0:DESTROY".
    DLG_SET_CALLBACK(dlg, DLG_SELF, DlgEvent::INIT, [this](Dialog&, int id, DlgEvent ev) { add(id, ev); }, status);
    DLG_SET_CALLBACK(dlg, DLG_SELF, DlgEvent::DESTROY, [this](Dialog&, int id, DlgEvent ev) { add(id, ev); }, status);
  }
  void add(int id, DlgEvent ev) { seen.push_back(std::to_string(id) + ":" + event_name(ev)); }
};

// A failed read is recorded as a test failure that names the control, and the test goes on with
// whatever text the call left.
std::string text_of(const Dialog& dlg, int id) {
  std::string t;
  int status = 0;
  DLG_GET_TEXT(dlg, id, t, status);
  EXPECT_EQ(status, 0) << "control " << id;
  return t;
}
int int_of(const Dialog& dlg, int id) {
  // No test expects -99, so a read that leaves v untouched cannot pass for 0, which means that no
  // item is chosen.
  int v = -99;
  int status = 0;
  DLG_GET_INT(dlg, id, v, status);
  EXPECT_EQ(status, 0) << "control " << id;
  return v;
}
bool check_of(const Dialog& dlg, int id) {
  bool v = false;
  int status = 0;
  DLG_GET_CHECK(dlg, id, v, status);
  EXPECT_EQ(status, 0) << "control " << id;
  return v;
}
// Returns item positions counted from 1, in ascending order; an empty vector means nothing is
// selected.
std::vector<int> selection_of(const Dialog& dlg, int id) {
  std::vector<int> v;
  int status = 0;
  DLG_LIST_GET_SELECTION(dlg, id, v, status);
  EXPECT_EQ(status, 0);
  return v;
}

class DialogTest : public UiTest {
 protected:
  // The base fixture is set up before the dialog is initialised. The dialog is left closed and its
  // lists empty; tests call fill() and open_modeless() as they need them.
  void SetUp() override {
    UiTest::SetUp();
    int status = 0;
    DLG_INIT(dlg, ALL_CONTROLS_TEMPLATE(), status);
    ASSERT_EQ(status, 0);
  }
  // Fills the lists the way openers do.
  void fill() {
    // The bus, kind and page lists keep this order. The areas and cases are sorted as they are
    // added, giving Central, east, west and Alpha, base, peak, and the tests count positions in
    // that sorted order.
    int status = 0;
    for (const char* bus : {"     1 NORTH", "     2 SOUTH", "     3 EAST"}) DLG_LIST_ADD(dlg, kBuses, bus, status);
    for (const char* area : {"west", "Central", "east"}) DLG_LIST_ADD(dlg, kAreas, area, status);
    for (const char* kind : {"Line", "Transformer"}) DLG_LIST_ADD(dlg, kKind, kind, status);
    for (const char* c : {"base", "Alpha", "peak"}) DLG_LIST_ADD(dlg, kCase, c, status);
    for (const char* p : {"General", "Limits"}) DLG_LIST_ADD(dlg, kPages, p, status);
    ASSERT_EQ(status, 0);
  }
  // A modeless dialog stays open after the call returns, so the test body itself can play the user
  // without a queued script. Opening fires INIT.
  void open_modeless() {
    int status = 0;
    DLG_MODELESS(dlg, status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(DLG_IS_OPEN(dlg));
  }
  EventLog log;  // declared first: the dialog may still fire DESTROY when it goes
  Dialog dlg;
};

TEST_F(DialogTest, ValuesSetByCodeReadBackAndFireNothing) {
  log.watch(dlg);
  fill();
  open_modeless();  // shown: programmatic changes must still be silent
  log.seen.clear();

  int status = 0;
  DLG_SET_TEXT(dlg, kName, "IEEE 14 bus", status);
  DLG_SET_TEXT(dlg, kNameLabel, "Title", status);
  DLG_SET_CHECK(dlg, kDetail, true, status);
  DLG_SET_CHECK(dlg, kModeB, true, status);
  DLG_SET_INT(dlg, kBuses, 2, status);
  // The areas list has extended selection, so this item stays selected when the next call adds
  // item 3.
  DLG_LIST_SET_SELECTED(dlg, kAreas, 1, true, status);
  DLG_LIST_SET_SELECTED(dlg, kAreas, 3, true, status);
  DLG_SET_INT(dlg, kKind, 2, status);
  DLG_SET_TEXT(dlg, kCase, "peak", status);
  DLG_SET_INT(dlg, kPages, 2, status);
  DLG_SET_INT(dlg, kStepsSpin, 4, status);
  DLG_SET_INT(dlg, kAlpha, 7, status);
  DLG_SET_INT(dlg, kProgress, 40, status);
  ASSERT_EQ(status, 0);

  EXPECT_TRUE(log.seen.empty());
  EXPECT_EQ(text_of(dlg, kName), "IEEE 14 bus");
  EXPECT_EQ(text_of(dlg, kNameLabel), "Title");
  EXPECT_TRUE(check_of(dlg, kDetail));
  EXPECT_FALSE(check_of(dlg, kModeA));
  EXPECT_TRUE(check_of(dlg, kModeB));
  EXPECT_EQ(int_of(dlg, kBuses), 2);
  EXPECT_EQ(text_of(dlg, kBuses), "     2 SOUTH");
  // Sorted case-blind: Central, east, west.
  EXPECT_EQ(selection_of(dlg, kAreas), (std::vector<int>{1, 3}));
  EXPECT_EQ(text_of(dlg, kAreas), "Central");
  EXPECT_EQ(text_of(dlg, kKind), "Transformer");
  // The text "peak" was set, not a position: the combo box finds the equal item and reports its
  // place in the sorted list.
  EXPECT_EQ(int_of(dlg, kCase), 3);  // Alpha, base, peak
  EXPECT_EQ(text_of(dlg, kCase), "peak");
  EXPECT_EQ(text_of(dlg, kPages), "Limits");
  EXPECT_EQ(int_of(dlg, kStepsSpin), 4);
  EXPECT_EQ(text_of(dlg, kSteps), "4");  // the buddy shows the position
  EXPECT_EQ(int_of(dlg, kAlpha), 7);
  EXPECT_EQ(text_of(dlg, kProgress), "40");
}

// A position outside the range is moved to the nearest end with status 0, for example 9 on the
// up-down's 1 to 5 becomes 5. List items differ: a position beyond the list is an error.
TEST_F(DialogTest, PositionsAreKeptInTheirRange) {
  struct Case {
    int id;
    int set;
    int expected;
  } cases[] = {
      {kStepsSpin, 0, 1}, {kStepsSpin, 9, 5}, {kAlpha, -3, 0}, {kAlpha, 11, 10}, {kProgress, 101, 100},
  };
  for (const auto& c : cases) {
    int status = 0;
    DLG_SET_INT(dlg, c.id, c.set, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(int_of(dlg, c.id), c.expected) << "control " << c.id << " set to " << c.set;
  }
  int status = 0;
  DLG_SET_INT(dlg, kAlpha, 8, status);
  // Narrowing the range also moves the current position: 8 no longer fits in 0 to 5, so the track
  // bar reads 5.
  DLG_SET_RANGE(dlg, kAlpha, 0, 5, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(int_of(dlg, kAlpha), 5);
}

TEST_F(DialogTest, UserActionsChangeValuesAndFireTheirCallbacks) {
  log.watch(dlg);
  fill();
  open_modeless();
  ASSERT_EQ(log.seen, (std::vector<std::string>{"0:INIT"}));
  log.seen.clear();

  int status = 0;
  // Each key is a change of its own, so two characters give two CHANGE events.
  DLG_USER_KEYS(dlg, kName, "ab", status);
  DLG_USER_CLICK(dlg, kDetail, status);
  DLG_USER_CLICK(dlg, kModeA, status);
  DLG_USER_CLICK(dlg, kModeB, status);
  DLG_USER_SELECT(dlg, kBuses, 3, status);
  // Item 3 is chosen at this point, so a double click on item 1 first fires SEL_CHANGE and then
  // DBL_CLICKED.
  DLG_USER_DBL_CLICK(dlg, kBuses, 1, status);
  // Two items chosen in one action fire a single SEL_CHANGE.
  DLG_USER_SELECT_SET(dlg, kAreas, {2, 3}, status);
  DLG_USER_SELECT(dlg, kKind, 1, status);
  DLG_USER_SELECT(dlg, kPages, 2, status);
  DLG_USER_POSITION(dlg, kStepsSpin, 3, status);
  // User positions are limited as well: 25 ends at 10, and VALUE_CHANGE still fires.
  DLG_USER_POSITION(dlg, kAlpha, 25, status);
  DLG_USER_CLICK(dlg, kApply, status);
  ASSERT_EQ(status, 0);

  // Acting on a control moves the focus to it: the edit and the combo box
  // report losing it. The up-down's arrows leave the focus alone.
  const std::vector<std::string> expected = {
      "101:CHANGE",     "101:CHANGE",      "101:KILL_FOCUS", "104:CLICKED",      "106:CLICKED",
      "107:CLICKED",    "108:SEL_CHANGE",  "108:SEL_CHANGE", "108:DBL_CLICKED",  "109:SEL_CHANGE",
      "110:SEL_CHANGE", "110:KILL_FOCUS",  "112:SEL_CHANGE", "114:VALUE_CHANGE", "115:VALUE_CHANGE",
      "103:CLICKED",
  };
  // Compares the whole sequence, so a missing, extra or misplaced event fails. KILL_FOCUS of 101
  // comes before the CLICKED of 104, because the old control loses the focus before the new one
  // acts.
  EXPECT_EQ(log.seen, expected);
  EXPECT_EQ(text_of(dlg, kName), "ab");
  EXPECT_TRUE(check_of(dlg, kDetail));
  EXPECT_FALSE(check_of(dlg, kModeA));
  EXPECT_TRUE(check_of(dlg, kModeB));
  EXPECT_EQ(text_of(dlg, kBuses), "     1 NORTH");
  EXPECT_EQ(selection_of(dlg, kAreas), (std::vector<int>{2, 3}));
  EXPECT_EQ(text_of(dlg, kKind), "Line");
  EXPECT_EQ(int_of(dlg, kPages), 2);
  EXPECT_EQ(text_of(dlg, kSteps), "3");
  EXPECT_EQ(int_of(dlg, kAlpha), 10);

  // A second click on a check box clears it; a double click on the item
  // already chosen fires only the double click.
  log.seen.clear();
  DLG_USER_CLICK(dlg, kDetail, status);
  DLG_USER_DBL_CLICK(dlg, kBuses, 1, status);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"104:CLICKED", "108:DBL_CLICKED"}));
  EXPECT_FALSE(check_of(dlg, kDetail));
}

TEST_F(DialogTest, EditableComboKeepsTypedTextAndDropsTheChosenItem) {
  fill();
  open_modeless();
  int status = 0;
  DLG_USER_SELECT(dlg, kCase, 2, status);
  EXPECT_EQ(text_of(dlg, kCase), "base");
  // Typing appends to the chosen item's text. "base2" equals no item, so the chosen position falls
  // back to 0 while the text stays.
  DLG_USER_KEYS(dlg, kCase, "2", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text_of(dlg, kCase), "base2");
  EXPECT_EQ(int_of(dlg, kCase), 0);
  // A drop-down list has no text of its own to type into.
  DLG_USER_EDIT(dlg, kKind, "Line", status);
  EXPECT_EQ(status, DLG_WRONG_KIND);
  // Setting a drop-down's text chooses the equal item, or none.
  status = 0;
  DLG_SET_TEXT(dlg, kKind, "Transformer", status);
  EXPECT_EQ(int_of(dlg, kKind), 2);
  DLG_SET_TEXT(dlg, kKind, "", status);
  EXPECT_EQ(int_of(dlg, kKind), 0);
  EXPECT_EQ(text_of(dlg, kKind), "");
}

TEST_F(DialogTest, ListItemsFollowInsertionsDeletionsAndCounts) {
  int status = 0;
  // The bus lists of the program set the count first, then each item in place.
  DLG_LIST_SET_COUNT(dlg, kBuses, 3, status);
  // Fills the three places made by the count. From here on item 3 is chosen; inserting in front
  // moves it to 4, deleting item 2 moves it back to 3, and deleting item 3 itself leaves 0.
  for (int i = 1; i <= 3; ++i) DLG_LIST_SET_ITEM(dlg, kBuses, i, "bus " + std::to_string(i), status);
  DLG_SET_INT(dlg, kBuses, 3, status);
  DLG_LIST_INSERT(dlg, kBuses, 1, "bus 0", status);
  EXPECT_EQ(int_of(dlg, kBuses), 4);  // the selection stays on its item
  DLG_LIST_DELETE(dlg, kBuses, 2, status);
  EXPECT_EQ(int_of(dlg, kBuses), 3);
  EXPECT_EQ(text_of(dlg, kBuses), "bus 3");
  DLG_LIST_DELETE(dlg, kBuses, 3, status);
  EXPECT_EQ(int_of(dlg, kBuses), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(DLG_LIST_COUNT(dlg, kBuses, status), 2);

  // Combo: deleting the chosen item leaves nothing chosen; shrinking the count too.
  DLG_LIST_ADD(dlg, kKind, "A", status);
  DLG_LIST_ADD(dlg, kKind, "B", status);
  DLG_LIST_ADD(dlg, kKind, "C", status);
  DLG_SET_INT(dlg, kKind, 3, status);
  // The count of 2 cuts off "C", the chosen third item, so both the position and the shown text
  // become empty.
  DLG_LIST_SET_COUNT(dlg, kKind, 2, status);
  EXPECT_EQ(int_of(dlg, kKind), 0);
  EXPECT_EQ(text_of(dlg, kKind), "");

  // Sorted lists place each added item and say where.
  EXPECT_EQ(DLG_LIST_ADD(dlg, kAreas, "b", status), 1);
  EXPECT_EQ(DLG_LIST_ADD(dlg, kAreas, "A", status), 1);
  EXPECT_EQ(DLG_LIST_ADD(dlg, kAreas, "c", status), 3);
  // The list holds A, b, c here. Sorting ignores case, and an equal text goes behind the one
  // already there, which gives A, b, B, c.
  EXPECT_EQ(DLG_LIST_ADD(dlg, kAreas, "B", status), 3);  // after the equal "b"
  std::string item;
  DLG_LIST_GET_ITEM(dlg, kAreas, 2, item, status);
  EXPECT_EQ(item, "b");
  EXPECT_EQ(status, 0);

  DLG_LIST_CLEAR(dlg, kAreas, status);
  EXPECT_EQ(DLG_LIST_COUNT(dlg, kAreas, status), 0);
  EXPECT_TRUE(selection_of(dlg, kAreas).empty());
}

TEST_F(DialogTest, SingleSelectionListKeepsOneItem) {
  fill();
  int status = 0;
  DLG_LIST_SET_SELECTED(dlg, kBuses, 1, true, status);
  // In a single-selection list, selecting an item by code replaces the earlier one instead of
  // adding to it.
  DLG_LIST_SET_SELECTED(dlg, kBuses, 2, true, status);
  EXPECT_EQ(selection_of(dlg, kBuses), (std::vector<int>{2}));
  open_modeless();
  // Two items at once are refused as a whole; neither is taken, and the earlier choice of item 2
  // stays.
  DLG_USER_SELECT_SET(dlg, kBuses, {1, 2}, status);
  EXPECT_EQ(status, DLG_BAD_INDEX);
  EXPECT_EQ(selection_of(dlg, kBuses), (std::vector<int>{2}));
}

TEST_F(DialogTest, FaultsOfTheCallerAreReportedAndChangeNothing) {
  fill();
  // Each call gets the test's dialog, filled but never opened, and must report exactly one kind of
  // fault. Positions count from 1, so deleting item 0 is as wrong as choosing item 4 of three.
  struct Case {
    const char* what;
    std::function<void(int&)> call;
    int expected;
  } cases[] = {
      {"text of a missing control", [&](int& s) { std::string t; DLG_GET_TEXT(dlg, 999, t, s); }, DLG_NO_CONTROL},
      {"check of an edit", [&](int& s) { DLG_SET_CHECK(dlg, kName, true, s); }, DLG_WRONG_KIND},
      {"integer of an edit", [&](int& s) { int v; DLG_GET_INT(dlg, kName, v, s); }, DLG_WRONG_KIND},
      {"item beyond the list", [&](int& s) { DLG_SET_INT(dlg, kBuses, 4, s); }, DLG_BAD_INDEX},
      {"negative item", [&](int& s) { DLG_LIST_DELETE(dlg, kBuses, 0, s); }, DLG_BAD_INDEX},
      {"items of a check box", [&](int& s) { DLG_LIST_ADD(dlg, kDetail, "x", s); }, DLG_WRONG_KIND},
      {"text of a track bar", [&](int& s) { DLG_SET_TEXT(dlg, kAlpha, "fast", s); }, DLG_WRONG_KIND},
      {"reversed range", [&](int& s) { DLG_SET_RANGE(dlg, kAlpha, 5, 1, s); }, DLG_BAD_INDEX},
      {"callback on a missing control", [&](int& s) { DLG_SET_CALLBACK(dlg, 999, DlgEvent::CLICKED, {}, s); },
       DLG_NO_CONTROL},
      {"user click on a closed dialog", [&](int& s) { DLG_USER_CLICK(dlg, kApply, s); }, DLG_NOT_OPEN},
      {"page on a list box", [&](int& s) { Dialog p; DLG_TAB_ATTACH_PAGE(dlg, kBuses, 1, p, s); }, DLG_WRONG_KIND},
  };
  for (auto& c : cases) {
    int status = 0;
    c.call(status);
    EXPECT_EQ(status, c.expected) << c.what;
  }
  // After all the faulty calls the bus list still has no chosen item and its three entries, which
  // shows that a refused call leaves no partial change.
  EXPECT_EQ(int_of(dlg, kBuses), 0);
  int count_status = 0;
  EXPECT_EQ(DLG_LIST_COUNT(dlg, kBuses, count_status), 3);

  Dialog never_initialised;
  int status = 0;
  std::string t;
  DLG_GET_TEXT(never_initialised, kName, t, status);
  EXPECT_EQ(status, DLG_NOT_INITIALISED);
  status = 0;
  // The returned 0 is not a button's id; the reason for the failure is in the status.
  EXPECT_EQ(DLG_MODAL(never_initialised, status), 0);
  EXPECT_EQ(status, DLG_NOT_INITIALISED);
}

TEST_F(DialogTest, DisabledOrHiddenControlsTakeNoUserAction) {
  log.watch(dlg);
  fill();
  open_modeless();
  log.seen.clear();
  int status = 0;
  DLG_SET_ENABLE(dlg, kDetail, false, status);
  DLG_SET_ENABLE(dlg, kGroup, false, status);  // a disabled group box covers its radios
  DLG_SET_VISIBLE(dlg, kName, false, status);
  ASSERT_EQ(status, 0);
  // The check box is disabled itself, while the radio is blocked through its parent group box. The
  // hidden edit further down reports the same DLG_DISABLED status.
  for (int id : {kDetail, kModeA}) {
    status = 0;
    DLG_USER_CLICK(dlg, id, status);
    EXPECT_EQ(status, DLG_DISABLED) << id;
  }
  status = 0;
  DLG_USER_EDIT(dlg, kName, "x", status);
  EXPECT_EQ(status, DLG_DISABLED);
  EXPECT_TRUE(log.seen.empty());
  EXPECT_FALSE(check_of(dlg, kDetail));
  // Starts as true, so the check below passes only if the call really writes the answer.
  bool enabled = true;
  status = 0;
  DLG_GET_ENABLE(dlg, kDetail, enabled, status);
  EXPECT_FALSE(enabled);
  // Code still sets what the user cannot.
  DLG_SET_CHECK(dlg, kDetail, true, status);
  EXPECT_TRUE(check_of(dlg, kDetail));
}

TEST(DialogTemplateTest, FaultyTemplatesAreRefused) {
  // The cases below spoil a copy of this template by index, so they depend on its order: 4 is the
  // group box, 5 the first radio, 13 the up-down and 14 the track bar. Inserting a control before
  // these would make the cases spoil something else.
  auto base = ALL_CONTROLS_TEMPLATE();
  struct Case {
    const char* what;
    std::function<void(DialogTemplate&)> spoil;
  } cases[] = {
      {"two controls with one id", [](DialogTemplate& t) { t.controls[1].id = t.controls[0].id; }},
      {"the dialog's own id", [](DialogTemplate& t) { t.controls[0].id = DLG_SELF; }},
      {"parent that is not a group box", [](DialogTemplate& t) { t.controls[5].parent = kName; }},
      {"parent that does not exist", [](DialogTemplate& t) { t.controls[5].parent = 777; }},
      {"buddy that is not an edit", [](DialogTemplate& t) { t.controls[13].buddy = kAlpha; }},
      {"empty range", [](DialogTemplate& t) { t.controls[14].low = 11; }},
      {"group boxes inside each other", [](DialogTemplate& t) {
         // The new box names kGroup as its parent and kGroup is then given the new box as its own,
         // so following the parents would go round without end.
         t.controls.push_back({.id = 150, .kind = ControlKind::GROUP_BOX, .parent = kGroup});
         t.controls[4].parent = 150;
       }},
  };
  for (auto& c : cases) {
    DialogTemplate t = base;
    c.spoil(t);
    Dialog dlg;
    int status = 0;
    DLG_INIT(dlg, t, status);
    EXPECT_EQ(status, DLG_BAD_TEMPLATE) << c.what;
    EXPECT_FALSE(DLG_IS_INITIALISED(dlg)) << c.what;
    status = 0;
    // A number of its own for the spoiled templates: if registering stored even one of them
    // despite the error, the check for 9099 after the loop would find it.
    t.resource = 9099;
    DLG_TEMPLATE_REGISTER(t, status);
    EXPECT_EQ(status, DLG_BAD_TEMPLATE) << c.what;
  }
  EXPECT_FALSE(DLG_TEMPLATE_EXISTS(9099));

  Dialog dlg;
  int status = 0;
  DLG_INIT(dlg, 424242, status);
  EXPECT_EQ(status, DLG_NO_TEMPLATE);
  status = 0;
  DLG_TEMPLATE_REGISTER(base, status);
  // Initialising by number finds the template registered just above; an unregistered number such
  // as 424242 gives DLG_NO_TEMPLATE.
  DLG_INIT(dlg, kAllControlsResource, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(DLG_RESOURCE(dlg), kAllControlsResource);
  EXPECT_EQ(text_of(dlg, kApply), "Apply");
}

TEST_F(DialogTest, FirstRadioOfEachGroupStartsChecked) {
  DialogTemplate t;
  t.resource = 9010;
  // Three groups come out of this order: 1 and 2, then 3 and 4 because 3 carries the group start
  // style, then 6 and 7 because the static text ends the run of radios.
  t.controls = {
      {.id = 1, .kind = ControlKind::RADIO_BUTTON, .text = "a1"},
      {.id = 2, .kind = ControlKind::RADIO_BUTTON, .text = "a2"},
      {.id = 3, .kind = ControlKind::RADIO_BUTTON, .text = "b1", .style = DLG_STYLE_GROUP_START},
      {.id = 4, .kind = ControlKind::RADIO_BUTTON, .text = "b2"},
      {.id = 5, .kind = ControlKind::STATIC_TEXT, .text = "-"},
      {.id = 6, .kind = ControlKind::RADIO_BUTTON, .text = "c1"},  // a new group after another control
      {.id = 7, .kind = ControlKind::RADIO_BUTTON, .text = "c2"},
  };
  Dialog d;
  int status = 0;
  DLG_INIT(d, t, status);
  ASSERT_EQ(status, 0);
  const bool expected[] = {true, false, true, false, true, false};
  const int ids[] = {1, 2, 3, 4, 6, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(check_of(d, ids[i]), expected[i]) << ids[i];
  // Checking one button of a group clears only its own group.
  DLG_SET_CHECK(d, 4, true, status);
  EXPECT_TRUE(check_of(d, 1));
  // Checking 4 unchecks 3, its only neighbour in the group; 1 and 6 keep their marks.
  EXPECT_FALSE(check_of(d, 3));
  EXPECT_TRUE(check_of(d, 4));
  EXPECT_TRUE(check_of(d, 6));
}

TEST_F(DialogTest, FocusMovesSilentlyByCodeAndReportsLossByTheUser) {
  log.watch(dlg);
  fill();
  open_modeless();
  log.seen.clear();
  int status = 0;
  DLG_SET_FOCUS(dlg, kName, status);
  // The edit loses the focus here, but by code, so no KILL_FOCUS is fired, unlike the same move
  // made by the user below.
  DLG_SET_FOCUS(dlg, kCase, status);
  EXPECT_EQ(DLG_FOCUS(dlg), kCase);
  EXPECT_TRUE(log.seen.empty());
  DLG_USER_FOCUS(dlg, kSteps, status);   // the combo box loses it
  DLG_USER_FOCUS(dlg, kSteps, status);   // already there: nothing
  DLG_USER_LEAVE(dlg, kSteps, status);   // to another window
  EXPECT_EQ(DLG_FOCUS(dlg), 0);
  DLG_USER_FOCUS(dlg, kDetail, status);
  DLG_USER_LEAVE(dlg, kDetail, status);  // a check box reports nothing
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"111:KILL_FOCUS", "113:KILL_FOCUS"}));

  // A field check on leaving that ends the dialog stops the click that moved the focus.
  DLG_SET_CALLBACK(dlg, kName, DlgEvent::KILL_FOCUS, [](Dialog& d, int, DlgEvent) { DLG_EXIT(d, 42); }, status);
  // Editing also puts the focus on the field, which the following click then takes away.
  DLG_USER_EDIT(dlg, kName, "x", status);
  log.seen.clear();
  DLG_USER_CLICK(dlg, kDetail, status);
  EXPECT_FALSE(DLG_IS_OPEN(dlg));
  EXPECT_EQ(DLG_RESULT(dlg), 42);
  EXPECT_FALSE(check_of(dlg, kDetail));
  // The click leaves the edit first, whose new callback ends the dialog with 42. The check box is
  // therefore neither changed nor reported. KILL_FOCUS is absent from the log because that
  // callback took the place of the recording one.
  EXPECT_EQ(log.seen, (std::vector<std::string>{"0:DESTROY"}));
}

TEST_F(DialogTest, PushButtonWithoutCallbackEndsTheDialogWithItsId) {
  // The script must be queued before DLG_MODAL, which returns only when the dialog has ended. The
  // log does not watch this dialog, so Apply has no callback and its id becomes the result.
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [](Dialog& d) { int s = 0; DLG_USER_CLICK(d, kApply, s); });
  int status = 0;
  EXPECT_EQ(DLG_MODAL(dlg, status), kApply);
}

TEST_F(DialogTest, ModalRunEndsByItsButtonsAndKeepsTheValues) {
  fill();
  struct Case {
    const char* what;
    DialogScript script;
    int result;
  } cases[] = {
      {"OK without callback", [](Dialog& d) { int s = 0; DLG_USER_CLICK(d, IDOK, s); }, IDOK},
      {"Cancel without callback", [](Dialog& d) { int s = 0; DLG_USER_CLICK(d, IDCANCEL, s); }, IDCANCEL},
      {"close box", [](Dialog& d) { int s = 0; DLG_USER_CLOSE(d, s); }, IDCANCEL},
      {"no action at all", [](Dialog&) {}, IDCANCEL},
  };
  // The same dialog is run four times, so ending a modal run must leave it initialised and ready
  // to open again. A script that returns with the dialog still open counts as Cancel.
  for (auto& c : cases) {
    HEADLESS_DIALOG_SCRIPT(kAllControlsResource, c.script);
    int status = 0;
    EXPECT_EQ(DLG_MODAL(dlg, status), c.result) << c.what;
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(DLG_IS_OPEN(dlg));
  }

  // A run button whose callback stores what the dialog holds, then ends it.
  int status = 0;
  std::string stored;
  DLG_SET_CALLBACK(dlg, kApply, DlgEvent::CLICKED, [&](Dialog& d, int, DlgEvent) {
    stored = text_of(d, kName);
    DLG_EXIT(d, kApply);
  }, status);
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [](Dialog& d) {
    int s = 0;
    DLG_USER_EDIT(d, kName, "case A", s);
    DLG_USER_SELECT(d, kBuses, 2, s);
    DLG_USER_CLICK(d, kApply, s);
    DLG_USER_CLICK(d, IDOK, s);  // too late: the dialog has ended
    EXPECT_EQ(s, DLG_NOT_OPEN);
  });
  EXPECT_EQ(DLG_MODAL(dlg, status), kApply);
  EXPECT_EQ(stored, "case A");
  // Read back after the end, as openers do.
  EXPECT_EQ(text_of(dlg, kName), "case A");
  EXPECT_EQ(int_of(dlg, kBuses), 2);

  const auto shown = HEADLESS_DIALOGS_SHOWN();
  // Four runs from the table and one with the Apply callback. The fourth, whose script does
  // nothing, still counts as scripted.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_TRUE(shown[3].scripted);
  EXPECT_EQ(shown[4].result, kApply);
  EXPECT_EQ(shown[4].caption, "All Controls");
  EXPECT_TRUE(shown[4].modal);

  DLG_UNINIT(dlg);
  EXPECT_FALSE(DLG_IS_INITIALISED(dlg));
  std::string t;
  DLG_GET_TEXT(dlg, kName, t, status);
  EXPECT_EQ(status, DLG_NOT_INITIALISED);
}

TEST_F(DialogTest, CancelCallbackCatchesTheCloseBox) {
  int status = 0;
  int asked = 0;
  // Closing the dialog by its box arrives as a click on Cancel. Once a callback is set, nothing
  // ends the dialog unless the callback calls DLG_EXIT, so the first close leaves it open and the
  // second ends it.
  DLG_SET_CALLBACK(dlg, IDCANCEL, DlgEvent::CLICKED, [&](Dialog& d, int, DlgEvent) {
    // Asks before discarding: the first time the user says no.
    if (++asked == 2) DLG_EXIT(d, IDCANCEL);
  }, status);
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [&](Dialog& d) {
    int s = 0;
    DLG_USER_CLOSE(d, s);
    EXPECT_TRUE(DLG_IS_OPEN(d));
    DLG_USER_CLOSE(d, s);
  });
  EXPECT_EQ(DLG_MODAL(dlg, status), IDCANCEL);
  EXPECT_EQ(asked, 2);
}

TEST_F(DialogTest, ModelessDialogLivesUntilItEnds) {
  log.watch(dlg);
  open_modeless();
  int status = 0;
  DLG_MODELESS(dlg, status);
  EXPECT_EQ(status, DLG_ALREADY_OPEN);
  // Cleared between the two attempts, so the code left by the first cannot satisfy the check on
  // the second.
  status = 0;
  DLG_MODAL(dlg, status);
  EXPECT_EQ(status, DLG_ALREADY_OPEN);
  status = 0;
  DLG_USER_KEYS(dlg, kName, "x", status);
  DLG_EXIT(dlg, 7);
  EXPECT_FALSE(DLG_IS_OPEN(dlg));
  EXPECT_EQ(DLG_RESULT(dlg), 7);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"0:INIT", "101:CHANGE", "0:DESTROY"}));
  // A dialog released while shown ends first.
  open_modeless();
  // The last entry before this call is the INIT of the second opening, so a DESTROY at the end of
  // the log must come from releasing the dialog.
  DLG_UNINIT(dlg);
  EXPECT_EQ(log.seen.back(), "0:DESTROY");
}

TEST_F(DialogTest, TabPagesOpenWithTheirOwnerAndEndWithIt) {
  fill();
  Dialog general;
  Dialog limits;
  int status = 0;
  DLG_INIT(general, PAGE_TEMPLATE(), status);
  DLG_INIT(limits, PAGE_TEMPLATE(), status);
  std::vector<std::string> order;
  for (Dialog* page : {&general, &limits}) {
    DLG_SET_CALLBACK(*page, DLG_SELF, DlgEvent::INIT, [&order, page, &general](Dialog& d, int, DlgEvent) {
      int s = 0;
      DLG_SET_TEXT(d, kPageValue, page == &general ? "0.001" : "30", s);
      order.push_back(page == &general ? "general" : "limits");
    }, status);
    DLG_SET_CALLBACK(*page, DLG_SELF, DlgEvent::DESTROY,
                     [&order](Dialog&, int, DlgEvent) { order.push_back("page end"); }, status);
  }
  // The first page is placed before the dialog runs, the second by its INIT.
  DLG_TAB_ATTACH_PAGE(dlg, kPages, 1, general, status);
  // Attaching inside the owner's INIT opens that page at once, while the page attached earlier
  // opens after the owner's INIT. That is why the expected order is owner, limits, general.
  DLG_SET_CALLBACK(dlg, DLG_SELF, DlgEvent::INIT, [&](Dialog& d, int, DlgEvent) {
    int s = 0;
    order.push_back("owner");
    DLG_TAB_ATTACH_PAGE(d, kPages, 2, limits, s);
    EXPECT_EQ(s, 0);
  }, status);
  ASSERT_EQ(status, 0);
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [&](Dialog& d) {
    int s = 0;
    EXPECT_TRUE(DLG_IS_OPEN(general));
    EXPECT_TRUE(DLG_IS_OPEN(limits));
    DLG_USER_SELECT(d, kPages, 2, s);
    // The page is a dialog of its own: the user's edit names the page, not the owner, and the
    // value can still be read from it after both have ended.
    DLG_USER_EDIT(limits, kPageValue, "50", s);
    EXPECT_EQ(s, 0);
    DLG_USER_CLICK(d, IDOK, s);
  });
  EXPECT_EQ(DLG_MODAL(dlg, status), IDOK);
  EXPECT_EQ(order, (std::vector<std::string>{"owner", "limits", "general", "page end", "page end"}));
  EXPECT_FALSE(DLG_IS_OPEN(general));
  EXPECT_EQ(text_of(limits, kPageValue), "50");
  EXPECT_EQ(text_of(general, kPageValue), "0.001");

  // Page index beyond the tab's titles; a page released before its owner leaves it cleanly.
  Dialog extra;
  DLG_INIT(extra, PAGE_TEMPLATE(), status);
  DLG_TAB_ATTACH_PAGE(dlg, kPages, 3, extra, status);
  EXPECT_EQ(status, DLG_BAD_INDEX);
  {
    Dialog temporary;
    status = 0;
    DLG_INIT(temporary, PAGE_TEMPLATE(), status);
    // Attaching to a title that already has a page replaces that page: general gives way to
    // temporary, which then leaves when its scope ends. Hence one page remains.
    DLG_TAB_ATTACH_PAGE(dlg, kPages, 1, temporary, status);
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(dlg.state().pages.size(), 1u);  // only limits remains
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [](Dialog& d) { int s = 0; DLG_USER_CLICK(d, IDOK, s); });
  // The owner's INIT callback is still set and attaches limits to title 2 again, so attaching a
  // page where it already sits must succeed.
  EXPECT_EQ(DLG_MODAL(dlg, status), IDOK);
}

TEST_F(DialogTest, PagesReleasingThemselvesAtTheirEndLeaveTheOwnerSound) {
  fill();
  Dialog pages[2];
  int status = 0;
  for (int i = 0; i < 2; ++i) {
    DLG_INIT(pages[i], PAGE_TEMPLATE(), status);
    // Each page releases itself while the owner is still ending its pages, which shortens the
    // owner's page list during that work. Code that walks the list must allow for entries that
    // disappear under it.
    DLG_SET_CALLBACK(pages[i], DLG_SELF, DlgEvent::DESTROY, [](Dialog& d, int, DlgEvent) { DLG_UNINIT(d); }, status);
    DLG_TAB_ATTACH_PAGE(dlg, kPages, i + 1, pages[i], status);
  }
  ASSERT_EQ(status, 0);
  open_modeless();
  DLG_EXIT(dlg, IDOK);
  EXPECT_TRUE(dlg.state().pages.empty());
  EXPECT_FALSE(DLG_IS_INITIALISED(pages[0]));
  EXPECT_FALSE(DLG_IS_INITIALISED(pages[1]));
}

TEST_F(DialogTest, ScriptsRunInOrderPerResource) {
  std::vector<int> ran;
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [&](Dialog& d) { ran.push_back(1); int s = 0; DLG_USER_CLICK(d, IDOK, s); });
  // Queued between the other two for a different resource. No dialog of that resource is run here,
  // so 99 must not appear and must not delay script 2.
  HEADLESS_DIALOG_SCRIPT(kPageResource, [&](Dialog&) { ran.push_back(99); });
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [&](Dialog&) { ran.push_back(2); });
  int status = 0;
  EXPECT_EQ(DLG_MODAL(dlg, status), IDOK);
  // Script 2 takes no action, so this run gives the same IDCANCEL as the next one without a
  // script; the scripted flags below tell the two apart.
  EXPECT_EQ(DLG_MODAL(dlg, status), IDCANCEL);
  EXPECT_EQ(DLG_MODAL(dlg, status), IDCANCEL);  // nothing queued: cancelled
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  const auto shown = HEADLESS_DIALOGS_SHOWN();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[1].scripted);
  EXPECT_FALSE(shown[2].scripted);
}

TEST_F(DialogTest, SecondDataDialogIsRefusedWithAWarning) {
  EXPECT_FALSE(DLG_DATA_DIALOG_BUSY());
  // A free slot answers without a box, so the single warning found later comes from the busy call
  // alone.
  EXPECT_TRUE(BOXES_SHOWN().empty());
  // -1 has bit 0 set and therefore means that a data dialog is open; 2 below has it clear and
  // means none is.
  DIALOG_OPEN_FLAG.store(-1);
  EXPECT_TRUE(DLG_DATA_DIALOG_BUSY());
  const auto boxes = BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text, "Have to close current dialog box to open a new one.");
  EXPECT_EQ(boxes[0].kind, BoxKind::WARNING);
  // Logical words are tested on bit 0.
  DIALOG_OPEN_FLAG.store(2);
  EXPECT_FALSE(DLG_DATA_DIALOG_BUSY());
}

TEST_F(DialogTest, ModalRunFromAWorkerRunsOnTheGuiThread) {
  GUI_THREAD_ATTACH();
  const auto gui = std::this_thread::get_id();
  std::thread::id init_thread;
  int status = 0;
  DLG_SET_CALLBACK(dlg, DLG_SELF, DlgEvent::INIT, [&](Dialog&, int, DlgEvent) {
    init_thread = std::this_thread::get_id();
  }, status);
  HEADLESS_DIALOG_SCRIPT(kAllControlsResource, [](Dialog& d) { int s = 0; DLG_USER_CLICK(d, IDOK, s); });
  int result = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    int s = 0;
    result = DLG_MODAL(dlg, s);
    done = true;
  });
  // Serves the worker's call on this thread until the dialog has ended. A plain join here would
  // block the thread the worker is waiting for, and neither would go on.
  GUI_WAIT_WHILE([&] { return !done; });
  worker.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(init_thread, gui);
}

}  // namespace

// An edit that keeps a given number of characters takes no more: typed
// beyond, the keys change nothing and fire nothing.
TEST(DialogEditLimit, AnEditTakesNoMoreThanItKeeps) {
  DialogTemplate t = ALL_CONTROLS_TEMPLATE();
  for (ControlTemplate& c : t.controls)
    if (c.id == kName) c.max_length = 4;
  Dialog d;
  EventLog log;
  int status = 0;
  DLG_INIT(d, t, status);
  ASSERT_EQ(status, 0);
  log.watch(d);
  DLG_MODELESS(d, status);
  ASSERT_EQ(status, 0);
  log.seen.clear();
  DLG_USER_KEYS(d, kName, "abcdef", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text_of(d, kName), "abcd");
  // Four entries for six keys: "e" and "f" are dropped without an event.
  EXPECT_EQ(log.seen, (std::vector<std::string>(4, "101:CHANGE")));
  // A whole text pasted at once keeps its first four characters.
  DLG_USER_EDIT(d, kName, "wxyz12", status);
  EXPECT_EQ(text_of(d, kName), "wxyz");
  // The log is declared after the dialog and so is destroyed first. Ending the dialog here fires
  // DESTROY while the log still exists to record it.
  DLG_EXIT(d, 0);
}

}  // namespace kelvora::ui::testing
