// A script simulates one dynamic contingency of the IEEE 14-bus case with
// classical machines and records it in the user-defined tables: TDS CTG=
// picks the contingency (the faulted bus shows in the recorded voltage
// curves), UDT= decides whether the run is recorded, and the recorded row
// holds the state at the end of the run, which the curves recorded by the
// same run hold in their last samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../dynamics/ctg_fixture.h"
#include "../fixtures/definitions.h"
#include "core/params.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "files/file_kinds.h"
#include "network/case_base.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "script/script.h"
#include "shell/menu_ids.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

constexpr double kDegreesPerRadian = 57.29577951307855;

// Curve columns of the trend store, in the order defined below.
enum Curve { V4 = 1, V9, V14, ANG4, PE2, PE3, P23, I23 };

class TdsUserTables : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    TDS_EVENT_SOURCE = TdsEventSource{};
    shelltest::open_ieee14_with_classical_machines();
    PRM_MISMATCH_TOL = 1e-10;
    FRAME_COMMAND(cmd::RUN_NEWTON);
    wait_for_run_end();
    ASSERT_TRUE(line_shown("Case converged!"));
    define_curves();
    // Two contingencies: a bolted fault at bus 4, then one at bus 9, each
    // cleared after 0.05 s.
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(2);
    ctgtest::bus_fault(1, "FAULT AT BUS 4", EXTNUM{4, 0}, 1e-5, 0.1, 0.15);
    ctgtest::bus_fault(2, "FAULT AT BUS 9", EXTNUM{9, 0}, 1e-5, 0.1, 0.15);
    FILE_KIND_MARK_LOADED("EVT");
  }
  void TearDown() override {
    testdefs::reset_definitions();
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_RECORD_MODE(false);
    TDS_TOTAL_TIME = 15.0;
    ShellTest::TearDown();
  }

  static void add_curve(int category, int variable, int bus1, const char* id1, int bus2 = 0, const char* id2 = "0 ") {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = TRENDDEF_COUNT() + 1;
    TRNDDEF_STAGED.category = category;
    TRNDDEF_STAGED.variable = variable;
    TRNDDEF_STAGED.element1 = EXTNUM{bus1, 0};
    TRNDDEF_STAGED.element2 = EXTNUM{bus2, 0};
    TRNDDEF_STAGED.id1 = id1;
    TRNDDEF_STAGED.id2 = id2;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = variable, status = -1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << TRNDDEF_STAGED.curve;
    TRNDDEF_APPEND_STAGED();
  }
  static void define_curves() {
    int status = 0;
    TRENDDEF_ALLOC(20, status);
    ASSERT_EQ(status, 0);
    add_curve(PLOT_CAT_BUS, 1, 4, "0 ");
    add_curve(PLOT_CAT_BUS, 1, 9, "0 ");
    add_curve(PLOT_CAT_BUS, 1, 14, "0 ");
    add_curve(PLOT_CAT_BUS, 2, 4, "0 ");
    add_curve(PLOT_CAT_SM, 2, 2, "10");
    add_curve(PLOT_CAT_SM, 2, 3, "10");
    add_curve(PLOT_CAT_BRA, 1, 2, "0 ", 3, "1 ");
    add_curve(PLOT_CAT_BRA, 4, 2, "0 ", 3, "1 ");
    ASSERT_EQ(TRENDDEF_COUNT(), static_cast<int>(I23));
  }

  static float last(Curve c) { return TREND_SAMPLE(TREND_ROW_COUNT(), c); }
  static float lowest(Curve c) {
    float v = TREND_SAMPLE(1, c);
    for (int r = 2; r <= TREND_ROW_COUNT(); ++r) v = std::min(v, TREND_SAMPLE(r, c));
    return v;
  }
  // The cell of the first table's k-th column in row r.
  static const UDT_CELL& cell(int r, int k) {
    int c = UDT[1].FIRST;
    for (int n = 1; n < k; ++n) c = UDTCOL[c].NEXT;
    return UDTMATRIX(r, c);
  }

  static int run(const std::string& tds_line) {
    testdefs::reset_definitions();
    SCRIPT_TEXT_SET(
        "UDV GEN23 PG\n"
        "  2 1.0\n"
        "  3 1.0\n"
        "END\n"
        "UDT DYN MIX\n"
        "  VPU 14\n"
        "  VANG 4\n"
        "  PG 2\n"
        "  PFLOW 2 3 1\n"
        "  IPU 2 3 1\n"
        "  UDV GEN23\n"
        "END\n" +
        tds_line + "\nEND\n");
    int status = 0;
    SCRIPT_RUN_LINES(status);
    return status;
  }
};

TEST_F(TdsUserTables, ScriptRunsTheChosenContingencyAndRecordsItsEndState) {
  struct Case {
    const char* line;
    int contingency;  // the one that runs
    bool recorded;
  };
  const Case cases[] = {
      {"TDS TIME=0.6 CTG=2 UDT=Y", 2, true},
      {"TDS TIME=0.6 CTG=0 UDT=Y", 1, true},
      {"TDS TIME=0.6 CTG=7 UDT=Y", 2, true},
      {"TDS TIME=0.6 CTG=1 UDT=N", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui::MSGWIN_CLEAR();
    run(c.line);
    ASSERT_TRUE(line_shown(" Termination code         : Simulation Time"));
    EXPECT_EQ(TDSCTG_CURRENT_INDEX(), c.contingency);
    // The faulted bus is the one whose voltage fell to nothing.
    const Curve faulted = c.contingency == 1 ? V4 : V9, other = c.contingency == 1 ? V9 : V4;
    EXPECT_LT(lowest(faulted), 0.01F);
    EXPECT_GT(lowest(other), 0.05F);
    if (!c.recorded) {
      EXPECT_EQ(UDT_ROW_COUNT, 0);
      EXPECT_EQ(TDSCTG[c.contingency].UDTID, 0);
      continue;
    }
    ASSERT_EQ(UDT_ROW_COUNT, 1);
    EXPECT_EQ(TDSCTG[c.contingency].UDTID, 1);
    EXPECT_EQ(UDT_CASENAME[1], TDSCTG[c.contingency].NAME.str().substr(0, 10));
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(cell(1, k).STATE, UDT_CELL_RECORDED) << k;
    const double base = SYSTEM_MVA_BASE;
    // Curves hold single-precision samples.
    EXPECT_NEAR(cell(1, 1).VALUE, last(V14), 1e-6);
    EXPECT_NEAR(cell(1, 2).VALUE, last(ANG4) / kDegreesPerRadian, 1e-6);
    EXPECT_NEAR(cell(1, 3).VALUE, last(PE2) * base, 1e-4);
    EXPECT_NEAR(cell(1, 4).VALUE, last(P23), 1e-4);
    EXPECT_NEAR(cell(1, 5).VALUE, last(I23), 1e-6);
    EXPECT_NEAR(cell(1, 6).VALUE, (last(PE2) + last(PE3)) * base, 2e-4);
    // The end state is not the starting point: the fault moved it.
    EXPECT_GT(std::abs(last(ANG4) - TREND_SAMPLE(1, ANG4)), 0.1F);
  }
}

// A machine whose only unit is out of service at the start of a run takes no
// part in it: the run converts nothing for it and its curves read 0. The row
// the run records must say the same: no generation at bus 2 (so the variable
// of buses 2 and 3 is bus 3's machine alone, as its own curve gives it),
// whether the machine never had variables (its unit out before the first
// run) or had them in the run before (their places now belong to other
// models).
TEST_F(TdsUserTables, MachineLeftOutOfTheRunRecordsNoGeneration) {
  const std::string unit_out = "GENUNIT 2 ID=1 STAT=F\nNEWTON\n";
  const std::string tds = "TDS TIME=0.6 CTG=1 UDT=Y";
  bool first = true;
  for (const std::string& lines : {tds + "\n" + unit_out + tds, unit_out + tds}) {
    SCOPED_TRACE(lines);
    // Each case starts from the case as opened, its unit in service.
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    ui::MSGWIN_CLEAR();
    run(lines);
    ASSERT_TRUE(line_shown(" Termination code         : Simulation Time"));
    const int row = TDSCTG[1].UDTID;
    ASSERT_GE(row, 1);
    EXPECT_EQ(last(PE2), 0.0F);
    ASSERT_NE(last(PE3), 0.0F);
    EXPECT_EQ(cell(row, 3).STATE, UDT_CELL_RECORDED);
    EXPECT_EQ(cell(row, 3).VALUE, 0.0);
    EXPECT_NEAR(cell(row, 6).VALUE, last(PE3) * SYSTEM_MVA_BASE, 1e-4);
    // The rest of the row is the run's, as its curves hold it.
    EXPECT_NEAR(cell(row, 1).VALUE, last(V14), 1e-6);
    EXPECT_NEAR(cell(row, 4).VALUE, last(P23), 1e-4);
  }
}

}  // namespace
}  // namespace kelvora
