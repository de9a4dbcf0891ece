// The sensitivity execution options dialog driven headless: the type and
// layout texts it shows, what Run stores and permits, and Cancel.

#include <gtest/gtest.h>

#include <string>

#include "core/run_flags.h"
#include "platform/ui/headless.h"
#include "dialogs/steady/sens_dlg.h"
#include "steady/sens.h"

namespace kelvora {
namespace {

using namespace ui;

// The headless scripts are registered under this id; with a wrong one, the test that expects no
// dialog would pass without proving anything.
constexpr int kDialog = 189;

std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  DLG_GET_TEXT(d, id, t, s);
  return t;
}

bool on(const Dialog& d, int id) {
  bool c = false;
  int s = 0;
  DLG_GET_CHECK(d, id, c, s);
  return c;
}

class SensExecDialog : public ::testing::Test {
 protected:
  // The flags and sensitivity data are globals that outlive a test. A dialog flag left set would
  // keep the next opening shut, and the row and index defaults checked below come from
  // SENS_DATA_INIT.
  void SetUp() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    BOXES_SHOWN_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
    RUN_PERMIT_FLAG.store(L_FALSE);
    SENS_DATA_INIT();
  }
  void TearDown() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    RUN_PERMIT_FLAG.store(L_FALSE);
  }
};

TEST_F(SensExecDialog, RunStoresTheChoiceAndTheNextOpeningShowsIt) {
  SENS_TYPE = 4;
  HEADLESS_DIALOG_SCRIPT(kDialog, [](Dialog& d) {
    // The text is compared with its trailing blanks: 39 characters plus 11 blanks make 50.
    EXPECT_EQ(text(d, 1544), std::string("dPF/dPF   (MW Flow per branch openning)").append(11, ' '));
    EXPECT_EQ(text(d, 2174), "Branch to Open in Row and Branch with MW Change in Column");
    EXPECT_EQ(text(d, 2173), "Branch with MW Change in Row and Branch to Open in Column");
    // Fresh data: controls in the rows, indices.
    EXPECT_TRUE(on(d, 2174));
    EXPECT_TRUE(on(d, 2175));
    int s = 0;
    // Moves both choices off their defaults, so the values checked after Run cannot be left over
    // from the initial data.
    DLG_USER_CLICK(d, 2173, s);
    DLG_USER_CLICK(d, 2176, s);
    DLG_USER_CLICK(d, 1, s);
  });
  SENS_EXEC_DLG_OPEN();
  EXPECT_EQ(SENS_CTRL_IN_ROWS, L_FALSE);
  EXPECT_EQ(SENS_REPORT_ESTIMATES, L_TRUE);
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));

  // Cleared because Run has just set it; otherwise the last check could not tell that Cancel
  // grants no permit.
  RUN_PERMIT_FLAG.store(L_FALSE);
  HEADLESS_DIALOG_SCRIPT(kDialog, [](Dialog& d) {
    EXPECT_TRUE(on(d, 2173));
    EXPECT_FALSE(on(d, 2174));
    EXPECT_TRUE(on(d, 2176));
    // Cancel after a change keeps the former options and permits nothing.
    int s = 0;
    // Had Cancel stored this click, SENS_CTRL_IN_ROWS would be L_TRUE again.
    DLG_USER_CLICK(d, 2174, s);
    DLG_USER_CLICK(d, 2, s);
  });
  SENS_EXEC_DLG_OPEN();
  EXPECT_EQ(SENS_CTRL_IN_ROWS, L_FALSE);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

TEST_F(SensExecDialog, AnotherOpenDialogKeepsItShut) {
  DIALOG_OPEN_FLAG.store(L_TRUE);
  bool shown = false;
  HEADLESS_DIALOG_SCRIPT(kDialog, [&shown](Dialog&) { shown = true; });
  SENS_EXEC_DLG_OPEN();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  // TearDown does not reset this flag, so the test that set it does.
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace
}  // namespace kelvora
