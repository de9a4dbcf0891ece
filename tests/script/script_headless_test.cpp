// A whole script through the engine: open the IEEE 14-bus case, solve it,
// save it, end. The solution is checked in memory and in the saved file
// against the solution printed in the public file (voltages to 3 decimals,
// angles to 2).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "services/dispatch/case_files.h"
#include "platform/threads/threads.h"
#include "plots/plot_load.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"
#include "script_case.h"
#include "../fixtures/cdf_cards.h"

namespace kelvora::scripttest {
namespace {

struct Printed {
  int bus = 0;
  double v = 0.0, angle_deg = 0.0;
};

// The solution printed on the bus cards of the public file.
std::vector<Printed> printed_solution() {
  std::vector<Printed> out;
  for (const testcdf::FileBus& b : testcdf::read_data_cards("ieee14cdf.iee").buses) out.push_back({b.number, b.v, b.angle});
  return out;
}

void expect_published_solution() {
  const std::vector<Printed> ref = printed_solution();
  ASSERT_EQ(ref.size(), 14u);
  for (const Printed& p : ref) {
    const int i = BUS_FIND_INDEX(EXTNUM{p.bus, 0});
    ASSERT_GT(i, 0) << p.bus;
    EXPECT_NEAR(BUS[i].UM, p.v, 0.002) << "bus " << p.bus;
    EXPECT_NEAR(BUS[i].UA * 180.0 / 3.14159265359, p.angle_deg, 0.02) << "bus " << p.bus;
  }
}

class ScriptHeadless : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    fresh_start();
    // Well inside the rounding of the printed values.
    PRM_MISMATCH_TOL = 1e-7;
    out_ = temp_dir() / "e2e_out.ntw";
    std::filesystem::remove(out_);
  }
  void TearDown() override { PRM_MISMATCH_TOL = 0.001; }
  std::filesystem::path out_;
};

void expect_saved_file_holds_the_solution(const std::filesystem::path& out) {
  ASSERT_TRUE(std::filesystem::exists(out));
  clear_case();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(out.string(), network, true), 0);
  expect_published_solution();
}

TEST_F(ScriptHeadless, OpenSolveSaveEndOnTheNetworkFile) {
  const std::string script = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\r\n" +
                             "NEWTON\r\nSAVE '" + out_.string() + "'\r\nEND\r\n";
  EXPECT_EQ(run_script(script), script_status::STOP);
  EXPECT_TRUE(saw("Case converged!"));
  EXPECT_TRUE(saw("Data Saved"));
  EXPECT_FALSE(saw("Error(Script)"));
  EXPECT_TRUE(IS_TRUE(SCRIPT_PF_CONVERGED));
  expect_published_solution();
  expect_saved_file_holds_the_solution(out_);
}

// The synthetic dynamic power flow after the Newton power flow: every
// generator of the solved case is a device already at rest, so the run
// settles where Newton left the case, on the published solution.
TEST_F(ScriptHeadless, SyntheticDynamicPowerFlowSettlesOnTheNewtonSolution) {
  const std::string script = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\r\n" +
                             "NEWTON\r\nSDPF\r\nSAVE '" + out_.string() + "'\r\nEND\r\n";
  EXPECT_EQ(run_script(script), script_status::STOP);
  EXPECT_TRUE(saw("Number of PV buses:     5"));
  EXPECT_TRUE(saw("Info(SDPF): Converged."));
  EXPECT_FALSE(saw("Error(Script)"));
  EXPECT_TRUE(IS_TRUE(SCRIPT_PF_CONVERGED));
  expect_published_solution();
  expect_saved_file_holds_the_solution(out_);
}

// Opening line 7-8 leaves bus 8 (a condenser, no load) alone in an island
// without a swing bus. The island gets its own swing and the rest solves;
// closing the line again before the solution joins bus 8 back as a
// voltage-controlled bus and gives the published solution.
TEST_F(ScriptHeadless, BreakerThatCutsOffAMachineGivesItsIslandASwing) {
  const std::string open = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\r\n";
  EXPECT_EQ(run_script(open + "BRANCH 7 8 1 BRKF=F BRKT=F\r\nNEWTON\r\nEND\r\n"), script_status::STOP);
  EXPECT_FALSE(saw("Null pivot"));
  EXPECT_FALSE(saw("chosen as swing bus"));
  EXPECT_TRUE(saw("Case converged!"));
  EXPECT_TRUE(IS_TRUE(SCRIPT_PF_CONVERGED));
  int b1 = bus_index(1), b7 = bus_index(7), b8 = bus_index(8);
  ASSERT_GT(b8, 0);
  EXPECT_EQ(BUS[b8].TB, 3);
  EXPECT_EQ(BUS[b7].ISLAND, BUS[b1].ISLAND);
  EXPECT_NE(BUS[b8].ISLAND, BUS[b1].ISLAND);
  // Nothing to supply in its island: held at its set point with no output.
  EXPECT_NEAR(BUS[b8].UM, 1.09, 1e-9);
  EXPECT_NEAR(GEN[b8].PG, 0.0, 1e-6);
  EXPECT_NEAR(GEN[b8].QG, 0.0, 1e-6);

  clear_case();
  EXPECT_EQ(run_script(open + "BRANCH 7 8 1 BRKF=F BRKT=F\r\nBRANCH 7 8 1 BRKF=T BRKT=T\r\nNEWTON\r\nEND\r\n"),
            script_status::STOP);
  EXPECT_FALSE(saw("has already one swing bus"));
  b1 = bus_index(1), b8 = bus_index(8);
  EXPECT_EQ(BUS[b8].TB, 2);
  EXPECT_EQ(BUS[b8].ISLAND, BUS[b1].ISLAND);
  expect_published_solution();
}

// Opening one end of each line to bus 14 leaves it without generation: it
// goes out of service with its load. Closing the lines joins it back (the
// closes stand although the bus was out) and the published solution comes
// back, whether a solution ran in between or not.
TEST_F(ScriptHeadless, DeadLoadBusComesBackWhenItsLinesCloseAgain) {
  const std::string open = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\r\n" +
                           "BRANCH 9 14 1 BRKF=F\r\nBRANCH 14 13 1 BRKT=F\r\n";
  // A solution opens the ends at a bus out of service as well: close both.
  const std::string close = "BRANCH 9 14 1 BRKF=T BRKT=T\r\nBRANCH 14 13 1 BRKF=T BRKT=T\r\nNEWTON\r\nEND\r\n";
  for (const std::string& between : {std::string(), std::string("NEWTON\r\n")}) {
    SCOPED_TRACE(between.empty() ? "closed at once" : "solved while open");
    clear_case();
    EXPECT_EQ(run_script(open + between + close), script_status::STOP);
    EXPECT_TRUE(saw("Warning(network): 1 bus in islands without generation switched off; "
                    "14.90 MW and 5.00 Mvar of load not served"));
    const int b14 = bus_index(14);
    ASSERT_GT(b14, 0);
    EXPECT_TRUE(IS_TRUE(BUS[b14].STATUS));
    EXPECT_EQ(BUS[b14].ISLAND, BUS[bus_index(1)].ISLAND);
    expect_published_solution();
  }
}

// Both lines to bus 14 removed: the bus goes out of service with its load.
// Adding them again by Anarede line cards (the published impedances, in
// percent) left the bus out of service, the added lines open at its end, and
// the next solution converged without it and its 14.9 MW, without a word.
// The case read with those lines is the published one, and so must be this.
TEST_F(ScriptHeadless, LinesAddedByCardsToADeadBusJoinItBack) {
  const std::string script = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\r\n" +
                             "BRANCH 9 14 1 DEL\r\nBRANCH 13 14 1 DEL\r\nNEWTON\r\nDLIN\r\n" +
                             "   9      14 1   12.71127.038\r\n" +
                             "  13      14 1   17.09334.802\r\n" + "9999\r\nNEWTON\r\nEND\r\n";
  EXPECT_EQ(run_script(script), script_status::STOP);
  EXPECT_TRUE(saw("Warning(network): 1 bus in islands without generation switched off; "
                  "14.90 MW and 5.00 Mvar of load not served"));
  const int b14 = bus_index(14);
  ASSERT_GT(b14, 0);
  EXPECT_TRUE(IS_TRUE(BUS[b14].STATUS));
  EXPECT_EQ(BUS[b14].ISLAND, BUS[bus_index(1)].ISLAND);
  for (int other : {9, 13}) {
    const int k = BRANCH_FIND_BY_INDICES(bus_index(other), b14, FText<2>("1"));
    ASSERT_NE(k, 0) << other;
    EXPECT_TRUE(IS_TRUE(BRANCH[std::abs(k)].BRKF) && IS_TRUE(BRANCH[std::abs(k)].BRKT)) << other;
  }
  expect_published_solution();
}

// A line-end shunt added by an Anarede DSHL card (10 Mvar at bus 9's end of
// 9-14) changed the branch record but not the end totals the solution reads:
// NEWTON solved the case as if the card had not been there, while a save
// wrote the shunt. At its bus the shunt is the same admittance as 0.1 pu more
// fixed shunt at bus 9 (0.19 pu in the case), which the other script sets.
TEST_F(ScriptHeadless, LineEndShuntOfACardActsAsTheSameBusShunt) {
  const std::string open = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\r\n";
  const auto voltages = [] {
    std::vector<double> v;
    for (int i = 1; i <= BUS_COUNT(); ++i) v.insert(v.end(), {BUS[i].UM, BUS[i].UA});
    return v;
  };
  clear_case();
  ASSERT_EQ(run_script(open + "DSHL\r\n   9      14 1  10.0    0.0\r\n9999\r\nNEWTON\r\nEND\r\n"),
            script_status::STOP);
  const std::vector<double> by_card = voltages();
  const int b9 = bus_index(9);
  ASSERT_GT(b9, 0);
  EXPECT_GT(BUS[b9].UM, 1.06);  // the published 1.056 without the shunt
  clear_case();
  ASSERT_EQ(run_script(open + "BUS 9 BSHT=0.29 SHTST=T\r\nNEWTON\r\nEND\r\n"), script_status::STOP);
  const std::vector<double> by_bus = voltages();
  ASSERT_EQ(by_card.size(), by_bus.size());
  for (std::size_t k = 0; k < by_card.size(); ++k) EXPECT_NEAR(by_card[k], by_bus[k], 1e-6) << k;
}

TEST_F(ScriptHeadless, OpenSolveSaveEndOnTheCommonFormatFile) {
  const std::string script = "OPEN " + std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee\nNEWTON\nSAVE " +
                             out_.string() + "\nEND\n";
  run_script(script);
  if (saw("files is not available in this build")) GTEST_SKIP() << "the common-format reader is not in this build";
  EXPECT_TRUE(saw("Case converged!"));
  expect_published_solution();
  expect_saved_file_holds_the_solution(out_);
}

TEST_F(ScriptHeadless, ScriptOnTheRunThreadReportsItsEndOnce) {
  int finished = 0;
  SCRIPT_SET_FINISH_SINK([&finished](int) { ++finished; });
  SCRIPT_TEXT_SET("OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\nNEWTON\nENDIF CONV\nTITU\nx\n");
  ASSERT_NE(SCRIPT_RUN_START(), 0);
  threads::RUN_SLOT_JOIN();
  SCRIPT_SET_FINISH_SINK(nullptr);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), 0);
  EXPECT_EQ(SCRIPT_LAST_STATUS(), script_status::STOP);
  EXPECT_TRUE(saw("Info(Script): Conditional termination"));
}

TEST_F(ScriptHeadless, NewtonWithTapOffKeepsTheOptionForLaterLines) {
  const std::string open = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\n";
  run_script(open + "NEWTON TAP=N\nNEWTON\nEXLF CTAP\nEND\n");
  LOGICAL tap, tdscr, shunt, inchg, shift;
  RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
  EXPECT_FALSE(IS_TRUE(tap));
  int converged = 0;
  for (const std::string& l : lines()) converged += l == "Case converged!";
  EXPECT_EQ(converged, 3);
}


TEST_F(ScriptHeadless, StopDuringAPowerFlowEndsOnlyThatPowerFlow) {
  // Stop pressed once the power flow has begun its iterations.
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent e, const std::string& line) {
    if (e == ui::MsgwinEvent::APPENDED && line.find("Beginning iterative process") != std::string::npos) {
      RUN_STOP_FLAG.store(-1);
    }
  });
  CASE_TITLE = "";
  const std::string open = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\n";
  run_script(open + "NEWTON\nTITU\ngoes on\nEND\n");
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_TRUE(saw("Calculation terminated by user."));
  EXPECT_FALSE(saw("terminated by user before line"));
  EXPECT_EQ(CASE_TITLE.trimmed(), "goes on");
  EXPECT_FALSE(IS_TRUE(SCRIPT_PF_CONVERGED));
}

TEST_F(ScriptHeadless, LinesOfTheCurveKindsRenewThePlotWindows) {
  // OPEN is of the continuation curves' kind, NEWTON of none: the windows
  // close (and the others are tiled) after OPEN only, and with no graph of
  // continuation curves defined none opens again.
  int freed = 0;
  TREND_FREE(freed);  // no curves recorded by earlier runs
  NPLT2 = 0;          // nor a graph of them defined
  int closed = 0, tiled = 0, opened = 0;
  PlotHooks hooks;
  hooks.close_windows = [&closed] { ++closed; };
  hooks.tile = [&tiled] { ++tiled; };
  hooks.open_window = [&opened](int, std::string_view) { return ++opened, 1; };
  PLOT_HOOKS_SET(hooks);
  const std::string open = "OPEN '" + std::string(KELVORA_TEST_FIXTURES) + "/script/ieee14.ntw'\n";
  run_script(open + "NEWTON\nEND\n");
  PLOT_HOOKS_SET({});
  EXPECT_GE(closed, 1);
  EXPECT_EQ(tiled, 1);
  EXPECT_EQ(opened, 0);
  for (const ui::BoxRecord& b : ui::BOXES_SHOWN()) EXPECT_EQ(b.text.find("curves wrong"), std::string::npos);
}

}  // namespace
}  // namespace kelvora::scripttest
