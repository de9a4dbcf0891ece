// The options dialog, scripted through the headless form.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "platform/ui/form.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"
#include "shell/options.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using ui::Dialog;

// The page dialog shown in tab page index of the options dialog.
Dialog& page(Dialog& main, int index) {
  // Both the tab control and the index must match; the index alone does not identify a page.
  for (const ui::TabPage& p : main.state().pages)
    if (p.tab_id == OPTIONS_TAB && p.index == index) return *p.page;
  // ADD_FAILURE marks the test as failed but lets it go on, so a valid reference is still needed;
  // the main dialog serves as one. FAIL() cannot be used here because it returns without a value.
  ADD_FAILURE() << "no page " << index;
  return main;
}

// The status is not passed on, so a caller judges by the text alone, which starts out empty.
std::string text_of(const Dialog& d, int id) {
  int s = 0;
  std::string t;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

// Each test registers a script for OPTIONS_DIALOG_ID, then calls OPTIONS_DIALOG, which runs the
// script on the dialog in place of a user. The script edits and clicks, and the test checks the
// global parameters once the call has returned. Those globals outlive a test, so SetUp puts the
// defaults back.
class OptionsDialog : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    PRM_SET_DEFAULTS();
  }
  void TearDown() override {
    // Scripts hold references to locals of the test body, which are gone by now, so none may stay
    // registered for a later dialog.
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ShellTest::TearDown();
  }
};

TEST_F(OptionsDialog, ShowsTheRunParameters) {
  PRM_TAPMAX_HIGH = 2.0;
  PRM_MISMATCH_TOL = 0.001;
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 30;
  // The checks inside the script count only if it runs; this flag fails the test when the dialog
  // did not open.
  bool seen = false;
  ui::HEADLESS_DIALOG_SCRIPT(OPTIONS_DIALOG_ID, [&seen](Dialog& d) {
    seen = true;
    EXPECT_EQ(text_of(page(d, 2), 1122), "30");
    EXPECT_EQ(text_of(page(d, 2), 1124), "0.001000");
    Dialog& network = page(d, 4);
    EXPECT_EQ(text_of(network, 2094), "2.0000");
    int s = 0;
    // Starts as true so that the check passes only if the call really writes false.
    bool enabled = true;
    ui::DLG_GET_ENABLE(network, 2094, enabled, s);
    EXPECT_FALSE(enabled);
    // No area interchange data: the box is disabled.
    ui::DLG_GET_ENABLE(page(d, 2), 1027, enabled, s);
    EXPECT_FALSE(enabled);
  });
  OPTIONS_DIALOG();
  EXPECT_TRUE(seen);
  // The flag must be down once the dialog is over, or the next data dialog would be refused.
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// The tolerance floor is the parameter file's: a tolerance typed below 1e-6
// is not loosened, and one that is never met (0) takes the smallest allowed.
TEST_F(OptionsDialog, ApplyStoresFieldsWithTheToleranceFloorAndZeroForBadEntries) {
  // The iterations column covers two kinds of bad entry: an empty field stores 0 without a word,
  // while "abc" stores 0 and shows the "Invalid Maximum Iterations!" box.
  const struct {
    const char* tolerance;
    const char* iterations;
    double stored_tolerance;
    int stored_iterations;
    bool message;
    const char* warning;  // the line that names the raised value, or none
  } cases[] = {
      {"0", "25", 1e-12, 25, false, "Warning(PRM): Options dialog: mismatch tolerance 0 is below "
                                    "the smallest value allowed; 1e-12 used"},
      {"1e-9", "", 1e-9, 0, false, nullptr},
      {"1e-13", "40", 1e-12, 40, false, "Warning(PRM): Options dialog: mismatch tolerance 1e-13 "
                                        "is below the smallest value allowed; 1e-12 used"},
      {"0.0005", "abc", 0.0005, 0, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tolerance);
    // Boxes and lines pile up across rounds; without clearing, the warning of the "0" row would
    // make the "1e-9" row look warned as well.
    ui::BOXES_SHOWN_CLEAR();
    ui::MSGWIN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPT(OPTIONS_DIALOG_ID, [&c](Dialog& d) {
      int s = 0;
      ui::DLG_USER_EDIT(page(d, 2), 1124, c.tolerance, s);
      ui::DLG_USER_EDIT(page(d, 2), 1122, c.iterations, s);
      // The same good value in every row shows that a bad iteration count on page 2 does not keep
      // the fields of page 3 from being stored.
      ui::DLG_USER_EDIT(page(d, 3), 1524, "12.5", s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    OPTIONS_DIALOG();
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so it tells 1e-12 from 0, which
    // a fixed absolute margin such as 1e-9 would not.
    EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, c.stored_tolerance);
    EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, c.stored_iterations);
    EXPECT_DOUBLE_EQ(PRM_TDS_STEP_MAX, 12.5);
    EXPECT_EQ(shelltest::box_shown("Message", "Invalid Maximum Iterations!"), c.message);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    const bool warned = std::any_of(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("Warning(PRM)"); });
    EXPECT_EQ(warned, c.warning != nullptr);
    if (c.warning != nullptr) EXPECT_NE(std::find(lines.begin(), lines.end(), c.warning), lines.end()) << lines.back();
  }
}

// Integration tolerances of 0 (an error weight of 1/0) take the parameter
// file's smallest, 1e-7, and the message window names it; others are stored
// as typed.
TEST_F(OptionsDialog, ApplyRaisesIntegrationTolerancesOfZeroAndSaysSo) {
  // The second row mixes a good and a negative entry: 0.001 is kept while -1 is raised to 1e-7, so
  // each field is judged by itself. An empty list means that no warning may appear.
  const struct {
    const char* rtol;
    const char* atol;
    double stored_rtol, stored_atol;
    std::vector<std::string> said;
  } cases[] = {
      {"0", "0", 1e-7, 1e-7,
       {"Warning(PRM): Options dialog: relative tolerance 0 is below the smallest value allowed; 1e-07 used",
        "Warning(PRM): Options dialog: absolute tolerance 0 is below the smallest value allowed; 1e-07 used"}},
      {"0.001", "-1", 0.001, 1e-7,
       {"Warning(PRM): Options dialog: absolute tolerance -1 is below the smallest value allowed; 1e-07 used"}},
      {"0.002", "0.0005", 0.002, 0.0005, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rtol) + " " + c.atol);
    ui::MSGWIN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPT(OPTIONS_DIALOG_ID, [&c](Dialog& d) {
      int s = 0;
      ui::DLG_USER_EDIT(page(d, 3), 1525, c.rtol, s);
      ui::DLG_USER_EDIT(page(d, 3), 1526, c.atol, s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    OPTIONS_DIALOG();
    EXPECT_DOUBLE_EQ(PRM_TDS_RTOL, c.stored_rtol);
    EXPECT_DOUBLE_EQ(PRM_TDS_ATOL, c.stored_atol);
    std::vector<std::string> said;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      if (l.starts_with("Warning(PRM)")) said.push_back(l);
    // Comparing whole lists checks the number and the order of the warnings too: relative
    // tolerance first, then absolute.
    EXPECT_EQ(said, c.said);
  }
  // The last row leaves 0.002 and 0.0005 in these globals; they are set again so that those values
  // do not outlast the test.
  PRM_TDS_RTOL = PRM_TDS_ATOL = 0.0001;
}

// A value its field cannot show (1e-8 in F8.6 is "0.000000", a count past
// I5 is "*****", 0.123456789 in F7.5 is "0.12346") survives Apply while the
// field is left as shown; an edited field is read.
TEST_F(OptionsDialog, ApplyKeepsWhatAFieldCannotShowUnlessTheUserEditsIt) {
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edited" : "left as shown");
    // Set again in each round, because the round before has stored its own values.
    PRM_MISMATCH_TOL = 1e-8;
    PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 123456;
    PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P = 0.123456789;
    PRM_TDS_RTOL = 1e-7;
    ui::HEADLESS_DIALOG_SCRIPT(OPTIONS_DIALOG_ID, [edit](Dialog& d) {
      int s = 0;
      EXPECT_EQ(text_of(page(d, 2), 1124), "0.000000");
      EXPECT_EQ(text_of(page(d, 2), 1122), "*****");
      if (edit) {
        ui::DLG_USER_EDIT(page(d, 2), 1124, "0.000002", s);
        ui::DLG_USER_EDIT(page(d, 2), 1122, "40", s);
        ui::DLG_USER_EDIT(page(d, 2), 2261, "0.2", s);
        ui::DLG_USER_EDIT(page(d, 3), 1525, "0.001", s);
      }
      // Apply and then OK store twice, and an untouched field must survive both. Were the shown
      // "0.000000" read back, the tolerance would be taken as 0 and raised to 1e-12 instead of
      // staying 1e-8.
      ui::DLG_USER_CLICK(d, OPTIONS_APPLY_BUTTON, s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    OPTIONS_DIALOG();
    EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, edit ? 2e-6 : 1e-8);
    EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, edit ? 40 : 123456);
    EXPECT_DOUBLE_EQ(PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P, edit ? 0.2 : 0.123456789);
    EXPECT_DOUBLE_EQ(PRM_TDS_RTOL, edit ? 0.001 : 1e-7);
  }
}

TEST_F(OptionsDialog, BusResultsIsStoredAtOnceAndCloseStoresNothingMore) {
  RPT_BUS = true;
  RPT_FLOW = true;
  PRM_TDS_STEP_MAX = 100.0;
  ui::HEADLESS_DIALOG_SCRIPT(OPTIONS_DIALOG_ID, [](Dialog& d) {
    int s = 0;
    Dialog& report = page(d, 1);
    ui::DLG_USER_CLICK(report, 1179, s);  // clears Bus Results
    // Both start as true, so only the calls below can turn them false. Clearing 1179 unchecks and
    // disables 1180 in the dialog, yet RPT_FLOW stays true at the end, as Close does not store
    // that change.
    bool checked = true, enabled = true;
    ui::DLG_GET_CHECK(report, 1180, checked, s);
    ui::DLG_GET_ENABLE(report, 1180, enabled, s);
    EXPECT_FALSE(checked);
    EXPECT_FALSE(enabled);
    // A pending edit for Close to throw away: the step limit must still be 100 afterwards, not 7.
    ui::DLG_USER_EDIT(page(d, 3), 1524, "7", s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);  // Close
  });
  OPTIONS_DIALOG();
  EXPECT_FALSE(RPT_BUS);
  EXPECT_TRUE(RPT_FLOW);
  EXPECT_DOUBLE_EQ(PRM_TDS_STEP_MAX, 100.0);
}

TEST_F(OptionsDialog, ApplyTwiceKeepsTheDialogAndTheValues) {
  int applied_open = 0;
  ui::HEADLESS_DIALOG_SCRIPT(OPTIONS_DIALOG_ID, [&applied_open](Dialog& d) {
    int s = 0;
    ui::DLG_USER_EDIT(page(d, 2), 1127, "1.07", s);
    ui::DLG_USER_CLICK(d, OPTIONS_APPLY_BUTTON, s);
    ui::DLG_USER_CLICK(d, OPTIONS_APPLY_BUTTON, s);
    // Counts only if the script ran and the dialog outlived both Apply clicks. The script ends
    // without OK or Close, and OPTIONS_DIALOG returns all the same.
    if (ui::DLG_IS_OPEN(d)) ++applied_open;
  });
  OPTIONS_DIALOG();
  EXPECT_EQ(applied_open, 1);
  EXPECT_DOUBLE_EQ(PRM_VBAND_HIGH, 1.07);
}

TEST_F(OptionsDialog, ASecondDataDialogIsRefused) {
  // Raised by hand to stand for another data dialog that is still open.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  // Emptied first, so that an empty list afterwards means this call showed no dialog.
  ui::HEADLESS_DIALOGS_SHOWN_CLEAR();
  OPTIONS_DIALOG();
  EXPECT_TRUE(shelltest::box_shown("Warning", "Have to close current dialog box to open a new one."));
  EXPECT_TRUE(ui::HEADLESS_DIALOGS_SHOWN().empty());
  // Nothing else takes the hand-set flag down at this point, and left up it would block later
  // calls of OPTIONS_DIALOG.
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace
}  // namespace kelvora
