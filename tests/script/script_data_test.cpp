// Data-change commands on the small case: what each keyword stores, in which
// unit, when the line commits, and what a misspelt keyword leaves behind.
// Expected values are hand calculations from the case's data.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/tds_settings.h"
#include "network/load/gf_table.h"
#include "script_case.h"

namespace kelvora::scripttest {
namespace {

constexpr double kRad30 = 30.0 * 3.14159265359 / 180.0;  // 0.5235987756

using ScriptBus = ScriptTest;

TEST_F(ScriptBus, AngleInDegreesThenVoltageKeepsTheAngle) {
  const int i = bus_index(2);
  EXPECT_EQ(exec("BUS 2 ANG=30 V=1.02").status, 0);
  EXPECT_NEAR(BUS[i].UA, kRad30, 1e-12);
  EXPECT_NEAR(BUS[i].UA, 0.5236, 5e-5);
  EXPECT_DOUBLE_EQ(BUS[i].UM, 1.02);
  EXPECT_NEAR(BUS[i].U2, 1.0404, 1e-12);
}

TEST_F(ScriptBus, VoltageAloneLeavesTheAngle) {
  const int i = bus_index(3);
  BUS[i].UA = -0.1;
  EXPECT_EQ(exec("bus 3 v=0.98").status, 0);
  EXPECT_NEAR(BUS[i].UA, -0.1, 1e-12);
  EXPECT_DOUBLE_EQ(BUS[i].UM, 0.98);
}

TEST_F(ScriptBus, LimitsShuntAndStatusAsGiven) {
  const int i = bus_index(2);
  EXPECT_EQ(exec("BUS 2 VINF=0.92").status, 0);
  EXPECT_DOUBLE_EQ(BUS[i].VMIN, 0.92);
  EXPECT_EQ(exec("BUS 2 VSUP=1.07").status, 0);
  EXPECT_DOUBLE_EQ(BUS[i].VMAX, 1.07);
  // Per unit as given, not divided by the base; not in service: no in-service shunt.
  EXPECT_EQ(exec("BUS 2 GSHT=0.1 BSHT=0.5 SHTST=F").status, 0);
  EXPECT_DOUBLE_EQ(BUS[i].GC, 0.1);
  EXPECT_DOUBLE_EQ(BUS[i].BC, 0.5);
  EXPECT_DOUBLE_EQ(BUS[i].GS, 0.0);
  EXPECT_DOUBLE_EQ(BUS[i].BS, 0.0);
  EXPECT_EQ(exec("BUS 2 SHTST=yes").status, 0);
  EXPECT_DOUBLE_EQ(BUS[i].BS, 0.5);
}

TEST_F(ScriptBus, PairsBeforeAMisspeltNameStayCommitted) {
  const int i = bus_index(2);
  EXPECT_EQ(exec("BUS 2 V=1.03 VOLT=1.05").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_DOUBLE_EQ(BUS[i].UM, 1.03);
}

TEST_F(ScriptBus, DeleteAfterAVoltageRemovesTheBus) {
  const int i = bus_index(3);
  EXPECT_EQ(exec("BUS 3 V=1.0 DEL V=2").status, 0);
  EXPECT_DOUBLE_EQ(BUS[i].UM, 1.0);
  EXPECT_TRUE(IS_TRUE(BUS[i].DELETED));
  EXPECT_TRUE(saw("Warning(Bus): Bus      3    removed.")) << ::testing::PrintToString(lines());
}

TEST_F(ScriptBus, MissingBusAndLetterBus) {
  EXPECT_EQ(exec("BUS 55 V=1").status, script_status::BUS_NOT_FOUND);
  EXPECT_EQ(exec("BUS B2 V=1").status, script_status::UNRECOGNIZED_OPERATION);
  FILE_KINDS_CLEAR();
  EXPECT_EQ(exec("BUS 2 V=1").status, script_status::NO_CASE);
}

TEST_F(ScriptBus, NoPairChangesNothing) {
  const BusRecord before = BUS[bus_index(2)];
  EXPECT_EQ(exec("BUS 2").status, 0);
  EXPECT_DOUBLE_EQ(BUS[bus_index(2)].UM, before.UM);
  EXPECT_DOUBLE_EQ(BUS[bus_index(2)].UA, before.UA);
}

// ---------------------------------------------------------------- LOAD, LOADUNIT, SHUNT

using ScriptLoad = ScriptTest;

TEST_F(ScriptLoad, BusLoadScalesTheInServiceUnits) {
  EXPECT_EQ(exec("LOAD 2 PL=150").status, 0);
  EXPECT_NEAR(load_unit_mw(2, "1"), 90.0, 1e-9);
  EXPECT_NEAR(load_unit_mw(2, "2"), 60.0, 1e-9);
  EXPECT_NEAR(load_unit_mw(2, "3"), 25.0, 1e-9);  // out of service: kept
  EXPECT_NEAR(load_unit_mw(3, "1"), 30.0, 1e-9);
}

TEST_F(ScriptLoad, ZeroLoadIsSharedEquallyAndUnitsPutInService) {
  const int i = bus_index(2);
  for (int u = LOAD[i].LIST; u != 0; u = LOADUNIT[u].NEXT) {
    LOADUNIT[u].PL = 0.0;
    LOADUNIT[u].STATUS = L_FALSE;
  }
  EXPECT_EQ(exec("LOAD 2 PL=90").status, 0);
  for (const char* id : {"1", "2", "3"}) {
    EXPECT_NEAR(load_unit_mw(2, id), 30.0, 1e-9) << id;
    EXPECT_TRUE(IS_TRUE(LOADUNIT[LOADUNIT_FIND(EXTNUM{2, 0}, FText<2>(id))].STATUS)) << id;
  }
}

TEST_F(ScriptLoad, ActiveAndReactiveOfTheNamedBusOnly) {
  EXPECT_EQ(exec("LOAD 3 PL=50 QL=20").status, 0);
  const int u = LOADUNIT_FIND(EXTNUM{3, 0}, FText<2>("1"));
  EXPECT_NEAR(LOADUNIT[u].PL, 0.5, 1e-12);
  EXPECT_NEAR(LOADUNIT[u].QL, 0.2, 1e-12);
  EXPECT_NEAR(load_unit_mw(2, "1"), 60.0, 1e-9);
}

TEST_F(ScriptLoad, DeleteRemovesEveryUnitOfTheBusOnly) {
  EXPECT_EQ(exec("LOAD 2 DEL").status, 0);
  EXPECT_EQ(LOAD[bus_index(2)].LIST, 0);
  EXPECT_EQ(LOADUNIT_COUNT, 1);
  EXPECT_NEAR(load_unit_mw(3, "1"), 30.0, 1e-9);
}

TEST_F(ScriptLoad, LoadUnitEditsCommitAtTheEndOfTheLine) {
  EXPECT_EQ(exec("LOADUNIT 2 ID=2 STATUS=F").status, 0);
  const int u = LOADUNIT_FIND(EXTNUM{2, 0}, FText<2>("2"));
  EXPECT_FALSE(IS_TRUE(LOADUNIT[u].STATUS));
  // Re-totalled: only unit 1 (60 MW) is in service now.
  EXPECT_NEAR(LOAD[bus_index(2)].PC, 0.6, 1e-12);

  EXPECT_EQ(exec("LOADUNIT 2 ID=1 PL=70 QX=1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_NEAR(load_unit_mw(2, "1"), 60.0, 1e-9);
  EXPECT_EQ(exec("LOADUNIT 2 ID=1 PL=70 QL=7").status, 0);
  EXPECT_NEAR(load_unit_mw(2, "1"), 70.0, 1e-9);
  EXPECT_EQ(exec("LOADUNIT 2 ID=9 PL=70").status, 0);  // no such unit: ignored
  EXPECT_EQ(exec("LOADUNIT 2 ID=3 DEL").status, 0);
  EXPECT_EQ(LOADUNIT_FIND(EXTNUM{2, 0}, FText<2>("3")), 0);
}

TEST_F(ScriptLoad, LoadUnitNeedsIdAsItsFirstPair) {
  EXPECT_EQ(exec("LOADUNIT 2 PL=70 ID=1").status, 0);
  EXPECT_TRUE(saw("Error(Script): Parameter PL    is not valid"));
  EXPECT_NEAR(load_unit_mw(2, "1"), 60.0, 1e-9);
}

TEST_F(ScriptLoad, ShuntBandIsCopiedBackOnlyWhenTheLineIsGood) {
  const int d = SHT[bus_index(3)];
  ASSERT_GT(d, 0);
  EXPECT_EQ(exec("SHUNT 3 VMIN=0.95 VMAX=1.05").status, 0);
  EXPECT_DOUBLE_EQ(SHUNT[d].VMIN, 0.95);
  EXPECT_DOUBLE_EQ(SHUNT[d].VMAX, 1.05);
  EXPECT_EQ(exec("SHUNT 3 VMIN=0.90 VMX=1.1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_DOUBLE_EQ(SHUNT[d].VMIN, 0.95);
  // A bus without a device: nothing changes, the script goes on.
  EXPECT_EQ(exec("SHUNT 2 VMIN=0.95 VMAX=1.05").status, 0);
  EXPECT_EQ(exec("SHUNT 3 DEL").status, 0);
  EXPECT_EQ(SHT[bus_index(3)], 0);
}

// ---------------------------------------------------------------- GEN, GENUNIT

using ScriptGen = ScriptTest;

TEST_F(ScriptGen, RequestAboveTheAvailableMaximumIsCapped) {
  const int i = bus_index(1);
  EXPECT_EQ(exec("GEN 1 PG=500").status, 0);
  EXPECT_NEAR(GEN[i].PG * SYSTEM_MVA_BASE, 350.0, 1e-9);
  double sum = 0.0;
  for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT) sum += GENUNIT[u].PGEN;
  EXPECT_NEAR(sum * SYSTEM_MVA_BASE, 350.0, 1e-9);
  EXPECT_EQ(exec("GEN 1 PG=120").status, 0);
  EXPECT_NEAR(GEN[i].PG * SYSTEM_MVA_BASE, 120.0, 1e-9);
}

// A request cut to the available maximum was silent: the case then held less
// generation than the script asked for, and nothing said so.
TEST_F(ScriptGen, RequestCutToTheAvailableMaximumIsWarned) {
  const int i = bus_index(1);
  const std::string warning = "Warning(Script): Setting MW above gen limit, line    9";
  EXPECT_EQ(exec("GEN 1 PG=500", 9).status, 0);
  EXPECT_NEAR(GEN[i].PG * SYSTEM_MVA_BASE, 350.0, 1e-9);
  EXPECT_TRUE(saw(warning)) << ::testing::PrintToString(lines());
  for (const char* line : {"GEN 1 PG=350", "GEN 1 PG=120", "GEN 2 PG=500"}) {
    SCOPED_TRACE(line);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(line, 9).status, 0);
    EXPECT_FALSE(saw("Setting MW above gen limit")) << ::testing::PrintToString(lines());
  }
  EXPECT_NEAR(GEN[i].PG * SYSTEM_MVA_BASE, 120.0, 1e-9);
}

TEST_F(ScriptGen, ModeWordsAndSetPoint) {
  const int i = bus_index(4);
  EXPECT_EQ(exec("GEN 4 MODE=min").status, 0);
  EXPECT_EQ(GEN[i].MODE, genmode::MIN);
  EXPECT_EQ(exec("GEN 4 MODE=MINIMUM").status, 0);
  EXPECT_EQ(GEN[i].MODE, genmode::MIN);
  EXPECT_EQ(exec("GEN 4 MODE=FIX V=1.03").status, 0);
  EXPECT_EQ(GEN[i].MODE, genmode::FIX);
  for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT) EXPECT_DOUBLE_EQ(GENUNIT[u].VSET, 1.03);
}

TEST_F(ScriptGen, DeleteRemovesEveryUnitOfTheBusOnly) {
  EXPECT_EQ(exec("GEN 4 DEL").status, 0);
  EXPECT_EQ(GEN[bus_index(4)].LIST, 0);
  EXPECT_EQ(GENUNIT_COUNT, 2);
  EXPECT_NE(GEN[bus_index(1)].LIST, 0);
}

TEST_F(ScriptGen, PairsBeforeAMisspeltNameTakeEffect) {
  EXPECT_EQ(exec("GEN 1 PG=100 MODE=MIN PQ=3").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_NEAR(GEN[bus_index(1)].PG * SYSTEM_MVA_BASE, 100.0, 1e-9);
  EXPECT_EQ(GEN[bus_index(1)].MODE, genmode::MIN);
  // A bus without units: the line is ignored.
  EXPECT_EQ(exec("GEN 2 PG=100").status, 0);
}

TEST_F(ScriptGen, GenUnitLimitsInPerUnitAndCommitAtTheEnd) {
  const int u = GEN_FIND_UNIT(EXTNUM{1, 0}, FText<2>("1"));
  ASSERT_GT(u, 0);
  EXPECT_EQ(exec("GENUNIT 1 ID=1 PMAX=300 QMIN=-50 BLCK=F").status, 0);
  EXPECT_NEAR(GENUNIT[u].PMAX, 3.0, 1e-12);
  EXPECT_NEAR(GENUNIT[u].QMIN, -0.5, 1e-12);
  // Re-totalled: the available maximum is 300 + 150 MW.
  EXPECT_NEAR(GEN[bus_index(1)].PAVAIL, 4.5, 1e-12);

  EXPECT_EQ(exec("GENUNIT 1 ID=1 PMAX=100 PMIN=10 PMAXX=1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_NEAR(GENUNIT[u].PMAX, 3.0, 1e-12);
  EXPECT_EQ(exec("GENUNIT 1 ID=1").status, 0);
  EXPECT_NEAR(GENUNIT[u].PMAX, 3.0, 1e-12);
}

TEST_F(ScriptGen, GenUnitWithoutIdWritesTheParameterMessage) {
  EXPECT_EQ(exec("GENUNIT 1 PG=100").status, 0);
  EXPECT_TRUE(saw("Error(Script): Parameter PG    is not valid"));
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec("GENUNIT 1").status, 0);
  EXPECT_TRUE(saw("Error(Script): Parameter       is not valid"));
  EXPECT_EQ(exec("GENUNIT 99 ID=1").status, script_status::BUS_NOT_FOUND);
  EXPECT_EQ(exec("GENUNIT 1 ID=7 PG=1").status, 0);
  // The refused lines let the script go on, as a failed run.
  for (const char* line : {"GENUNIT 1 PG=100", "LOADUNIT 2 PL=70 ID=1"}) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(run_script(std::string(line) + "\nTITU\nafter\nEND\n"), script_status::STOP) << line;
    EXPECT_TRUE(saw("is not valid")) << line;
    EXPECT_EQ(CASE_TITLE.trimmed(), "after") << line;
    EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED()) << line;
  }
}

TEST_F(ScriptGen, GenUnitDeleteAndStatus) {
  EXPECT_EQ(exec("GENUNIT 4 ID=2 STAT=F").status, 0);
  EXPECT_FALSE(IS_TRUE(GENUNIT[GEN_FIND_UNIT(EXTNUM{4, 0}, FText<2>("2"))].STAT));
  EXPECT_EQ(exec("GENUNIT 4 ID=3 DEL").status, 0);
  EXPECT_EQ(GEN_FIND_UNIT(EXTNUM{4, 0}, FText<2>("3")), 0);
  EXPECT_EQ(GENUNIT_COUNT, 4);
}

// ---------------------------------------------------------------- BRANCH, HVDC

using ScriptBranch = ScriptTest;

int branch(int from, int to) { return BRANCH_FIND_BY_INDICES(bus_index(from), bus_index(to), FText<2>("1")); }

TEST_F(ScriptBranch, ResistanceAloneKeepsTheReactance) {
  const int b = branch(1, 2);
  EXPECT_EQ(exec("BRANCH 1 2 1 R=0.05").status, 0);
  // R = 0.05, X = 0.1: G = R/(R^2+X^2) = 4, B = -X/(R^2+X^2) = -8.
  EXPECT_NEAR(BRANCH[b].G, 4.0, 1e-9);
  EXPECT_NEAR(BRANCH[b].B, -8.0, 1e-9);
}

TEST_F(ScriptBranch, FoundWithItsBusesInEitherOrder) {
  const int b = branch(1, 3);
  EXPECT_EQ(exec("BRANCH 3 1 1 NORMAL=200 OVERL=250 EMERG=300").status, 0);
  EXPECT_DOUBLE_EQ(BRANCH[b].NORMAL, 200.0);
  EXPECT_DOUBLE_EQ(BRANCH[b].OVERL, 250.0);
  EXPECT_DOUBLE_EQ(BRANCH[b].EMERG, 300.0);
  // The taps came back to the stored form unchanged: 1/1.02.
  EXPECT_NEAR(BRANCH[b].TAP, 1.0 / 1.02, 1e-12);
}

TEST_F(ScriptBranch, TapLimitKeywordsAreReadInFull) {
  const int b = branch(1, 3);
  EXPECT_EQ(exec("BRANCH 1 3 1 TAPMIN=0.92 TAPMAX=1.08").status, 0);
  // Stored reciprocal: lower = 1/entered upper, upper = 1/entered lower.
  EXPECT_NEAR(BRANCH[b].TAPMIN, 1.0 / 1.08, 1e-12);
  EXPECT_NEAR(BRANCH[b].TAPMAX, 1.0 / 0.92, 1e-12);
  EXPECT_EQ(exec("BRANCH 1 3 1 BRKF=N SHTTST=Y BSHTTO=0.3").status, 0);
  EXPECT_FALSE(IS_TRUE(BRANCH[b].BRKF));
  EXPECT_TRUE(IS_TRUE(BRANCH[b].SHTTST));
  EXPECT_DOUBLE_EQ(BRANCH[b].BSHTTO, 0.3);
}

TEST_F(ScriptBranch, PhaseShiftInDegreesSurvivesAnotherEdit) {
  const int b = branch(2, 3);
  EXPECT_EQ(exec("BRANCH 2 3 1 DEF=10").status, 0);
  EXPECT_NEAR(BRANCH[b].DEF, 10.0 * 3.14159265359 / 180.0, 1e-12);
  EXPECT_EQ(exec("BRANCH 2 3 1 NORMAL=80").status, 0);
  EXPECT_NEAR(BRANCH[b].DEF, 10.0 * 3.14159265359 / 180.0, 1e-12);
}

TEST_F(ScriptBranch, MisspeltNameKeepsNoneOfTheLine) {
  const int b = branch(1, 2);
  const double g = BRANCH[b].G;
  EXPECT_EQ(exec("BRANCH 1 2 1 R=0.05 NORMAL=10 XX=1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_DOUBLE_EQ(BRANCH[b].G, g);
  EXPECT_DOUBLE_EQ(BRANCH[b].NORMAL, 100.0);
}

TEST_F(ScriptBranch, MissingBranchOrBusWritesTheMessageAndGoesOn) {
  for (const char* line : {"BRANCH 1 4 1 R=1", "BRANCH 1 2 2 R=1", "BRANCH 1 99 1 R=1"}) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(line, 8).status, 0) << line;
    EXPECT_TRUE(saw("Error(Script): Branch not found at line    8")) << line;
  }
}

TEST_F(ScriptBranch, DeleteDropsTheBranchFromTheTableAndTheLists) {
  EXPECT_EQ(exec("BRANCH 2 1 1 DEL").status, 0);
  EXPECT_EQ(BRANCH_COUNT, 3);
  EXPECT_EQ(branch(1, 2), 0);
  EXPECT_NE(branch(2, 3), 0);
}

// A mistyped number, a blank or a value no solver can take refuses the whole
// line with a message naming the keyword, the line and the text: before, it
// was stored as 0 (a voltage of 0 from "V=1.O2") or as NaN, and the power
// flow failed far from the cause.
using ScriptValues = ScriptTest;

TEST_F(ScriptValues, MistypedNumbersRefuseTheWholeLine) {
  const auto image = [] {
    std::vector<double> v;
    for (int i = 1; i <= BUS_COUNT(); ++i) v.insert(v.end(), {BUS[i].UM, BUS[i].UA, BUS[i].GC, BUS[i].VMIN});
    for (int k = 1; k <= BRANCH_COUNT; ++k)
      v.insert(v.end(), {BRANCH[k].G, BRANCH[k].B, BRANCH[k].NORMAL, double(BRANCH[k].SIDE)});
    for (int u = 1; u <= GENUNIT_COUNT; ++u) v.insert(v.end(), {GENUNIT[u].PGEN, GENUNIT[u].VSET, GENUNIT[u].PMAX});
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) v.insert(v.end(), {LOADUNIT[u].PL, LOADUNIT[u].QL});
    for (int k = 1; k <= DCPOLE_COUNT(); ++k) v.insert(v.end(), {P1[k].PD, double(P1[k].MODE)});
    v.push_back(GF.count());
    return v;
  };
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"BUS 2 V=1.03 ANG=1.O2", "Error(Script): Parameter ANG is not valid"},
      {"BUS 2 V=", "Error(Script): Parameter V is not valid"},
      {"BUS 3 VINF=nan", "Error(Script): Parameter VINF is not valid"},
      {"BRANCH 1 2 1 R=0.05 X=abc", "Error(Script): Parameter X is not valid"},
      {"BRANCH 1 3 1 SIDE=1.5", "Error(Script): Parameter SIDE is not valid"},
      {"GEN 1 PG=1e400", "Error(Script): Parameter PG is not valid"},
      {"GENUNIT 4 ID=1 PMAX=inf", "Error(Script): Parameter PMAX is not valid"},
      {"LOAD 2 PL=4O", "Error(Script): Parameter PL is not valid"},
      {"LOADUNIT 2 ID=1 QL=-", "Error(Script): Parameter QL is not valid"},
      {"SHUNT 3 VMIN=0.95 VMAX=1.05x", "Error(Script): Parameter VMAX is not valid"},
      {"HVDC 2 4 1 PD=x1", "Error(Script): Parameter PD is not valid"},
      {"HVDC 2 4 1 MODE=A", "Error(Script): Parameter MODE is not valid"},
      {"GF SYSTEM KPC=1 KPG=y", "Error(Script): Parameter KPG is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<double> before = image();
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(c.line, 7).status, script_status::STOP);
    EXPECT_TRUE(saw(c.message)) << ::testing::PrintToString(lines());
    const std::vector<double> after = image();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t j = 0; j < after.size(); ++j) EXPECT_EQ(after[j], before[j]) << j;
  }
  // Numbers in every form the keywords took before still do.
  EXPECT_EQ(exec("BUS 2 V=1.03 ANG=-2.5E+0").status, 0);
  EXPECT_DOUBLE_EQ(BUS[bus_index(2)].UM, 1.03);
  EXPECT_EQ(exec("BRANCH 1 3 1 SIDE=2 TAP=1.").status, 0);
  EXPECT_EQ(BRANCH[branch(1, 3)].SIDE, 2);
}

// A value field keeps the first 10 characters of its item. A number written
// longer than that lost the end of its exponent or its last digits and was
// stored as another number without a word (3.50000e+01 as 3.5, 1.25000e-01
// as 1.25); numbers are read from the whole item. Expected values are the
// numbers as written, in the units of each keyword.
TEST_F(ScriptValues, NumbersLongerThanTheValueFieldAreReadWhole) {
  const double base = SYSTEM_MVA_BASE;
  struct Case {
    const char* line;
    double (*stored)();
    double want;
  } cases[] = {
      {"LOAD 3 PL=3.50000e+01", [] { return LOADUNIT[LOADUNIT_FIND(EXTNUM{3, 0}, FText<2>("1"))].PL; }, 35.0 / base},
      {"LOADUNIT 2 ID=1 QL=-1.5000e+01",
       [] { return LOADUNIT[LOADUNIT_FIND(EXTNUM{2, 0}, FText<2>("1"))].QL; }, -15.0 / base},
      {"BUS 2 ANG=-2.0000e+01", [] { return BUS[bus_index(2)].UA; }, -20.0 * DEG_TO_RAD},
      {"BUS 3 V=1.0123456789", [] { return BUS[bus_index(3)].UM; }, 1.0123456789},
      {"BRANCH 2 3 1 X=1.25000e-01 R=0.0", [] { return -1.0 / BRANCH[branch(2, 3)].B; }, 0.125},
      {"GENUNIT 4 ID=2 PMAX=4.50000e+01", [] { return GENUNIT[GEN_FIND_UNIT(EXTNUM{4, 0}, FText<2>("2"))].PMAX; },
       45.0 / base},
      {"HVDC 2 4 1 PD=1.50000e+02", [] { return P1[1].PD; }, 150.0 / base},
      {"GF AREA 1 KPC=2.50000e-01", [] { return GF[GF.count()].KPC; }, 0.25},
      {"TDS TIME=2.50000e+01", [] { return TDS_SIM_TIME; }, 25.0},
  };
  const double end_time = TDS_SIM_TIME;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    exec(c.line);
    EXPECT_NEAR(c.stored(), c.want, 1e-12);
  }
  TDS_SIM_TIME = end_time;
  // A word that is not a number is refused by its whole text.
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec("LOAD 3 PL=35.0000000x1", 7).status, script_status::STOP);
  EXPECT_TRUE(saw("Error(Script): Parameter PL is not valid")) << ::testing::PrintToString(lines());
}

TEST(ScriptHvdc, PairsAreConvertedToThePoleTableForm) {
  DCPOLE_REC p;
  p.VBASER = 500.0;
  p.TAPMINR = 0.9;
  struct Case {
    const char* name;
    const char* value;
    double DCPOLE_REC::*field;
    double expected;
  };
  const Case cases[] = {
      {"ID", "1000", &DCPOLE_REC::ID, 5.0},  // 1000 A x 500 kV / (100 MVA x 1000)
      {"PD", "250", &DCPOLE_REC::PD, 2.5},
      {"VD", "250", &DCPOLE_REC::VD, 0.5},
      {"ALFAMIN", "5", &DCPOLE_REC::ALFAMIN, 0.0872664626},
      {"GAMA", "18", &DCPOLE_REC::GAMA, 18.0 * 3.14159265359 / 180.0},
      {"TAPMINR", "0", &DCPOLE_REC::TAPMINR, 0.9},
      {"TAPMINR", "1.25", &DCPOLE_REC::TAPMINR, 0.8},
      {"TAPRMAXI", "0.8", &DCPOLE_REC::TAPRMAXI, 1.25},
      {"IMARG", "0.15", &DCPOLE_REC::IMARG, 0.15},
      {"VCCMIN", "0.6", &DCPOLE_REC::VCCMIN, 0.6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SCRIPT_HVDC_APPLY_PAIR(p, FText<8>(c.name), c.value, 100.0), 1) << c.name;
    EXPECT_NEAR(p.*c.field, c.expected, 1e-10) << c.name << "=" << c.value;
  }
  EXPECT_EQ(SCRIPT_HVDC_APPLY_PAIR(p, FText<8>("NCONV"), "2", 100.0), 1);
  EXPECT_EQ(p.NCONV, 2);
  EXPECT_EQ(SCRIPT_HVDC_APPLY_PAIR(p, FText<8>("MODE"), "4", 100.0), 1);
  EXPECT_EQ(p.MODE, 4);
  EXPECT_EQ(SCRIPT_HVDC_APPLY_PAIR(p, FText<8>("DEL"), "", 100.0), 2);
  EXPECT_EQ(SCRIPT_HVDC_APPLY_PAIR(p, FText<8>("TAPMAXR"), "1", 100.0), 0);
}

using ScriptHvdcCmd = ScriptTest;

TEST_F(ScriptHvdcCmd, LinkNamedEitherWayIsChangedAsStored) {
  ASSERT_EQ(DCPOLE_COUNT(), 1);
  EXPECT_EQ(exec("HVDC 4 2 1 ID=1000 ALFAMIN=5").status, 0);
  EXPECT_NEAR(P1[1].ID, 5.0, 1e-12);
  EXPECT_NEAR(P1[1].ALFAMIN, 0.0872664626, 1e-10);
  EXPECT_EQ(P1[1].RECBUS.main, 2);
  EXPECT_EQ(exec("HVDC 2 4 1 TAPMINR=0 TAPRMAXR=0.95").status, 0);
  EXPECT_NEAR(P1[1].TAPMINR, 1.0 / 1.1, 1e-12);
  EXPECT_NEAR(P1[1].TAPRMAXR, 1.0 / 0.95, 1e-12);
}

TEST_F(ScriptHvdcCmd, MisspeltNameKeepsNoneOfTheLine) {
  EXPECT_EQ(exec("HVDC 2 4 1 PD=300 PDX=1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_DOUBLE_EQ(P1[1].PD, 1.0);
}

TEST_F(ScriptHvdcCmd, DeleteRemovesTheLinkAndALaterLineDoesNotFindIt) {
  EXPECT_EQ(exec("HVDC 2 4 1 PD=300 DEL").status, 0);
  EXPECT_EQ(DCPOLE_COUNT(), 0);
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec("HVDC 2 4 1 PD=100", 6).status, 0);
  EXPECT_TRUE(saw("Error(Script): Branch not found at line    6"));
}

TEST_F(ScriptHvdcCmd, MissingBusOrPoleWritesTheMessage) {
  for (const char* line : {"HVDC 1 4 1 PD=100", "HVDC 2 4 2 PD=100", "HVDC 2 44 1 PD=100"}) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(line, 6).status, 0) << line;
    EXPECT_TRUE(saw("Error(Script): Branch not found at line    6")) << line;
  }
  EXPECT_EQ(exec("HVDC X 4 1 PD=100").status, script_status::UNRECOGNIZED_OPERATION);
}

// A planner's script removes bus 14 of the IEEE 14-bus case (a load bus at
// the end of lines 9-14 and 13-14) and then solves and saves the case. The
// removal must be whole before the power flow and the save: the solution is
// that of the common-format file with bus 14 and both lines taken out of its
// text, read as a case of its own, and the saved file holds neither the bus
// nor its lines.
TEST(ScriptRemovedBus, IsGoneBeforeTheCaseIsSolvedOrSaved) {
  MSG_SET_PROCESS_MASTER(true);
  RUN_CONTROL_INIT();
  SCRIPT_STATE_RESET();
  fresh_start();
  const std::string source = slurp(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  std::istringstream in(source);
  std::string reference, line;
  bool buses = false, branches = false;
  while (std::getline(in, line)) {
    const bool heading = line.rfind("BUS DATA", 0) == 0 || line.rfind("BRANCH DATA", 0) == 0;
    if (line.rfind("-999", 0) == 0) buses = branches = false;
    if (heading) {
      buses = line[1] == 'U';
      branches = !buses;
      reference += line + "\n";
      continue;
    }
    const bool bus14 = buses && line.size() > 4 && std::stoi(line.substr(0, 4)) == 14;
    const bool to14 = branches && line.size() > 9 && (std::stoi(line.substr(0, 4)) == 14 || std::stoi(line.substr(5, 4)) == 14);
    if (!bus14 && !to14) reference += line + "\n";
  }
  const auto reference_file = temp_dir() / "without14.iee";
  spill(reference_file, reference);
  const auto solved = [] {
    std::map<int, std::pair<double, double>> v;
    for (int i = 1; i <= BUS_COUNT(); ++i) v[BUS[i].NUM.main] = {BUS[i].UM, BUS[i].UA};
    return v;
  };
  PRM_MISMATCH_TOL = 1e-10;
  // Each script ends at its END.
  ASSERT_EQ(run_script("OPEN " + reference_file.string() + "\nNEWTON\nEND\n"), script_status::STOP);
  const auto expected = solved();
  ASSERT_EQ(expected.size(), 13u);

  const auto saved = temp_dir() / "removed14.ntw";
  ASSERT_EQ(run_script("OPEN " + std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee\nBUS 14 DEL\nNEWTON\nSAVE " +
                       saved.string() + "\nEND\n"),
            script_status::STOP);
  EXPECT_EQ(solved().size(), 13u);
  for (const auto& [n, v] : solved()) {
    ASSERT_TRUE(expected.count(n)) << n;
    EXPECT_NEAR(v.first, expected.at(n).first, 1e-8) << n;
    EXPECT_NEAR(v.second, expected.at(n).second, 1e-8) << n;
  }
  ASSERT_EQ(run_script("OPEN " + saved.string() + "\nNEWTON\nEND\n"), script_status::STOP);
  EXPECT_EQ(BUS_COUNT(), 13);
  EXPECT_EQ(BRANCH_COUNT, 18);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    EXPECT_NE(BRANCH[k].FROMBUS.main, 14);
    EXPECT_NE(BRANCH[k].TOBUS.main, 14);
  }
  for (const auto& [n, v] : solved()) {
    ASSERT_TRUE(expected.count(n)) << n;
    EXPECT_NEAR(v.first, expected.at(n).first, 1e-8) << n;
  }
}

}  // namespace
}  // namespace kelvora::scripttest
