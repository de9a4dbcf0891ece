// Group Definition Data: the copy the dialog edits, the questions before an
// element changes group and before changes are dropped, the limits of a
// group, and Apply, after which the continuation finds the groups.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/network/group_dlg.h"
#include "dialogs_test_support.h"
#include "network/groups/area.h"
#include "steady/cpf_group.h"

namespace kelvora::dlgtest {
namespace {

using ui::Dialog;

std::vector<std::string> items(const Dialog& d, int id) { return list_items(d, id); }

void choose_group(Dialog& d, int g) {
  int s = 0;
  ui::DLG_USER_SELECT(d, groupdlg::GROUP_NUMBER, item_starting(d, groupdlg::GROUP_NUMBER, std::to_string(g)), s);
}

// Chooses the kind and the element whose item starts with prefix, then Add.
void add(Dialog& d, int kind_radio, const std::string& prefix) {
  int s = 0;
  ui::DLG_USER_CLICK(d, kind_radio, s);
  ui::DLG_USER_SELECT(d, groupdlg::ELEMENT, item_starting(d, groupdlg::ELEMENT, prefix), s);
  ui::DLG_USER_CLICK(d, groupdlg::ADD, s);
  EXPECT_EQ(s, 0);
}

int questions_asked() {
  int n = 0;
  for (const ui::BoxRecord& b : ui::BOXES_SHOWN()) n += b.kind == ui::BoxKind::QUESTION_YESNO ? 1 : 0;
  return n;
}

class GroupDialog : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_EQ(open_case(ieee14_file()), 0);
    int status = 0;
    GROUP_CLEAR_ALL(status);
    GROUP[1].NAME = std::string_view("North");
    GROUP[1].NLISTB = 1;
    GROUP[1].LISTB[0] = EXTNUM{2, 0};
    GROUP[2].NAME = std::string_view("South");
    GROUP[2].NLISTZ = 1;
    GROUP[2].LISTZ[0] = 1;
    GROUP[4].NLISTA = 1;
    GROUP[4].LISTA[0] = 1;
  }
  void TearDown() override {
    int status = 0;
    GROUP_CLEAR_ALL(status);
  }
};

TEST_F(GroupDialog, OpensOnGroupOneAndListsEveryGroup) {
  std::vector<std::string> members, groups;
  std::string name;
  bool add_enabled = true;
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    members = items(d, groupdlg::MEMBERS);
    groups = items(d, groupdlg::ALL_GROUPS);
    ui::DLG_GET_TEXT(d, groupdlg::NAME, name, s);
    ui::DLG_GET_ENABLE(d, groupdlg::ADD, add_enabled, s);
  });
  int status = -1;
  GROUP_DIALOG_OPEN(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name.substr(0, 5), "North");
  EXPECT_FALSE(add_enabled);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].substr(0, 14), " BUS      2   ");
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0], " GROUP 1 North");
  EXPECT_EQ(groups[1].substr(0, 18), "     BUS      2   ");
  EXPECT_EQ(groups[2], " GROUP 2 South");
  EXPECT_EQ(groups[3].substr(0, 15), "     ZONE     1");
  EXPECT_EQ(groups[4], " GROUP 3");
}

TEST_F(GroupDialog, AnElementOfAnotherGroupNeedsAYes) {
  struct Case {
    ui::BoxAnswer answer;
    int group2_buses;
  };
  for (const Case& c : {Case{ui::BoxAnswer::NO, 0}, Case{ui::BoxAnswer::YES, 1}}) {
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_ANSWER_PUSH(c.answer);
    ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [&](Dialog& d) {
      // Already in group 1: nothing, no question.
      add(d, groupdlg::KIND_BUS, "     2");
      EXPECT_EQ(questions_asked(), 0);
      choose_group(d, 2);
      add(d, groupdlg::KIND_BUS, "     2");
      EXPECT_EQ(questions_asked(), 1);
      int s = 0;
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    int status = 0;
    GROUP_DIALOG_OPEN(status);
    EXPECT_EQ(GROUP[1].NLISTB, 1);
    EXPECT_EQ(GROUP[2].NLISTB, c.group2_buses);
    EXPECT_EQ(questions_asked(), 1) << "Close after Apply asks nothing";
  }
}

TEST_F(GroupDialog, ApplyFillsTheGroupsTheContinuationUses) {
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    choose_group(d, 3);
    ui::DLG_USER_EDIT(d, groupdlg::NAME, "  West of the river", s);
    ui::DLG_USER_LEAVE(d, groupdlg::NAME, s);
    add(d, groupdlg::KIND_BUS, "     3");
    add(d, groupdlg::KIND_BUS, "     6");
    // Zone 1 leaves group 2.
    choose_group(d, 2);
    ui::DLG_USER_SELECT(d, groupdlg::MEMBERS, 1, s);
    ui::DLG_USER_CLICK(d, groupdlg::REMOVE, s);
    EXPECT_TRUE(items(d, groupdlg::MEMBERS).empty());
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  int status = 0;
  GROUP_DIALOG_OPEN(status);
  EXPECT_EQ(GROUP[3].NAME.trimmed(), "West of th");
  EXPECT_EQ(GROUP[3].NLISTB, 2);
  EXPECT_EQ(GROUP[2].NLISTZ, 0);
  EXPECT_EQ(GROUP[4].NLISTA, 0) << "Apply empties group 4";
  // The members carry their group: bus 2 in G1, buses 3 and 6 in G3, the
  // rest (zone 1 no longer in G2) in none.
  for (int number = 1; number <= 14; ++number) {
    const int expected = number == 2 ? 1 : (number == 3 || number == 6) ? 3 : 0;
    EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{number, 0})), expected) << number;
  }
  // The generation the continuation moves with each group, from the
  // published case: bus 2 generates 40 MW, buses 3 and 6 none.
  GROUP_TOTAL_CAPACITY();
  EXPECT_NEAR(GROUP[1].PGREF, 40.0, 1e-9);
  EXPECT_NEAR(GROUP[2].PGREF, 0.0, 1e-9);
  EXPECT_NEAR(GROUP[3].PGREF, 0.0, 1e-9);
}

TEST_F(GroupDialog, AChangeOfGroupShowsTheAppliedNameWhileApplyStoresTheEditedOne) {
  std::string shown;
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_USER_EDIT(d, groupdlg::NAME, "Renamed", s);
    ui::DLG_USER_LEAVE(d, groupdlg::NAME, s);
    choose_group(d, 2);
    choose_group(d, 1);
    ui::DLG_GET_TEXT(d, groupdlg::NAME, shown, s);
    // Apply without passing through the name box stores the edited copy.
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  int status = 0;
  GROUP_DIALOG_OPEN(status);
  EXPECT_EQ(shown.substr(0, 5), "North");
  EXPECT_EQ(GROUP[1].NAME.trimmed(), "Renamed");
}

TEST_F(GroupDialog, CloseAsksOnlyAboutUnappliedMembers) {
  // A name alone is no modification: Close asks nothing and the name is lost.
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [](Dialog& d) {
    int s = 0;
    ui::DLG_USER_EDIT(d, groupdlg::NAME, "Renamed", s);
    ui::DLG_USER_LEAVE(d, groupdlg::NAME, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    EXPECT_FALSE(ui::DLG_IS_OPEN(d));
  });
  int status = 0;
  GROUP_DIALOG_OPEN(status);
  EXPECT_EQ(questions_asked(), 0);
  EXPECT_EQ(GROUP[1].NAME.trimmed(), "North");

  // An added member: No keeps the dialog open, Yes closes it and drops the member.
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::NO);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [](Dialog& d) {
    add(d, groupdlg::KIND_AREA, "    1/");
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    EXPECT_TRUE(ui::DLG_IS_OPEN(d));
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    EXPECT_FALSE(ui::DLG_IS_OPEN(d));
  });
  GROUP_DIALOG_OPEN(status);
  EXPECT_EQ(questions_asked(), 2);
  EXPECT_TRUE(box_shown("Confirm Data Update", "Modifications haven\u00b4t been updated yet. Close anyway?"));
  EXPECT_EQ(GROUP[1].NLISTA, 0);
}

TEST_F(GroupDialog, FullListsAndUnknownElementsAreRefused) {
  GROUP[1].NLISTB = GROUP_BUSES_MAX;
  for (int k = 0; k < GROUP_BUSES_MAX; ++k) GROUP[1].LISTB[static_cast<std::size_t>(k)] = EXTNUM{1000 + k, 0};
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [](Dialog& d) {
    add(d, groupdlg::KIND_BUS, "     5");
    int s = 0;
    // Typed elements that name nothing: an area above 1000, a bus that does not exist.
    ui::DLG_USER_CLICK(d, groupdlg::KIND_AREA, s);
    ui::DLG_USER_SELECT(d, groupdlg::ELEMENT, 1, s);
    ui::DLG_USER_EDIT(d, groupdlg::ELEMENT, "1001", s);
    ui::DLG_USER_CLICK(d, groupdlg::ADD, s);
    ui::DLG_USER_CLICK(d, groupdlg::KIND_BUS, s);
    ui::DLG_USER_SELECT(d, groupdlg::ELEMENT, 1, s);
    ui::DLG_USER_EDIT(d, groupdlg::ELEMENT, "77", s);
    ui::DLG_USER_CLICK(d, groupdlg::ADD, s);
    // A member whose bus is gone reads "INVALID", which names no bus to remove.
    EXPECT_NE(items(d, groupdlg::MEMBERS).front().find("INVALID"), std::string::npos);
    ui::DLG_USER_SELECT(d, groupdlg::MEMBERS, 1, s);
    ui::DLG_USER_CLICK(d, groupdlg::REMOVE, s);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  int status = 0;
  GROUP_DIALOG_OPEN(status);
  EXPECT_TRUE(box_shown("Message", "Warning(Group): Number of buses for current group exceeded. New data ignored."));
  EXPECT_EQ(GROUP[1].NLISTB, GROUP_BUSES_MAX);
  EXPECT_EQ(GROUP[1].NLISTA, 0);
  EXPECT_EQ(ui::BOXES_SHOWN().size(), 1u);
}

// A refused element changes nothing on screen: Add stays enabled, the typed
// text stays in the element box and the member chosen in the list stays chosen.
TEST_F(GroupDialog, ARefusedElementLeavesTheDialogAsItWas) {
  struct Typed {
    int kind_radio;
    const char* text;
  };
  const Typed refused[] = {
      {groupdlg::KIND_AREA, "1001"},  // area above 1000
      {groupdlg::KIND_AREA, "77"},    // area without buses
      {groupdlg::KIND_ZONE, "99"},    // zone no bus belongs to
      {groupdlg::KIND_BUS, "77"},     // bus that does not exist
      {groupdlg::KIND_BUS, "0"},      // main number 0
  };
  for (const Typed& t : refused) {
    SCOPED_TRACE(t.text);
    ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [&t](Dialog& d) {
      int s = 0;
      ui::DLG_USER_SELECT(d, groupdlg::MEMBERS, 1, s);
      ui::DLG_USER_CLICK(d, t.kind_radio, s);
      ui::DLG_USER_SELECT(d, groupdlg::ELEMENT, 1, s);
      ui::DLG_USER_EDIT(d, groupdlg::ELEMENT, t.text, s);
      const std::vector<std::string> members = items(d, groupdlg::MEMBERS);
      const std::vector<std::string> groups = items(d, groupdlg::ALL_GROUPS);
      ui::DLG_USER_CLICK(d, groupdlg::ADD, s);
      bool add_enabled = false;
      ui::DLG_GET_ENABLE(d, groupdlg::ADD, add_enabled, s);
      EXPECT_TRUE(add_enabled);
      std::string text;
      ui::DLG_GET_TEXT(d, groupdlg::ELEMENT, text, s);
      EXPECT_EQ(text, t.text);
      std::vector<int> chosen;
      ui::DLG_LIST_GET_SELECTION(d, groupdlg::MEMBERS, chosen, s);
      EXPECT_EQ(chosen, std::vector<int>{1});
      EXPECT_EQ(items(d, groupdlg::MEMBERS), members);
      EXPECT_EQ(items(d, groupdlg::ALL_GROUPS), groups);
      // Nothing was added, so Close asks nothing.
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    int status = 0;
    GROUP_DIALOG_OPEN(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(questions_asked(), 0);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    ui::BOXES_SHOWN_CLEAR();
  }
  EXPECT_EQ(GROUP[1].NLISTA, 0);
  EXPECT_EQ(GROUP[1].NLISTB, 1);
}

// The group box can be typed into, but the dialog edits three groups only: a
// number above 3 names no group, so the name, Add and Remove change nothing
// (a fourth group would lie past the three the dialog holds).
TEST_F(GroupDialog, AGroupNumberAboveThreeNamesNoGroup) {
  for (const char* typed : {"4", "9"}) {
    SCOPED_TRACE(typed);
    std::vector<std::string> members;
    ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [&](Dialog& d) {
      int s = 0;
      ui::DLG_USER_EDIT(d, groupdlg::GROUP_NUMBER, typed, s);
      ui::DLG_USER_EDIT(d, groupdlg::NAME, "Ghost", s);
      ui::DLG_USER_LEAVE(d, groupdlg::NAME, s);
      add(d, groupdlg::KIND_BUS, "     3");
      ui::DLG_USER_SELECT(d, groupdlg::MEMBERS, 1, s);
      ui::DLG_USER_CLICK(d, groupdlg::REMOVE, s);
      members = items(d, groupdlg::ALL_GROUPS);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    int status = 0;
    GROUP_DIALOG_OPEN(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(questions_asked(), 0);
    ui::BOXES_SHOWN_CLEAR();
    ASSERT_EQ(members.size(), 5u);  // three group lines, North's bus, South's zone
    EXPECT_EQ(GROUP[1].NAME.trimmed(), "North");
    EXPECT_EQ(GROUP[1].NLISTB, 1);
    EXPECT_EQ(GROUP[2].NLISTZ, 1);
    EXPECT_EQ(GROUP[3].NLISTB, 0);
    EXPECT_TRUE(GROUP[3].NAME.trimmed().empty());
    EXPECT_EQ(GROUP[4].NLISTB, 0);
  }
}

TEST_F(GroupDialog, SaveAsksToApplyAndWritesTheGroupsToTheDefinitionsFile) {
  const auto file = scratch("groups.def");
  std::filesystem::remove(file);
  std::string proposed;
  GROUP_SAVE_FILE_DIALOG = [&](std::string_view proposal, std::string& chosen) {
    proposed = std::string(proposal);
    chosen = file.string();
    return true;
  };
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  ui::HEADLESS_DIALOG_SCRIPT(GROUP_DIALOG_ID, [](Dialog& d) {
    add(d, groupdlg::KIND_BUS, "     7");
    int s = 0;
    ui::DLG_USER_CLICK(d, groupdlg::SAVE_FILE, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    EXPECT_FALSE(ui::DLG_IS_OPEN(d)) << "applied before saving: Close asks nothing";
  });
  int status = 0;
  GROUP_DIALOG_OPEN(status);
  GROUP_SAVE_FILE_DIALOG = nullptr;
  EXPECT_EQ(proposed, "*.def");
  EXPECT_TRUE(box_shown("Confirm Data Update", "Modifications haven\u00b4t been updated yet. Update before saving file?"));
  ASSERT_EQ(GROUP[1].NLISTB, 2);
  ASSERT_TRUE(std::filesystem::exists(file));

  // The file read back gives the groups that were saved.
  GROUP_CLEAR_ALL(status);
  ASSERT_EQ(open_case(file), 0);
  EXPECT_EQ(GROUP[1].NAME.trimmed(), "North");
  ASSERT_EQ(GROUP[1].NLISTB, 2);
  EXPECT_EQ(GROUP[1].LISTB[1], (EXTNUM{7, 0}));
  EXPECT_EQ(GROUP[2].NLISTZ, 1);
}

}  // namespace
}  // namespace kelvora::dlgtest
