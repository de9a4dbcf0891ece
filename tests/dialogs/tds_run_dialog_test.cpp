// The Time Domain Simulation Execution Controls dialog, headless: the
// contingencies and their events as the lists show them, the contingency
// chosen in the combo made current at once, the simulation time as stored,
// and the blocks of the controller families as the skip flags obey them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "model_case.h"
#include "services/dispatch/tds_run.h"
#include "dialogs/dynamic/tds_dialog.h"

namespace kelvora {
namespace {

using namespace modeltest;

constexpr int kTime = 1502, kCombo = 1595, kEvents = 1596, kUdt = 2130;
constexpr int kBlockGov = 1505, kBlockAvr = 1506, kBlockPss = 1507, kBlockOel = 1508, kBlockUel = 1509;

std::vector<std::string> items(const ui::Dialog& d, int id) {
  std::vector<std::string> out;
  int s = 0;
  for (int k = 1; k <= ui::DLG_LIST_COUNT(d, id, s); ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, k, t, s);
    out.push_back(t);
  }
  return out;
}

class TdsRunDialog : public acdatatest::AcdataTest {
 protected:
  void SetUp() override {
    AcdataTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(read_dyn(dyn_text(Lines{})));
    TDSCTG_CLEAR_TABLE();
    saved_time_ = TDS_TOTAL_TIME;
  }
  void TearDown() override {
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = saved_time_;
    TDS_BLOCK_GOV = TDS_BLOCK_AVR = TDS_BLOCK_PSS = TDS_BLOCK_OEL = TDS_BLOCK_UEL = false;
    RUN_PERMIT_CLEAR();
    DYN_REGISTRY_CLEAR();
    AcdataTest::TearDown();
  }
  static void run(const std::function<void(ui::Dialog&)>& actions) {
    ui::HEADLESS_DIALOG_SCRIPT(TDS_RUN_DIALOG, [actions](ui::Dialog& d) { actions(d); });
    TDS_RUN_DIALOG_OPEN();
  }
  double saved_time_ = 0.0;
};

TEST_F(TdsRunDialog, ContingenciesAndTheirEventsAndTheOneChosenStaysCurrent) {
  TDSCTG_SET_COUNT(3);
  TDSCTG[1].NAME = "Fault at bus 4";
  TDSCTG[1].NEV = 1;
  TDSCTG[1].EVENTTYPE[0] = 3;
  TDSCTG[1].B1[0] = EXTNUM{4, 0};
  TDSCTG[1].TIME[0] = 0.1;
  TDSCTG[2].NAME = "Line 2-3 out";
  TDSCTG[2].NEV = 2;
  for (int e = 0; e < 2; ++e) {
    TDSCTG[2].EVENTTYPE[e] = 12 + e;
    TDSCTG[2].B1[e] = EXTNUM{2, 0};
    TDSCTG[2].B2[e] = EXTNUM{3, 1};
    TDSCTG[2].CRCID[e] = "1 ";
    TDSCTG[2].V1[e] = 1.5;
    TDSCTG[2].V2[e] = -2.25;
    TDSCTG[2].V3[e] = 10.0;
    TDSCTG[2].TIME[e] = 0.2 + 0.1 * e;
  }
  TDSCTG[3].NAME = "Nothing happens";
  TDSCTG_SET_CURRENT_INDEX(1);
  // The lines by hand: (I4,1X,A30) and (I4,2(1X,A9),1X,A2,4(1X,F8.3)), V1, V2, TIME, V3.
  auto item = [](int k, const char* name) {
    char b[64];
    std::snprintf(b, sizeof b, "%4d %-30s", k, name);
    return std::string(b);
  };
  const std::vector<std::string> combo = {item(1, "Fault at bus 4"), item(2, "Line 2-3 out"), item(3, "Nothing happens")};
  // Bus texts as extended numbers are written: the main number in 6 columns, ".sub" after it.
  const std::string b0 = "     0   ", b2 = "     2   ", b3_1 = "     3.1 ", b4 = "     4   ";
  const std::string events1 = "   3 " + b4 + " " + b0 + "   " /* blank circuit */ + "    0.000    0.000    0.100    0.000";
  const std::vector<std::string> events2 = {"  12 " + b2 + " " + b3_1 + " 1     1.500   -2.250    0.200   10.000",
                                            "  13 " + b2 + " " + b3_1 + " 1     1.500   -2.250    0.300   10.000"};
  run([&](ui::Dialog& d) {
    EXPECT_EQ(items(d, kCombo), combo);
    EXPECT_EQ(acdatatest::text_of(d, kCombo), combo[0]);
    EXPECT_EQ(items(d, kEvents), std::vector<std::string>{events1});
    int s = 0;
    ui::DLG_USER_SELECT(d, kCombo, 3, s);
    EXPECT_EQ(TDSCTG_CURRENT_INDEX(), 3);
    EXPECT_TRUE(items(d, kEvents).empty());
    ui::DLG_USER_SELECT(d, kCombo, 2, s);
    EXPECT_EQ(items(d, kEvents), events2);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  // Cancel keeps the choice and permits nothing.
  EXPECT_EQ(TDSCTG_CURRENT_INDEX(), 2);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(TdsRunDialog, SimulationTimeAsStored) {
  const struct {
    const char* typed;
    double stored;
    bool warned;
  } cases[] = {{"20", 20.0, false}, {"20.000 s", 20.0, false}, {"-5", 0.0, false}, {"", 0.0, false}, {"abc", 0.0, true},
               // A time that is no finite number would let the run go on until its wall-clock budget.
               {"nan", 0.0, true},  {"inf", 0.0, true},
               // Nor can a run reach a time beyond 99999.9999 s, the largest its
               // lines' time field shows (the events file and the script's TIME=
               // refuse it too); 99999.9999 itself is a time.
               {"1e10", 0.0, true}, {"1e9", 0.0, true}, {"100000", 0.0, true}, {"99999.9999", 99999.9999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TDS_TOTAL_TIME = 15.0;
    ui::BOXES_SHOWN_CLEAR();
    run([&](ui::Dialog& d) {
      EXPECT_EQ(acdatatest::text_of(d, kTime), "15.000 s");
      // No user-defined table: the recording box cannot be ticked.
      bool on = true;
      int s = 0;
      ui::DLG_GET_ENABLE(d, kUdt, on, s);
      EXPECT_FALSE(on);
      ui::DLG_USER_EDIT(d, kTime, c.typed, s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    EXPECT_DOUBLE_EQ(TDS_TOTAL_TIME, c.stored);
    EXPECT_EQ(!ui::BOXES_SHOWN().empty(), c.warned);
    EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
    RUN_PERMIT_CLEAR();
  }
}

// The time stored comes back from Run as the field shows it when the user
// does not touch it: a time too wide for the field (an events file takes
// negative times of any size) is shown whole, not as asterisks that Run
// would refuse with a box; a negative time is then taken as 0.
TEST_F(TdsRunDialog, UntouchedSimulationTimeComesBackFromRun) {
  const struct {
    double time;
    const char* shown;  // nullptr: too wide for F10.3
    double stored;
  } cases[] = {{15.0, "15.000 s", 15.0},
               {99999.5, "99999.500 s", 99999.5},
               {-9999.5, "-9999.500 s", 0.0},
               {-123456.5, nullptr, 0.0},
               {-2.5e9, nullptr, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    TDS_TOTAL_TIME = c.time;
    ui::BOXES_SHOWN_CLEAR();
    std::string shown;
    run([&](ui::Dialog& d) {
      shown = acdatatest::text_of(d, kTime);
      int s = 0;
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
    if (c.shown != nullptr) EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_DOUBLE_EQ(TDS_TOTAL_TIME, c.stored);
    RUN_PERMIT_CLEAR();
  }
}

// A blocked exciter blocks its stabiliser and limiters whatever their own boxes say;
// each Run sets every family from its own box first.
TEST_F(TdsRunDialog, BlocksReachTheSkipFlagsOfEveryFamily) {
  const int slot = slot_of(1);
  ASSERT_GT(slot, 0);
  const struct {
    const char* name;
    std::vector<int> ticked;
    bool gov, avr, pss;
  } runs[] = {
      {"exciters blocked, stabilisers not ticked", {kBlockAvr}, false, true, true},
      {"nothing blocked", {}, false, false, false},
      {"stabilisers only", {kBlockPss}, false, false, true},
      {"governors and limiters", {kBlockGov, kBlockOel, kBlockUel}, true, false, false},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    run([&](ui::Dialog& d) {
      int s = 0;
      for (int id : {kBlockGov, kBlockAvr, kBlockPss, kBlockOel, kBlockUel}) {
        bool on = false;
        ui::DLG_GET_CHECK(d, id, on, s);
        const bool want = std::find(r.ticked.begin(), r.ticked.end(), id) != r.ticked.end();
        if (on != want) ui::DLG_USER_CLICK(d, id, s);
      }
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    EXPECT_EQ(REGV(slot).Skip, r.gov ? L_TRUE : L_FALSE);
    EXPECT_EQ(REGT.skipped(slot), r.avr);
    EXPECT_EQ(PSS.skipped(slot), r.pss);
    RUN_PERMIT_CLEAR();
  }
}

}  // namespace
}  // namespace kelvora
