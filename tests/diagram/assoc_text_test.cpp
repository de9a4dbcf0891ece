// The Associate Text dialog, scripted as the user fills it.

#include "diagram/assoc_text.h"
#include "diagram_fixture.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"

namespace kelvora::diagramtest {
namespace {

class AssocText : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    open_ieee14();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ui::BOXES_SHOWN_CLEAR();
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    DiagramTest::TearDown();
  }
  // An output variable placed at (40, 40) through the insert command.
  static void place() {
    DRW_CMD_PLACE(drwkind::TEXTBOX);
    click(40, 40);
  }
};

TEST_F(AssocText, EachKindBindsTheBoxToWhatTheFieldsName) {
  struct Case {
    int button;
    const char* element;
    const char* variable;
    int kind, code, n1, n2;
  } cases[] = {
      {0, "14", "Volt", txkind::BUS, 4, 14, 0},
      {1021, "     2   - 1", "Qg (MVAR)", txkind::GEN, 2, 2, 0},
      {1022, "     3   - 1", "Pl (MW)", txkind::LOAD, 1, 3, 0},
      {1023, "     4    -      9    - 1", "P to-from (MW)", txkind::BRANCH, 3, 4, 9},
  };
  for (const Case& c : cases) {
    ui::HEADLESS_DIALOG_SCRIPT(ASSOC_TEXT_RESOURCE, [c](ui::Dialog& d) {
      int s = 0;
      if (c.button != 0) ui::DLG_USER_CLICK(d, c.button, s);
      ui::DLG_USER_EDIT(d, 1026, c.element, s);
      ui::DLG_USER_EDIT(d, 1028, c.variable, s);
      ui::DLG_USER_CLICK(d, 1019, s);
    });
    const int before = TXBOXD.count();
    place();
    ASSERT_EQ(TXBOXD.count(), before + 1) << c.element;
    const DRAW_TEXT_BOX& b = TXBOXD[TXBOXD.count()];
    EXPECT_EQ(b.KIND, c.kind) << c.element;
    EXPECT_EQ(b.QUANTITY, c.code) << c.element;
    EXPECT_EQ(b.NUM1.main, c.n1) << c.element;
    EXPECT_EQ(b.NUM2.main, c.n2) << c.element;
    EXPECT_EQ(IS_TRUE(DIALOG_OPEN_FLAG.load()), false);
  }
  // The branch box is labelled with its second number first (code 3).
  EXPECT_EQ(TTTEXT[4].substr(0, 29), "Branch      9   -     4   #1 ");
}

// The branch field is read list-directed as from, separator, to, separator,
// circuit: commas separate as blanks do, a quoted circuit reads as its text,
// and only too few items is a typing error (status 7500's box). A branch the
// case lacks (4-8) binds nothing. Apply that binds nothing keeps the dialog
// open; Cancel then ends it without a box.
TEST_F(AssocText, BranchFieldIsReadAsFiveListItems) {
  struct Case {
    const char* element;
    bool binds;
    const char* box;  // text of the box Apply shows, "" for none
  } cases[] = {
      {"     4    -      9    - 1", true, ""},
      {"4,-,9,-,1", true, ""},
      {"4 - 9 - '1'", true, ""},
      {"4 - 9", false, "Error: Imput data error, check typing."},
      {"", false, "Error: Imput data error, check typing."},
      {"4 - 8 - 1", false, "No such branch."},
  };
  for (const Case& c : cases) {
    ui::BOXES_SHOWN_CLEAR();
    const int before = TXBOXD.count();
    ui::HEADLESS_DIALOG_SCRIPT(ASSOC_TEXT_RESOURCE, [c](ui::Dialog& d) {
      int s = 0;
      ui::DLG_USER_CLICK(d, 1023, s);
      ui::DLG_USER_EDIT(d, 1026, c.element, s);
      ui::DLG_USER_EDIT(d, 1028, "Q from-to (MVAR)", s);
      ui::DLG_USER_CLICK(d, 1019, s);
      if (!c.binds) ui::DLG_USER_CLICK(d, 2, s);
    });
    place();
    const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
    if (c.box[0] == '\0') {
      EXPECT_TRUE(boxes.empty()) << c.element;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.element;
      EXPECT_EQ(boxes[0].text, c.box) << c.element;
      EXPECT_EQ(boxes[0].caption, std::string(c.box[0] == 'E' ? "Error" : "Associate Text")) << c.element;
    }
    if (!c.binds) {
      EXPECT_EQ(TXBOXD.count(), before) << c.element;
      continue;
    }
    ASSERT_EQ(TXBOXD.count(), before + 1) << c.element;
    const DRAW_TEXT_BOX& b = TXBOXD[TXBOXD.count()];
    EXPECT_EQ(b.KIND, txkind::BRANCH) << c.element;
    EXPECT_EQ(b.QUANTITY, 2) << c.element;
    EXPECT_EQ(b.NUM1.main, 4) << c.element;
    EXPECT_EQ(b.NUM2.main, 9) << c.element;
    EXPECT_EQ(std::string(b.IDENT.data(), 6), "1     ") << c.element;
  }
}

TEST_F(AssocText, ListsFollowTheKindAndCancelAddsNoBox) {
  int buses = 0, branches = 0, bus_again = 0;
  std::string heading;
  ui::HEADLESS_DIALOG_SCRIPT(ASSOC_TEXT_RESOURCE, [&](ui::Dialog& d) {
    int s = 0;
    buses = ui::DLG_LIST_COUNT(d, 1026, s);
    ui::DLG_USER_CLICK(d, 1023, s);
    branches = ui::DLG_LIST_COUNT(d, 1026, s);
    ui::DLG_GET_TEXT(d, 1029, heading, s);
    ui::DLG_USER_CLICK(d, 1020, s);
    bus_again = ui::DLG_LIST_COUNT(d, 1028, s);
    ui::DLG_USER_CLOSE(d, s);
  });
  place();
  EXPECT_EQ(buses, 14);
  EXPECT_EQ(branches, 20);
  EXPECT_EQ(heading, "From - To # ID");
  EXPECT_EQ(bus_again, 6);
  EXPECT_EQ(TXBOXD.count(), 0);
  // Apply on a bus that does not exist keeps the dialog open; Cancel then leaves nothing.
  ui::HEADLESS_DIALOG_SCRIPT(ASSOC_TEXT_RESOURCE, [](ui::Dialog& d) {
    int s = 0;
    ui::DLG_USER_EDIT(d, 1026, "77", s);
    ui::DLG_USER_EDIT(d, 1028, "Volt", s);
    ui::DLG_USER_CLICK(d, 1019, s);
    EXPECT_EQ(s, 0);
    ui::DLG_USER_CLICK(d, 2, s);
  });
  place();
  EXPECT_EQ(TXBOXD.count(), 0);
  // Another data dialog open: the warning, no dialog, no box.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  place();
  DIALOG_OPEN_FLAG.store(L_FALSE);
  EXPECT_EQ(TXBOXD.count(), 0);
}

}  // namespace
}  // namespace kelvora::diagramtest
