/*
 * Runs the dialog field readers against a headless dialog with one edit control, then the guarded
 * opening of a data dialog. Each reader case puts text in the field, reads it back as a value and
 * looks at the boxes recorded meanwhile, so both the result and the warning are checked. The
 * record of boxes is shared by all the tests here, so it has to be cleared before each step whose
 * boxes are examined.
 */
#include "core/dlg_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_flags.h"
#include "platform/ui/headless.h"

namespace kelvora {
namespace {

constexpr int kField = 101;
constexpr int kMissing = 999;

class DialogFields : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::DialogTemplate tpl;
    tpl.resource = 64001;
    tpl.caption = "Field readers";
    ui::ControlTemplate edit;
    edit.id = kField;
    edit.kind = ui::ControlKind::EDIT;
    tpl.controls.push_back(edit);
    int status = 0;
    ui::DLG_INIT(dlg_, tpl, status);
    ASSERT_EQ(status, 0);
    ui::BOXES_SHOWN_CLEAR();
  }
  void TearDown() override { ui::DLG_UNINIT(dlg_); }

  // Clears the recorded boxes after the text is stored, so that box_text() sees only what the
  // reader under test shows.
  void set(const std::string& text) {
    int status = 0;
    ui::DLG_SET_TEXT(dlg_, kField, text, status);
    ASSERT_EQ(status, 0);
    ui::BOXES_SHOWN_CLEAR();
  }
  // The text of the one box shown since set(), or "" when none was.
  std::string box_text() {
    const auto boxes = ui::BOXES_SHOWN();
    if (boxes.empty()) return "";
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function returning a string. The early return above keeps boxes[0] valid even when this
    // check fails.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::WARNING);
    EXPECT_EQ(boxes[0].caption, "Message");
    return boxes[0].text;
  }

  ui::Dialog dlg_;
};

TEST_F(DialogFields, RealField) {
  struct Case {
    const char* text;
    double value;
    bool box;
  };
  // Reading stops at a comma or blank after the number, so "3,4" gives 3 and "-0.25 MW" gives
  // -0.25. An empty or blank field is a silent 0, while text that is no number gives 0 with a box.
  const Case cases[] = {
      {"1.5e2", 150.0, false}, {"  7  ", 7.0, false}, {"3,4", 3.0, false}, {"-0.25 MW", -0.25, false},
      {"abc", 0.0, true},      {"", 0.0, false},      {"     ", 0.0, false},
      // Not finite numbers: refused as text that is no number.
      {"nan", 0.0, true},      {"Infinity", 0.0, true}, {"-inf", 0.0, true},   {"1e999", 0.0, true},
  };
  for (const Case& c : cases) {
    set(c.text);
    // The label is passed with a leading blank and expected in the box without it.
    EXPECT_DOUBLE_EQ(DLG_READ_REAL(dlg_, kField, " Pgmax"), c.value) << "'" << c.text << "'";
    EXPECT_EQ(box_text(), c.box ? "Pgmax" : "") << "'" << c.text << "'";
  }
}

TEST_F(DialogFields, IntegerField) {
  struct Case {
    const char* text;
    int value;
    bool box;
  };
  // A comma ends the number, so "12,5" reads as 12, but a decimal point makes the text invalid:
  // "1.5" gives 0 and a box.
  const Case cases[] = {
      {"30", 30, false}, {" -4 ", -4, false}, {"12,5", 12, false},
      {"1.5", 0, true},  {"x1", 0, true},     {"", 0, false},
  };
  for (const Case& c : cases) {
    set(c.text);
    EXPECT_EQ(DLG_READ_INT(dlg_, kField, "Invalid Maximum Iterations!"), c.value) << "'" << c.text << "'";
    EXPECT_EQ(box_text(), c.box ? "Invalid Maximum Iterations!" : "") << "'" << c.text << "'";
  }
}

TEST_F(DialogFields, BusNumberField) {
  struct Case {
    const char* text;
    EXTNUM value;
  };
  // Cutting "1234567890.1" to 9 columns loses the point, so the first six digits become the main
  // number and the sub-number is 0. Leading blanks are skipped before the cut: taking the first 9
  // columns of " 123456.12" would leave sub-number 1, not 12.
  const Case cases[] = {
      {"1234.5", {1234, 5}}, {"1234", {1234, 0}}, {"  77 next", {77, 0}}, {"", {0, 0}},
      {"12A4.5", {0, 5}},    // the parts that can be read
      {"1234567890.1", {123456, 0}},  // token cut to 9 columns
      // The first item wherever it starts, not the first 9 columns.
      {" 123456.12", {123456, 12}}, {"          5", {5, 0}}, {"   1234.5 NORTH", {1234, 5}},
  };
  for (const Case& c : cases) {
    set(c.text);
    EXPECT_EQ(DLG_READ_BUSNUM(dlg_, kField, "New Bus ID"), c.value) << "'" << c.text << "'";
    EXPECT_EQ(box_text(), "") << "'" << c.text << "'";
  }
}

TEST_F(DialogFields, FieldThatCannotBeRead) {
  // A control id the dialog does not have gives zero from all three readers; the real and integer
  // readers also show their label, while the bus number reader stays silent.
  EXPECT_DOUBLE_EQ(DLG_READ_REAL(dlg_, kMissing, "Area Number"), 0.0);
  EXPECT_EQ(box_text(), "Area Number");
  ui::BOXES_SHOWN_CLEAR();
  EXPECT_EQ(DLG_READ_INT(dlg_, kMissing, "Area Number"), 0);
  EXPECT_EQ(box_text(), "Area Number");
  ui::BOXES_SHOWN_CLEAR();
  EXPECT_EQ(DLG_READ_BUSNUM(dlg_, kMissing, "New Bus ID"), (EXTNUM{0, 0}));
  EXPECT_EQ(box_text(), "");
}

// One data dialog at a time: the flag is held exactly while a dialog runs,
// a second opening is refused with the warning, and a template that cannot
// be shown leaves no flag set behind it.
TEST(DataDialogOpen, HoldsTheFlagOnlyWhileShown) {
  constexpr int kResource = 64002;
  ui::DialogTemplate tpl;
  tpl.resource = kResource;
  tpl.caption = "Data";
  ui::ControlTemplate edit;
  edit.id = kField;
  edit.kind = ui::ControlKind::EDIT;
  tpl.controls.push_back(edit);
  const char* kBusy = "Have to close current dialog box to open a new one.";
  DIALOG_OPEN_FLAG.store(L_FALSE);
  ui::BOXES_SHOWN_CLEAR();
  ui::HEADLESS_DIALOGS_SHOWN_CLEAR();

  int fills = 0, nested_fills = 0;
  bool held_while_shown = false;
  // The script runs while the outer dialog is up, which is the moment to sample the flag and to
  // try a second opening.
  ui::HEADLESS_DIALOG_SCRIPT(kResource, [&](ui::Dialog&) {
    held_while_shown = (DIALOG_OPEN_FLAG.load() & 1) != 0;
    DLG_DATA_DIALOG_OPEN(tpl, "cannot", [&](ui::Dialog&, int&) { ++nested_fills; });
  });
  // The fill callback runs once per successful opening, so the counters tell which openings got as
  // far as filling their fields.
  DLG_DATA_DIALOG_OPEN(tpl, "cannot", [&](ui::Dialog& d, int& status) {
    ++fills;
    ui::DLG_SET_TEXT(d, kField, "30", status);
  });
  EXPECT_EQ(fills, 1);
  EXPECT_TRUE(held_while_shown);
  EXPECT_EQ(nested_fills, 0);
  EXPECT_EQ(DIALOG_OPEN_FLAG.load(), L_FALSE);
  ASSERT_EQ(ui::HEADLESS_DIALOGS_SHOWN().size(), 1u);
  EXPECT_TRUE(ui::HEADLESS_DIALOGS_SHOWN()[0].modal);
  ASSERT_EQ(ui::BOXES_SHOWN().size(), 1u);
  // The single box comes from the nested opening; the outer one showed none.
  EXPECT_EQ(ui::BOXES_SHOWN()[0].text, kBusy);

  // A duplicate control id: the template cannot be shown.
  ui::BOXES_SHOWN_CLEAR();
  ui::DialogTemplate bad = tpl;
  bad.controls.push_back(edit);
  DLG_DATA_DIALOG_OPEN(bad, "Error(Test): Unable to open window: Data", [&](ui::Dialog&, int&) { ++fills; });
  // The count is still 1, so the fill callback was not run for the template with the repeated id.
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(DIALOG_OPEN_FLAG.load(), L_FALSE);
  ASSERT_EQ(ui::BOXES_SHOWN().size(), 1u);
  EXPECT_EQ(ui::BOXES_SHOWN()[0].kind, ui::BoxKind::ERROR);
  EXPECT_EQ(ui::BOXES_SHOWN()[0].text, "Error(Test): Unable to open window: Data");
  // The script holds references to this test's local variables, so it must be gone before they
  // are.
  ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
  ui::BOXES_SHOWN_CLEAR();
}

}  // namespace
}  // namespace kelvora
