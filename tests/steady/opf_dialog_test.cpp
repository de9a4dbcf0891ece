// The optimal power flow's execution controls dialog driven headless: what
// it shows, what Run stores and permits, and Cancel.

#include <gtest/gtest.h>

#include <string>

#include "core/run_flags.h"
#include "platform/ui/headless.h"
#include "dialogs/steady/opfdlg.h"
#include "steady/opf.h"

namespace kelvora {
namespace {

using namespace ui;

// Reads a check box through the dialog's own getter; c starts false, so a read that leaves it
// unset counts as unchecked.
bool on(const Dialog& d, int id) {
  bool c = false;
  int s = 0;
  DLG_GET_CHECK(d, id, c, s);
  return c;
}

class OpfDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    BOXES_SHOWN_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
    RUN_PERMIT_FLAG.store(L_FALSE);
    OPF_DATA_RESET();
    // Set after the reset, so that the reset cannot undo the choice; the first test expects its
    // name in the dialog.
    OPF_OBJECTIVE_TYPE = OPF_TYPE_MVARDISP;
  }
  void TearDown() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    RUN_PERMIT_FLAG.store(L_FALSE);
    OPF_OBJECTIVE_TYPE = 0;
  }
};

TEST_F(OpfDialog, RunStoresTheBoxesAndCancelKeepsThem) {
  HEADLESS_DIALOG_SCRIPT(OPF_DIALOG_ID, [](Dialog& d) {
    std::string t;
    int s = 0;
    DLG_GET_TEXT(d, opfdlg::OBJECTIVE, t, s);
    // The name is padded with blanks to ten characters.
    EXPECT_EQ(t, "MVARDISP  ");
    EXPECT_TRUE(on(d, opfdlg::CENTER));
    EXPECT_TRUE(on(d, opfdlg::UPDATE_BARRIER));
    EXPECT_FALSE(on(d, opfdlg::EQUAL_STEPS));
    EXPECT_TRUE(on(d, opfdlg::BLOCK_TAP));
    EXPECT_TRUE(on(d, opfdlg::BLOCK_SHUNT));
    // No user-defined table: the case name is out of use.
    DLG_GET_TEXT(d, opfdlg::UDT_CASE_NAME, t, s);
    EXPECT_EQ(t, " ");
    // Each click toggles its box: CENTER goes on to off, EQUAL_STEPS off to on, BLOCK_TAP on to
    // off. UPDATE_BARRIER is left alone, to show that Run keeps an untouched box.
    DLG_USER_CLICK(d, opfdlg::CENTER, s);
    DLG_USER_CLICK(d, opfdlg::EQUAL_STEPS, s);
    DLG_USER_CLICK(d, opfdlg::BLOCK_TAP, s);
    DLG_USER_CLICK(d, IDOK, s);
  });
  OPF_DIALOG_OPEN();
  EXPECT_FALSE(IS_TRUE(OPF_CENTER_VARIABLES));
  EXPECT_TRUE(IS_TRUE(OPF_EQUAL_STEPS));
  EXPECT_FALSE(IS_TRUE(OPF_BLOCK_TAPS));
  EXPECT_TRUE(IS_TRUE(OPF_UPDATE_BARRIER));
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));

  // The first Run left the permit set; without clearing it, the last check could not show that
  // Cancel grants none.
  RUN_PERMIT_FLAG.store(L_FALSE);
  HEADLESS_DIALOG_SCRIPT(OPF_DIALOG_ID, [](Dialog& d) {
    EXPECT_FALSE(on(d, opfdlg::CENTER));
    int s = 0;
    // Turns the box on again, so a Cancel that stored it would show as true below.
    DLG_USER_CLICK(d, opfdlg::CENTER, s);
    DLG_USER_CLICK(d, IDCANCEL, s);
  });
  OPF_DIALOG_OPEN();
  EXPECT_FALSE(IS_TRUE(OPF_CENTER_VARIABLES));
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

TEST_F(OpfDialog, SecondDataDialogIsRefused) {
  DIALOG_OPEN_FLAG.store(L_TRUE);
  int opened = 0;
  // The script only counts its calls, so zero means the dialog never came up.
  HEADLESS_DIALOG_SCRIPT(OPF_DIALOG_ID, [&opened](Dialog&) { ++opened; });
  OPF_DIALOG_OPEN();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  // Lowered here because TearDown does not touch this flag.
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace
}  // namespace kelvora
