// The Prony dialog driven headless, the analysis of a curve's samples with
// its report lines, and the selection rules of the mode report.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "core/run_flags.h"
#include "dynamics/modal/prony_curve.h"
#include "numerics/prony.h"
#include "platform/ui/headless.h"

namespace kelvora {
namespace {

using namespace ui;

// Types into and clicks through a scripted dialog, then checks the order it stores, the boxes it
// shows and the text lines of the fit that follows. A script has to be registered before the call
// that opens the dialog, because the callback plays the user while that call is running. The
// order, the scripts, the recorded boxes and the open-dialog flag are shared by the whole process,
// so the fixture resets them before each dialog test. The mode report is also fed hand-made
// arrays, which fix its selection limits without any fitting.
std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  DLG_GET_TEXT(d, id, t, s);
  return t;
}

class PronyDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    BOXES_SHOWN_CLEAR();
    // An open that finds this flag set is turned away with a message, so a value left by an
    // earlier test would keep the scripts from running.
    DIALOG_OPEN_FLAG.store(L_FALSE);
    PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
  }
  void TearDown() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    PRONY_SET_ORDER(PRONY_DEFAULT_ORDER);
  }
};

TEST_F(PronyDialog, ShowsTheOrderAndRunStoresWhatWasTyped) {
  struct Case {
    const char* typed;
    int stored;
    bool warned;
  };
  // Zero, blank and negative entries become 5 without the limit warning. 99 is the largest order
  // kept as typed, and from 100 on the order is cut to 99 with the warning.
  for (const Case c : {Case{"12", 12, false}, Case{"0", 5, false}, Case{"", 5, false}, Case{"-3", 5, false},
                       Case{"99", 99, false}, Case{"100", 99, true}, Case{"250", 99, true}}) {
    SCOPED_TRACE(c.typed);
    BOXES_SHOWN_CLEAR();
    // 40 is no case's expected result, so a Run that stored nothing would fail the check.
    PRONY_SET_ORDER(40);
    HEADLESS_DIALOG_SCRIPT(PRONY_DIALOG_RESOURCE, [&](Dialog& d) {
      // The order is right-aligned in four columns and then padded with blanks to ten characters.
      EXPECT_EQ(text(d, PRONY_ORDER_FIELD), "  40      ");
      EXPECT_EQ(text(d, PRONY_TIME_FIELD), " 0.0 ");
      int s = 0;
      DLG_USER_EDIT(d, PRONY_ORDER_FIELD, c.typed, s);
      DLG_USER_CLICK(d, IDOK, s);
    });
    PRONY_DIALOG_OPEN();
    EXPECT_EQ(PRONY_GET_ORDER(), c.stored);
    bool warned = false;
    for (const auto& b : BOXES_SHOWN()) warned = warned || b.text == "Warning(Prony): Order limited to 99.";
    EXPECT_EQ(warned, c.warned);
    EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  }
  // A mistyped order warns with the field's name and becomes 5.
  BOXES_SHOWN_CLEAR();
  HEADLESS_DIALOG_SCRIPT(PRONY_DIALOG_RESOURCE, [](Dialog& d) {
    int s = 0;
    DLG_USER_EDIT(d, PRONY_ORDER_FIELD, "abc", s);
    DLG_USER_CLICK(d, IDOK, s);
  });
  PRONY_DIALOG_OPEN();
  EXPECT_EQ(PRONY_GET_ORDER(), 5);
  ASSERT_FALSE(BOXES_SHOWN().empty());
  EXPECT_NE(BOXES_SHOWN().back().text.find("Model Order"), std::string::npos);
}

TEST_F(PronyDialog, CancelAndABusyDialogKeepTheOrder) {
  PRONY_SET_ORDER(17);
  HEADLESS_DIALOG_SCRIPT(PRONY_DIALOG_RESOURCE, [](Dialog& d) {
    int s = 0;
    DLG_USER_EDIT(d, PRONY_ORDER_FIELD, "30", s);
    DLG_USER_CLICK(d, IDCANCEL, s);
  });
  PRONY_DIALOG_OPEN();
  EXPECT_EQ(PRONY_GET_ORDER(), 17);
  HEADLESS_DIALOG_SCRIPTS_CLEAR();
  DIALOG_OPEN_FLAG.store(L_TRUE);
  // The cancelled dialog above was shown, so the record is emptied before checking that the
  // refused one was not.
  HEADLESS_DIALOGS_SHOWN_CLEAR();
  PRONY_DIALOG_OPEN();
  EXPECT_TRUE(HEADLESS_DIALOGS_SHOWN().empty());
  ASSERT_FALSE(BOXES_SHOWN().empty());
  EXPECT_EQ(BOXES_SHOWN().back().text, "Have to close current dialog box to open a new one.");
  // TearDown does not reset this flag, so the test releases it for whatever runs next in the
  // process.
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

TEST_F(PronyDialog, RunOnACurveReportsItsModes) {
  // A machine angle swinging at 0.8 Hz, decaying at 0.4 1/s, after an event
  // at 1 s; sampled at 0.01 s for 16 s.
  std::vector<float> t, v;
  for (int i = 0; i <= 1600; ++i) {
    const double ti = i * 0.01;
    t.push_back(static_cast<float>(ti));
    // The sine starts at zero at 1 s, so the curve leaves 30 degrees without a jump.
    v.push_back(static_cast<float>(ti < 1.0 ? 30.0 : 30.0 + 12.0 * std::exp(-0.4 * (ti - 1.0)) * std::sin(2 * M_PI * 0.8 * (ti - 1.0))));
  }
  HEADLESS_DIALOG_SCRIPT(PRONY_DIALOG_RESOURCE, [](Dialog& d) {
    int s = 0;
    DLG_USER_EDIT(d, PRONY_ORDER_FIELD, "20", s);
    DLG_USER_CLICK(d, IDOK, s);
  });
  int status = -1;
  const auto lines = testing_core::slave_lines(
      [&] { PRONY_RUN_ON_SAMPLES(t.data(), v.data(), static_cast<int>(t.size()), 1.0, "Ang(deg) 101          ", status); });
  EXPECT_EQ(status, 0);
  // Six head lines come before the table, so at least one mode row must follow; the row loop below
  // starts at index 6.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Prony Analysis:");
  EXPECT_EQ(lines[1].rfind("  Fitting error = ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" = (original - computed)**2)"), std::string::npos);
  // The label was passed with trailing blanks, which the report drops.
  EXPECT_EQ(lines[2], " Signal: Ang(deg) 101");
  EXPECT_EQ(lines[3].substr(0, 31), " Initial System order:   20 To ");
  EXPECT_EQ(lines[4], " Selected Modes:");
  // The swing: 0.8 Hz, 0.4 1/s, damping ratio (0.4 / 2 pi) / 0.8.
  bool found = false;
  for (std::size_t k = 6; k < lines.size(); ++k) {
    double f = 0, d = 0, r = 0, a = 0, ph = 0;
    ASSERT_EQ(std::sscanf(lines[k].c_str(), "%lf %lf %lf %lf %lf", &f, &d, &r, &a, &ph), 5) << lines[k];
    if (std::fabs(f - 0.8) < 1e-3) {
      found = true;
      EXPECT_NEAR(d, 0.4, 2e-4);
      // The ratio is decay over 2 pi f, 0.0796 here. Dividing by the full modulus of the root
      // would give 0.0793, just outside the tolerance.
      EXPECT_NEAR(r, 0.4 / (2 * M_PI) / 0.8, 2e-4);
    }
  }
  EXPECT_TRUE(found);
  // Samples that stop before 8 s after the start time: the warning, status 0.
  const auto short_lines = testing_core::slave_lines(
      [&] { PRONY_RUN_ON_SAMPLES(t.data(), v.data(), 800, 1.0, "x", status); });
  // 800 samples end at 7.99 s, only 6.99 s after the start time.
  EXPECT_EQ(status, 0);
  ASSERT_EQ(short_lines.size(), 1u);
  EXPECT_EQ(short_lines[0], "Warning(Prony): Insufficient time window");
}

TEST(PronyReport, SelectionRulesAtTheirEdges) {
  // Rows: at 0.01 Hz, at 3.0 Hz, decay 2.0 exactly, amplitude exactly 1 %,
  // below 0.01 Hz, the largest, negative frequency.
  // The smallest damping whose decay rate 6.2832 x damp reaches 2.0.
  double at_limit = 2.0 / 6.2832;
  while (6.2832 * at_limit < 2.0) at_limit = std::nextafter(at_limit, 1.0);
  const double freq[7] = {0.01, 3.0, 1.0, 1.0, 0.009, 0.5, -0.5};
  // These are decay rates divided by 6.2832: row 0 has 0.01, which is printed as 0.0628 1/s.
  const double damp[7] = {0.01, 0.02, at_limit, 0.05, 0.01, 0.1, 0.1};
  const double ampl[7] = {0.5, 0.5, 0.5, 0.01, 0.5, 1.0, 1.0};
  const double theta[7] = {10, 20, 30, 40, 50, 60, -60};
  const auto lines = testing_core::slave_lines([&] { PRONY_MODE_REPORT(freq, damp, ampl, theta, 7, 2.5, "Spd 7  "); });
  // Four head lines and rows 0, 1 and 5. Both frequency limits are inclusive, while a decay of
  // exactly 2.0 or an amplitude of exactly 1 % of the largest is dropped.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], " Signal: Spd 7");
  EXPECT_EQ(lines[1], " Initial System order:    7 To =      2.500");
  EXPECT_EQ(lines[3], "     Freq(Hz)    Damp(1/s)   Damp Ratio    Amplitude     Phase(degrees)");
  EXPECT_EQ(lines[4], "       0.0100       0.0628       1.0000       0.5000      10.0000");
  EXPECT_EQ(lines[5], "       3.0000       0.1257       0.0067       0.5000      20.0000");
  EXPECT_EQ(lines[6], "       0.5000       0.6283       0.2000       1.0000      60.0000");
  // The percent variant: decay below 1 1/s only.
  const auto pct = testing_core::slave_lines([&] { PRONY_MODE_TABLE(freq, damp, ampl, theta, 7, 2.5, "Spd 7"); });
  ASSERT_EQ(pct.size(), 7u);
  EXPECT_EQ(pct[3], "     Freq(Hz)    Damp(%)/s   Damp Ratio    Amplitude     Phase(degrees)");
  EXPECT_EQ(pct[4], "       0.0100       6.2832     100.0000       0.5000      10.0000");
  // Decay and ratio are both scaled by 100: 6.2832 x 0.1 gives 62.8320, and 0.1 / 0.5 gives 20.
  EXPECT_EQ(pct[6], "       0.5000      62.8320      20.0000       1.0000      60.0000");
  // No modes, and modes without amplitude: the head lines only.
  EXPECT_EQ(testing_core::slave_lines([&] { PRONY_MODE_REPORT(freq, damp, ampl, theta, 0, 0.0, "x"); }).size(), 4u);
  const double zero[7] = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(testing_core::slave_lines([&] { PRONY_MODE_REPORT(freq, damp, zero, theta, 7, 0.0, "x"); }).size(), 4u);
}

}  // namespace
}  // namespace kelvora
