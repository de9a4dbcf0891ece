// The execution-controls dialog driven headless: what it shows from the
// normal option set, which words Run stores (and which it never touches),
// the field edge cases, the user-defined-table case name, Cancel, and the
// busy and title rules.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/groups/area.h"
#include "platform/ui/headless.h"
#include "reports/udt.h"
#include "dialogs/steady/pfdlg.h"

namespace kelvora {
namespace {

using namespace ui;

// Copies the first 24 32-bit words of a set and returns the one at zero-based index k, so the
// tests can compare words that have no control of their own. memcpy is used because reading the
// struct through an int pointer would break the aliasing rules. k must lie in 0 to 23; it isn't
// checked.
std::int32_t word(const PF_SETTINGS_SET& s, int k) {
  std::int32_t w[24];
  std::memcpy(w, &s, sizeof w);
  return w[k];
}

// A set with a distinct value in every word, so that a stray store shows.
PF_SETTINGS_SET marked_set() {
  PF_SETTINGS_SET s;
  std::int32_t w[24];
  // Word k holds 1000 + k, so word 6 is 1006 and a value stored in the wrong place can be traced
  // to its word. The assignments that follow replace the 14 words that have controls; the other
  // ten keep their marks.
  for (int k = 0; k < 24; ++k) w[k] = 1000 + k;
  std::memcpy(&s, w, sizeof w);
  // The counts have to be small because the marks don't fit the three-character fields: 1002 would
  // show as asterisks and be stored as 0. The load models must be within 0 to 3 to select a
  // button.
  s.ITER_GEN_QLIM = 4;
  s.ITER_TAP = 3;
  s.ITER_SHUNT = 5;
  s.LOAD_MODEL_P = 1;
  s.LOAD_MODEL_Q = 3;
  // The flags start false so that a single click has a known result, L_TRUE.
  for (LOGICAL* l : {&s.BLOCK_TAP, &s.DISCRETE_TAP, &s.BLOCK_SHIFT, &s.BLOCK_SHUNT, &s.INTERCHANGE,
                     &s.RESET_VOLTAGES, &s.FLAT_START, &s.DISTRIBUTED_SLACK, &s.TARGET_MID_RANGE})
    *l = L_FALSE;
  return s;
}

// The dialog works on process-wide state: the option sets, the open and permit flags, the area
// interchange flag and the user-defined-table variables. SetUp brings these to a known start and
// keeps a copy of the option sets, which TearDown puts back, so a test may overwrite PF_SETTINGS
// freely.
class PfControlsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    HEADLESS_DIALOGS_SHOWN_CLEAR();
    BOXES_SHOWN_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
    RUN_PERMIT_FLAG.store(L_FALSE);
    AREA_SET_INTERCHANGE_FLAG(L_FALSE);
    UDT_COUNT = 0;
    UDT_RUN_ROW = 0;
    UDT_RUN_CASENAME = FText<10>();
    saved_ = PF_SETTINGS;
  }
  void TearDown() override {
    PF_SETTINGS = saved_;
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    UDT_COUNT = 0;
    AREA_SET_INTERCHANGE_FLAG(L_FALSE);
  }
  // Opens the dialog with a script; every action's status must be 0.
  void run(const std::function<void(Dialog&)>& script, int mode = 0) {
    // The script has to be registered before the open call, since the dialog is modal and nothing
    // outside can act on it meanwhile. Callers read the stored settings as soon as this returns,
    // and their lambdas may capture locals by reference for the same reason.
    HEADLESS_DIALOG_SCRIPT(PF_CTRL_DIALOG_ID, [script](Dialog& d) { script(d); });
    PF_CTRL_DIALOG_OPEN(mode);
  }
  static void click(Dialog& d, int id) {
    int s = 0;
    DLG_USER_CLICK(d, id, s);
    // A non-fatal check: the script goes on to its closing Run or Cancel click even when one
    // action fails, and the message gives the control's id.
    EXPECT_EQ(s, 0) << id;
  }
  static void edit(Dialog& d, int id, const std::string& text) {
    int s = 0;
    DLG_USER_EDIT(d, id, text, s);
    EXPECT_EQ(s, 0) << id;
  }
  static std::string text(const Dialog& d, int id) {
    int s = 0;
    std::string t;
    DLG_GET_TEXT(d, id, t, s);
    return t;
  }
  static bool check(const Dialog& d, int id) {
    int s = 0;
    bool c = false;
    DLG_GET_CHECK(d, id, c, s);
    return c;
  }
  static bool enabled(const Dialog& d, int id) {
    int s = 0;
    bool e = false;
    DLG_GET_ENABLE(d, id, e, s);
    return e;
  }
  PF_SETTINGS_SETS saved_{};
};

TEST_F(PfControlsDialog, RunStoresExactlyTheWordsOfItsControls) {
  // Without area interchange the INTERCHANGE box is disabled and Run leaves its word alone, so the
  // row for word 14 could not pass.
  AREA_SET_INTERCHANGE_FLAG(L_TRUE);
  PF_SETTINGS[PF_SET_NORMAL] = marked_set();
  const PF_SETTINGS_SET before = PF_SETTINGS[PF_SET_NORMAL];
  const PF_SETTINGS_SETS all_before = PF_SETTINGS;
  struct Action {
    int control;      // clicked (check box, radio) or edited (text not empty)
    const char* text;
    int word;         // the word it must change
    std::int32_t value;
  };
  // Each row differs from what marked_set stored, so an action that did nothing would fail. For
  // the radio buttons the array index is the stored value: the MW model goes from 1 to 2 and the
  // MVAR model from 3 to 0.
  const Action actions[] = {
      {pfdlg::FLAT_START, "", 16, L_TRUE},         {pfdlg::RESET_VOLTAGES, "", 15, L_TRUE},
      {pfdlg::INTERCHANGE, "", 14, L_TRUE},        {pfdlg::MW_MODEL[2], "", 4, 2},
      {pfdlg::MVAR_MODEL[0], "", 5, 0},            {pfdlg::BLOCK_TAP, "", 10, L_TRUE},
      {pfdlg::DISCRETE_TAP, "", 11, L_TRUE},       {pfdlg::BLOCK_SHIFT, "", 12, L_TRUE},
      {pfdlg::TAP_ITER, "7", 2, 7},                {pfdlg::QLIMIT_ITER, "8", 1, 8},
      {pfdlg::DISTRIBUTED_SLACK, "", 21, L_TRUE},  {pfdlg::BLOCK_SHUNT, "", 13, L_TRUE},
      {pfdlg::SHUNT_ITER, "9", 3, 9},              {pfdlg::TARGET_MID_RANGE, "", 22, L_TRUE},
  };
  run([&](Dialog& d) {
    // What the dialog shows of the set.
    EXPECT_EQ(text(d, pfdlg::TAP_ITER), "3");
    EXPECT_EQ(text(d, pfdlg::QLIMIT_ITER), "4");
    EXPECT_EQ(text(d, pfdlg::SHUNT_ITER), "5");
    EXPECT_TRUE(check(d, pfdlg::MW_MODEL[1]));
    EXPECT_FALSE(check(d, pfdlg::MW_MODEL[0]));
    EXPECT_TRUE(check(d, pfdlg::MVAR_MODEL[3]));
    EXPECT_FALSE(check(d, pfdlg::FLAT_START));
    for (const Action& a : actions) {
      if (a.text[0] != '\0') {
        edit(d, a.control, a.text);
      } else {
        click(d, a.control);
      }
    }
    click(d, pfdlg::RUN);
  });
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  // A reference to the live set, unlike the copies taken before, so it shows what Run stored.
  const PF_SETTINGS_SET& after = PF_SETTINGS[PF_SET_NORMAL];
  bool touched[24] = {};
  for (const Action& a : actions) {
    EXPECT_EQ(word(after, a.word), a.value) << "word " << a.word;
    touched[a.word] = true;
  }
  // The words no action claims must still hold their marks, for example 1017 in word 17. This
  // catches a Run that rebuilds the whole set instead of storing single words.
  for (int k = 0; k < 24; ++k) {
    if (!touched[k]) {
      EXPECT_EQ(word(after, k), word(before, k)) << "word " << k;
    }
  }
  // The other four sets are not the dialog's.
  for (int set : {PF_SET_WORKING, PF_SET_CONTINGENCY, PF_SET_CONTINUATION, PF_SET_BACKUP})
    for (int k = 0; k < 24; ++k) EXPECT_EQ(word(PF_SETTINGS[set], k), word(all_before[set], k)) << set << "/" << k;
  EXPECT_TRUE(BOXES_SHOWN().empty());
}

TEST_F(PfControlsDialog, IterationFieldEdgeCases) {
  struct Case {
    const char* typed;
    std::int32_t stored;
    bool box;  // the warning box naming the field
  };
  // Fractions are cut toward zero, so -1.5 gives -1 and not -2. An empty field counts as 0 without
  // a warning, and surrounding blanks are ignored. 1e12 is a number but exceeds 32 bits, so like
  // plain text it gives 0 and a warning.
  const Case cases[] = {
      {"2.9", 2, false}, {"-1.5", -1, false}, {"", 0, false}, {"12", 12, false},
      {"abc", 0, true},  {"1e12", 0, true},   {"  6  ", 6, false},
  };
  for (const Case& c : cases) {
    BOXES_SHOWN_CLEAR();
    // 99 is none of the expected results, so the check proves that Run wrote the word, even where
    // it wrote 0.
    PF_SETTINGS[PF_SET_NORMAL].ITER_TAP = 99;
    run([&](Dialog& d) {
      edit(d, pfdlg::TAP_ITER, c.typed);
      click(d, pfdlg::RUN);
    });
    EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].ITER_TAP, c.stored) << c.typed;
    const auto boxes = BOXES_SHOWN();
    // Fatal, because boxes[0] is read next and must exist.
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << c.typed;
    if (c.box) {
      EXPECT_EQ(boxes[0].text, "Iterations without applying tap limits");
      EXPECT_EQ(boxes[0].caption, "Message");
    }
    EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load())) << c.typed;  // the run is still permitted
  }
}

TEST_F(PfControlsDialog, CountThatDoesNotFitShowsAsterisksAndStoresZero) {
  struct Case {
    int word_field;
    const char* field_name;
  };
  // The fields hold three characters. 1000 needs four, and so does -100 with its sign, while 999
  // just fits.
  PF_SETTINGS[PF_SET_NORMAL].ITER_TAP = 1000;
  PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM = -100;
  PF_SETTINGS[PF_SET_NORMAL].ITER_SHUNT = 999;
  run([&](Dialog& d) {
    EXPECT_EQ(text(d, pfdlg::TAP_ITER), "***");
    EXPECT_EQ(text(d, pfdlg::QLIMIT_ITER), "***");
    EXPECT_EQ(text(d, pfdlg::SHUNT_ITER), "999");
    click(d, pfdlg::RUN);
  });
  // Run reads the fields back as text, and asterisks are not a number. A count too wide to show is
  // therefore replaced by 0 although nobody edited it, with one warning for each such field.
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].ITER_TAP, 0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM, 0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].ITER_SHUNT, 999);
  const auto boxes = BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 2u);
  // The warnings come in the order in which Run reads the fields, tap limits before generator MVAR
  // limits.
  EXPECT_EQ(boxes[0].text, "Iterations without applying tap limits");
  EXPECT_EQ(boxes[1].text, "Iterations without applying Gen MVAR Limits");
}

TEST_F(PfControlsDialog, LoadModelOutsideItsRangeShowsNoButtonAndIsKept) {
  PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_P = 7;
  PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_Q = -1;
  run([&](Dialog& d) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_FALSE(check(d, pfdlg::MW_MODEL[k])) << k;
      EXPECT_FALSE(check(d, pfdlg::MVAR_MODEL[k])) << k;
    }
    // Only the MVAR group gets a choice. The MW group still has no button set at Run, so its 7
    // survives, which shows that the two groups are stored independently.
    click(d, pfdlg::MVAR_MODEL[3]);
    click(d, pfdlg::RUN);
  });
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_P, 7);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_Q, 3);
}

TEST_F(PfControlsDialog, InterchangeOnlyWithAreaInterchange) {
  // SetUp left area interchange off, so the stored true must be hidden by an unticked, disabled
  // box and still survive Run.
  PF_SETTINGS[PF_SET_NORMAL].INTERCHANGE = L_TRUE;
  run([&](Dialog& d) {
    EXPECT_FALSE(enabled(d, pfdlg::INTERCHANGE));
    EXPECT_FALSE(check(d, pfdlg::INTERCHANGE));
    click(d, pfdlg::RUN);
  });
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].INTERCHANGE, L_TRUE);
  AREA_SET_INTERCHANGE_FLAG(L_TRUE);
  run([&](Dialog& d) {
    EXPECT_TRUE(enabled(d, pfdlg::INTERCHANGE));
    EXPECT_TRUE(check(d, pfdlg::INTERCHANGE));
    // The box now starts from the stored true, so one click clears it and Run stores false.
    click(d, pfdlg::INTERCHANGE);
    click(d, pfdlg::RUN);
  });
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].INTERCHANGE, L_FALSE);
}

TEST_F(PfControlsDialog, CaseNameOfTheUserDefinedTables) {
  struct Case {
    const char* what;
    int tables;
    int row;                 // current row before
    const char* current;     // current name before
    const char* shown;       // what field 1544 shows
    bool tick;
    const char* typed;       // nullptr: leave the field as shown
    const char* name_after;
    int row_after;
  };
  // A name that differs from the current one sets the row to 0; an unchanged name keeps row 4. The
  // name holds ten characters, so the twelve of "TwelveChars!" lose their last two. Without a
  // tick, or without tables, both name and row stay as they were.
  const Case cases[] = {
      {"no current row", 1, 0, "", "BCase001", true, nullptr, "BCase001", 0},
      {"name cut to ten", 1, 0, "", "BCase001", true, "TwelveChars!", "TwelveChar", 0},
      {"unchanged name keeps the row", 1, 4, "Peak", "Peak", true, nullptr, "Peak", 4},
      // Shown left-adjusted: Run then reads the name without its blanks, a new name.
      {"leading blanks not shown", 1, 4, "  Peak", "Peak", true, nullptr, "Peak", 0},
      {"new name starts a row", 1, 4, "Peak", "Peak", true, "Valley", "Valley", 0},
      {"not ticked: ignored", 1, 4, "Peak", "Peak", false, "Other", "Peak", 4},
      {"no tables", 0, 2, "Old", " ", false, nullptr, "Old", 2},
  };
  for (const Case& c : cases) {
    UDT_COUNT = c.tables;
    UDT_RUN_ROW = c.row;
    UDT_RUN_CASENAME = c.current;
    run([&](Dialog& d) {
      EXPECT_EQ(text(d, pfdlg::UDT_CASE_NAME), c.shown) << c.what;
      // The tick is not remembered: it is off at every opening, whatever the previous case did.
      EXPECT_FALSE(check(d, pfdlg::ADD_TO_UDT)) << c.what;
      EXPECT_EQ(enabled(d, pfdlg::ADD_TO_UDT), c.tables > 0) << c.what;
      EXPECT_EQ(enabled(d, pfdlg::UDT_CASE_NAME), c.tables > 0) << c.what;
      if (c.typed != nullptr) edit(d, pfdlg::UDT_CASE_NAME, c.typed);
      if (c.tick) click(d, pfdlg::ADD_TO_UDT);
      click(d, pfdlg::RUN);
    });
    // trimmed() drops the blanks that pad the fixed ten-character name, so it can be compared with
    // the plain text.
    EXPECT_EQ(UDT_RUN_CASENAME.trimmed(), c.name_after) << c.what;
    EXPECT_EQ(UDT_RUN_ROW, c.row_after) << c.what;
  }
}

TEST_F(PfControlsDialog, CancelStoresNothingAndPermitsNothing) {
  PF_SETTINGS[PF_SET_NORMAL] = marked_set();
  const PF_SETTINGS_SET before = PF_SETTINGS[PF_SET_NORMAL];
  run([&](Dialog& d) {
    click(d, pfdlg::FLAT_START);
    // Run would answer this text with a warning box. The empty box list below shows that Cancel
    // leaves the fields unread.
    edit(d, pfdlg::TAP_ITER, "abc");
    click(d, IDCANCEL);
  });
  for (int k = 0; k < 24; ++k) EXPECT_EQ(word(PF_SETTINGS[PF_SET_NORMAL], k), word(before, k)) << k;
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_TRUE(BOXES_SHOWN().empty());
  // The open flag must be released on this way out too, or the next dialog would be refused as
  // busy.
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(PfControlsDialog, TitleByModeAndBusyRule) {
  run([&](Dialog& d) { click(d, IDCANCEL); }, 0);
  run([&](Dialog& d) { click(d, IDCANCEL); }, 1);
  auto shown = HEADLESS_DIALOGS_SHOWN();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Power Flow Execution Controls (Newton)");
  EXPECT_EQ(shown[1].caption, "Power Flow Execution Controls (SDPF)");
  EXPECT_TRUE(shown[0].modal);
  // Raising the flag by hand stands for another dialog being open. The open call is made directly,
  // without a script, because no dialog may appear to run one: the shown count stays at 2 and a
  // warning box comes up instead.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  PF_CTRL_DIALOG_OPEN(0);
  EXPECT_EQ(HEADLESS_DIALOGS_SHOWN().size(), 2u);
  const auto boxes = BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text, "Have to close current dialog box to open a new one.");
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

TEST_F(PfControlsDialog, ProcIgnoresOtherControls) {
  Dialog d;
  int s = 0;
  // Builds the dialog from its template without opening it, so the procedure can be called
  // directly with chosen events.
  DLG_INIT(d, PF_CTRL_DIALOG_TEMPLATE(), s);
  ASSERT_EQ(s, 0);
  PF_SETTINGS[PF_SET_NORMAL] = marked_set();
  const PF_SETTINGS_SET before = PF_SETTINGS[PF_SET_NORMAL];
  // Control clicks reach the procedure as well, but the settings may change only on Run. The marks
  // in the set would reveal a store on either of these two events.
  PF_CTRL_DLG_PROC(d, pfdlg::FLAT_START, DlgEvent::CLICKED);
  PF_CTRL_DLG_PROC(d, IDCANCEL, DlgEvent::CLICKED);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(word(PF_SETTINGS[PF_SET_NORMAL], k), word(before, k)) << k;
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  DLG_UNINIT(d);
}

}  // namespace
}  // namespace kelvora
