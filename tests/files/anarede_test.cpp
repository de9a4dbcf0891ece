// Anarede case files: the public IEEE 14- and 30-bus cases written in this
// format, read back and solved, give the voltages of the original cases and
// are written again byte for byte; a hand-made deck with every section reads
// into the tables it states, field by field; damaged decks leave the case in
// memory as it was.

#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_layout.h"
#include "network/case_globals.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "files/ems/ems.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "../fixtures/newton_solve.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

using textcase::file_lines;
using textcase::message_seen;
using textcase::put_lines;

void quiet_defaults() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  MSG_SET_PROCESS_MASTER(true);
  RUN_STOP_FLAG.store(L_FALSE);
  RUN_HOLD_FLAG.store(L_FALSE);
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
}

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_anarede_", name); }

std::string data(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

int read_pwf(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::READ, [&](int unit, int& status) { ANA_PWF_READ(unit, path, status); });
}

int write_pwf(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::WRITE, [](int unit, int& status) { ANA_PWF_WRITE(unit, status); });
}

int read_cdf(const fs::path& path) {
  return textcase::through_unit(path, rt::OpenMode::READ, [](int unit, int& status) { IEEE_CDF_READ(unit, status); });
}

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

void build_and_solve() { ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-10)); }

struct Solved {
  int number;
  double v, angle, kv, vmin, vmax;
};

std::vector<Solved> solution() {
  std::vector<Solved> s;
  for (int i = 1; i <= BUS_COUNT(); ++i)
    s.push_back({BUS[i].NUM.main, BUS[i].UM, BUS[i].UA, BUS[i].KV, BUS[i].VMIN, BUS[i].VMAX});
  return s;
}

class Anarede : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_defaults();
    ui::MSGWIN_CLEAR();
    VBASE.set_count(0);
    VLIMIT.set_count(0);
  }
};

// ------------------------------------------------------------ public cases

TEST_F(Anarede, IeeeCasesWrittenAndReadBackSolveToTheSameVoltages) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  for (const char* file : {"ieee14cdf.iee", "ieee30cdf.iee"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(read_cdf(data(file)), 0);
    build_and_solve();
    // Limits of their own on two buses, beside the band of every other bus.
    BUS[bus(3)].VMIN = 0.95;
    BUS[bus(3)].VMAX = 1.05;
    BUS[bus(5)].VMIN = 0.93;
    BUS[bus(5)].VMAX = 1.07;
    const std::vector<Solved> original = solution();

    const fs::path first = scratch(std::string(file) + ".pwf");
    const fs::path second = scratch(std::string(file) + ".again.pwf");
    ASSERT_EQ(write_pwf(first), 0);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_EQ(read_pwf(first), 0) << [] { std::string s; for (auto& l : ui::MSGWIN_LINES_SNAPSHOT()) s += l + "\n"; return s; }();
    ASSERT_EQ(write_pwf(second), 0);
    EXPECT_EQ(file_lines(first), file_lines(second));

    ASSERT_EQ(BUS_COUNT(), static_cast<int>(original.size()));
    build_and_solve();
    for (const Solved& o : original) {
      const int i = bus(o.number);
      ASSERT_NE(i, 0) << o.number;
      EXPECT_NEAR(BUS[i].UM, o.v, 1e-6) << o.number;
      EXPECT_NEAR(BUS[i].UA, o.angle, 1e-6) << o.number;
      // Base voltages and limits come back through the groups the writer
      // adds for them (IEEE 30: 132, 33, 11 and 1 kV).
      EXPECT_EQ(BUS[i].KV, o.kv) << o.number;
      EXPECT_EQ(BUS[i].VMIN, o.vmin) << o.number;
      EXPECT_EQ(BUS[i].VMAX, o.vmax) << o.number;
    }
  }
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// ------------------------------------------------------------ hand-made deck

// A record with each text at its 1-based column.
std::string card(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string s;
  for (const auto& [col, text] : parts) {
    const auto end = static_cast<std::size_t>(col - 1) + text.size();
    if (s.size() < end) s.resize(end, ' ');
    s.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  }
  return s;
}

// Every section the reader takes, in the order the sections depend on each
// other; the columns are those of the format, written out here.
std::vector<std::string> every_section_deck() {
  return {
      "( a comment line anywhere",
      "TITU",
      "Hand-made deck with every section",
      "dopc",
      card({{1, "CTAP"}, {6, "L"}, {8, "XXXX"}, {13, "D"}}),
      "9999",
      "DCTE",
      card({{1, "BASE"}, {6, "100."}, {13, "TEPA"}, {18, "0.1"}, {25, "VFLD"}, {30, "5."}, {37, "ZMIN"}, {42, "0.01"}}),
      "9999",
      "DBAR",
      card({{1, "  10"}, {8, "2"}, {9, "A"}, {10, "Swing/North"}, {22, "L"}, {23, "1050"}, {71, " 1"}}),
      card({{1, "  20"}, {8, "1"}, {10, "Gen"}, {23, "1020"}, {27, "-5."}, {31, "80."}, {36, "10."}, {41, "-30."},
            {46, "50."}, {56, "20."}, {61, "5."}, {71, " 1"}, {73, "950"}}),
      "( a comment inside a section",
      card({{1, "  30"}, {8, "0"}, {9, "A"}, {10, "Load/30"}, {22, "L"}, {56, "100."}, {61, "30."}, {66, "25."},
            {71, " 2"}}),
      card({{1, "  40"}, {10, "Motors"}, {23, "1000"}, {56, "50."}, {61, "10."}, {71, " 2"}}),
      card({{1, "  50"}, {8, "3"}, {10, "Condenser"}, {23, "1000"}, {36, "30."}, {71, " 2"}}),
      card({{1, "  60"}, {10, "Svc"}, {23, "1010"}, {71, " 2"}}),
      card({{1, "  70"}, {9, "A"}, {10, "Rectifier"}, {23, "1000"}, {71, " 1"}}),
      card({{1, "  80"}, {9, "A"}, {10, "Inverter"}, {23, "1000"}, {56, "900."}, {61, "100."}, {71, " 2"}}),
      "9999",
      "DLIN",
      card({{1, "  10"}, {9, "  20"}, {13, " 1"}, {18, "  1234"}, {24, "5."}, {30, "10."}, {61, " 100"}, {65, " 120"}}),
      card({{1, "  20"}, {9, "  30"}, {13, " 1"}, {24, "8."}, {36, "1."}, {41, ".9"}, {46, "1.1"}, {56, "  -30"},
            {69, "32"}}),
      card({{1, "  30"}, {9, "  70"}, {13, " 1"}, {16, "T"}, {24, "10."}, {36, "1.05"}, {51, "2.5"}}),
      card({{1, "  10"}, {9, "  30"}, {13, " 1"}, {15, "D"}, {24, "12."}}),
      card({{1, "  40"}, {9, "  50"}, {13, " 1"}, {24, "6."}}),
      card({{1, "  60"}, {9, "  40"}, {13, " 1"}, {24, "4."}}),
      card({{1, "  70"}, {9, "  10"}, {13, " 1"}, {24, "1."}}),
      card({{1, "  80"}, {9, "  60"}, {13, " 1"}, {24, "1."}}),
      card({{1, "  10"}, {9, " 999"}, {13, " 1"}, {24, "1."}}),  // a bus not in the case: left out
      "9999",
      "DGBT",
      card({{1, " A"}, {4, "138."}}),
      "99",
      "DGLT",
      card({{1, " L"}, {4, ".95"}, {10, "1.05"}}),
      "99",
      "DARE",
      card({{1, "   1"}, {9, "100."}, {20, "*North*"}}),
      card({{1, "   2"}}),
      card({{1, "1000"}}),
      "9999",
      "DGER",
      card({{1, "  20"}, {8, "10."}, {14, "150."}, {59, "90."}}),
      "9999",
      "DSHL",
      card({{1, "  30"}, {9, "  20"}, {13, " 1"}, {16, "10."}, {22, "-5."}}),
      "9999",
      "DCSC",
      card({{1, "  40"}, {9, "  60"}, {13, " 2"}, {36, "-20."}}),
      "9999",
      "DCAR",
      card({{1, "BARR"}, {6, "  20"}, {49, " 50"}, {53, " 50"}, {57, "  0"}, {61, "100"}, {65, "5."}}),
      "9999",
      "DINJ",
      card({{1, "  40"}, {8, "10."}, {15, "5."}, {22, "2."}}),
      "9999",
      "DMOT",
      card({{1, "  40"}, {16, "  3"}, {50, "100."}}),
      "9999",
      "DCER",
      card({{1, "  60"}, {11, " 1"}, {14, "  60"}, {19, "5."}, {26, "20."}, {31, "-50."}, {36, "100."}, {42, "P"}}),
      "9999",
      "DELO",
      card({{1, "   1"}, {8, "500."}, {14, "1000."}}),
      "9999",
      "DCBA",
      card({{1, "  10"}, {9, "+"}, {23, "500."}, {71, "   1"}}),
      card({{1, "  20"}, {8, "1"}, {9, "+"}, {23, "495."}, {71, "   1"}}),
      card({{1, "  30"}, {9, "0"}, {66, "4."}, {71, "   1"}}),
      card({{1, "  40"}, {9, "0"}, {66, "6."}, {71, "   1"}}),
      "9999",
      "DCLI",
      card({{1, "  10"}, {9, "  20"}, {18, "10."}, {61, "1000"}}),
      card({{1, "  20"}, {9, "  10"}, {18, "10."}, {61, "1000"}}),
      "9999",
      "DCNV",
      card({{1, "   1"}, {8, "  70"}, {13, "  10"}, {18, "  30"}, {23, "R"}, {25, "1"}, {27, "2000."}, {33, "15."},
            {39, "250."}, {45, "600."}, {63, "10."}, {69, "60"}}),
      card({{1, "   2"}, {8, "  80"}, {13, "  20"}, {18, "  40"}, {23, "i"}, {25, "1"}, {27, "2000."}, {33, "18."},
            {39, "250."}, {45, "500."}, {69, "60"}}),
      "9999",
      "DCCV",
      card({{1, "   1"}, {10, "P"}, {12, "1000."}, {30, "15."}, {36, "5."}, {42, "20."}, {48, ".9"}, {54, "1.1"},
            {63, ".5"}}),
      card({{1, "   2"}, {10, "p"}, {12, "990."}, {30, "18."}, {36, "15."}, {42, "25."}, {48, ".95"}, {54, "1.05"},
            {63, ".6"}}),
      "9999",
      "FIM",
  };
}

TEST_F(Anarede, EverySectionReadsIntoTheTablesItStates) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  const double deg = M_PI / 180.0;

  // Title, options and constants.
  EXPECT_EQ(CASE_TITLE.trimmed(), "Hand-made deck with every section");
  LOGICAL tap = L_FALSE, tdscr = L_FALSE, shunt = L_FALSE, inchg = L_FALSE, shift = L_FALSE;
  RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
  EXPECT_TRUE(IS_TRUE(tap));
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
  EXPECT_NEAR(PRM_MISMATCH_TOL, 0.001, 1e-15);
  EXPECT_NEAR(PRM_ZMIN, 0.0001, 1e-15);
  // VFLD 5 gives 0.05; the DCAR threshold of 5 % later sets the same.
  EXPECT_NEAR(PF_SETTINGS[PF_SET_NORMAL].VCONST_P, 0.05, 1e-15);

  // Buses.
  ASSERT_EQ(BUS_COUNT(), 8);
  const BusRecord& b10 = BUS[bus(10)];
  EXPECT_EQ(b10.TB, 3);
  EXPECT_EQ(b10.NAME.trimmed(), "Swing-North");
  EXPECT_DOUBLE_EQ(b10.UM, 1.05);
  EXPECT_DOUBLE_EQ(b10.KV, 138.0);  // group A
  EXPECT_DOUBLE_EQ(b10.VMIN, 0.95);  // group L
  EXPECT_DOUBLE_EQ(b10.VMAX, 1.05);
  const BusRecord& b20 = BUS[bus(20)];
  EXPECT_EQ(b20.TB, 2);
  EXPECT_DOUBLE_EQ(b20.UM, 1.02);
  EXPECT_NEAR(b20.UA, -5.0 * deg, 1e-12);
  EXPECT_DOUBLE_EQ(b20.VLOAD, 0.95);
  EXPECT_DOUBLE_EQ(b20.KV, 1.0);  // no group letter
  const BusRecord& b30 = BUS[bus(30)];
  EXPECT_EQ(b30.TB, 0);
  EXPECT_EQ(b30.NAME.trimmed(), "Load-30");
  EXPECT_DOUBLE_EQ(b30.UM, 1.0);  // blank voltage
  EXPECT_DOUBLE_EQ(b30.VSPEC, 1.0);
  EXPECT_NEAR(b30.BC, 0.25, 1e-15);
  EXPECT_EQ(b30.AREA, 2);
  EXPECT_EQ(BUS[bus(50)].TB, 0);  // type code 3 is a load bus

  // Generation: the swing without limits, the PV bus with its DGER limits,
  // the load bus whose Mvar limits are its output.
  const GENUNIT_REC& swing = GENUNIT[GEN[bus(10)].LIST];
  EXPECT_DOUBLE_EQ(swing.QMIN, -99.99);
  EXPECT_DOUBLE_EQ(swing.QMAX, 999.99);
  const GENUNIT_REC& pv = GENUNIT[GEN[bus(20)].LIST];
  EXPECT_DOUBLE_EQ(pv.PGEN, 0.8);
  EXPECT_DOUBLE_EQ(pv.QGEN, 0.1);
  EXPECT_DOUBLE_EQ(pv.QMIN, -0.3);
  EXPECT_DOUBLE_EQ(pv.QMAX, 0.5);
  EXPECT_DOUBLE_EQ(pv.PMIN, 0.1);
  EXPECT_DOUBLE_EQ(pv.PMAX, 1.5);
  EXPECT_DOUBLE_EQ(pv.MVABASE, 90.0);
  EXPECT_DOUBLE_EQ(pv.PARTIC, 100.0);  // blank participation keeps the unit's
  // One owner holds each unit whole; the step-up transformer is none.
  for (const GENUNIT_REC* u : {&swing, &pv}) {
    EXPECT_EQ(u->OWNFRAC, (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(u->OWNER, (std::array<std::int32_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(std::make_tuple(u->RT, u->XT, u->TAP), std::make_tuple(0.0, 0.0, 1.0));
  }
  const GENUNIT_REC& cond = GENUNIT[GEN[bus(50)].LIST];
  EXPECT_DOUBLE_EQ(cond.QMIN, 0.3);
  EXPECT_DOUBLE_EQ(cond.QMAX, 0.3);
  EXPECT_TRUE(message_seen("Warning(Anarede): No info available in Bnt1.dat file for gen unit at bus    20"));

  // Loads: DCAR at the load-definition voltage 0.95 moves bus 20's load to
  // 50 % current and 50 % impedance for P, all impedance for Q, the load at
  // 0.95 kept (0.2 pu and 0.05 pu at constant power).
  const LOADUNIT_REC& l20 = LOADUNIT[LOAD[bus(20)].LIST];
  EXPECT_DOUBLE_EQ(l20.FIP, 0.5);
  EXPECT_DOUBLE_EQ(l20.FZP, 0.5);
  EXPECT_DOUBLE_EQ(l20.FZQ, 1.0);
  EXPECT_NEAR(l20.PL * (1.0 + 0.5 * (0.95 - 1.0) + 0.5 * (0.95 * 0.95 - 1.0)), 0.2, 1e-12);
  EXPECT_NEAR(l20.QL, 0.05 / (0.95 * 0.95), 1e-12);
  // DMOT: 3 motors of 100 add 0.2574 and 0.10296 pu to the first unit.
  const LOADUNIT_REC& l40 = LOADUNIT[LOAD[bus(40)].LIST];
  EXPECT_NEAR(l40.PL, 0.5 + 0.2574, 1e-12);
  EXPECT_NEAR(l40.QL, 0.1 + 0.10296, 1e-12);
  // and to the bus's totals, which the power flow takes.
  EXPECT_NEAR(LOAD[bus(40)].PC, 0.5 + 0.2574, 1e-12);
  EXPECT_NEAR(LOAD[bus(40)].QC, 0.1 + 0.10296, 1e-12);
  // DINJ: injections and shunt held by the bus's equivalent parts.
  EXPECT_NEAR(LOAD[bus(40)].PEQ, 0.1, 1e-15);
  EXPECT_NEAR(LOAD[bus(40)].QEQ, 0.05, 1e-15);
  EXPECT_NEAR(LOAD[bus(40)].BEQ, 0.02, 1e-15);
  EXPECT_DOUBLE_EQ(BUS[bus(40)].BC, 0.0);

  // Branches, in file order; the one to a missing bus left out.
  ASSERT_EQ(BRANCH_COUNT, 9);
  const auto series = [](const BRANCH_REC& r, double& R, double& X) {
    const double d = r.G * r.G + r.B * r.B;
    R = r.G / d;
    X = -r.B / d;
  };
  double R = 0, X = 0;
  const BRANCH_REC& line = BRANCH[1];
  series(line, R, X);
  EXPECT_NEAR(R, 0.1234, 1e-12);  // "  1234" with two implied decimals
  EXPECT_NEAR(X, 0.05, 1e-12);
  EXPECT_NEAR(line.BSH, 0.1, 1e-15);
  EXPECT_EQ(line.KIND, BRANCH_KIND_LINE);
  EXPECT_DOUBLE_EQ(line.NORMAL, 100.0);
  EXPECT_DOUBLE_EQ(line.OVERL, 120.0);
  EXPECT_EQ(line.CKT, "1 ");
  const BRANCH_REC& ltc = BRANCH[2];
  EXPECT_EQ(ltc.KIND, BRANCH_KIND_TAP_CHANGER);
  EXPECT_EQ(ltc.BC, (EXTNUM{30, 0}));
  EXPECT_EQ(ltc.SIDE, 2);
  EXPECT_NEAR(ltc.TAP, 1.0, 1e-12);
  EXPECT_NEAR(ltc.TAPMIN, 1.0 / 1.1, 1e-12);
  EXPECT_NEAR(ltc.TAPMAX, 1.0 / 0.9, 1e-12);
  EXPECT_NEAR(ltc.TAPSTEP, 0.2 / 32, 1e-12);
  // The line shunts of DSHL, given from the to end.
  EXPECT_NEAR(ltc.BSHTFR, -0.05, 1e-15);
  EXPECT_NEAR(ltc.BSHTTO, 0.10, 1e-15);
  const BRANCH_REC& fixed = BRANCH[3];
  EXPECT_EQ(fixed.KIND, BRANCH_KIND_FIXED_TAP);
  EXPECT_NEAR(fixed.TAP, 1.0 / 1.05, 1e-12);
  EXPECT_NEAR(fixed.DEF, 2.5 * deg, 1e-12);
  EXPECT_EQ(fixed.BRAREA, 1);  // "T": the to bus's area
  EXPECT_FALSE(IS_TRUE(BRANCH[4].BRKF));
  EXPECT_FALSE(IS_TRUE(BRANCH[4].BRKT));
  EXPECT_EQ(BRANCH[4].BRAREA, 1);
  const BRANCH_REC& csc = BRANCH[9];
  series(csc, R, X);
  EXPECT_NEAR(X, -0.2, 1e-12);
  EXPECT_EQ(csc.CKT, "2 ");
  EXPECT_TRUE(message_seen("Info(Ana): Converting CSC   40 -   60 #  2 into fixed series capacitor"));

  // Areas.
  EXPECT_NEAR(AREA[1].PDES, 1.0, 1e-15);
  EXPECT_EQ(AREA[1].NAME.trimmed(), "North");
  EXPECT_EQ(AREA[1].CODE, "North ");
  EXPECT_EQ(AREA[2].CODE, " 2    ");
  EXPECT_TRUE(message_seen("Error(Area): Invalid Area number ( 1000)"));

  // The static var compensator: the controlled bus's set point lowered by
  // 20 x 5 / (100 x 100) pu, the band at the new set point.
  const int d = SHT_GET(bus(60));
  ASSERT_NE(d, 0);
  const SHUNT_REC& svc = SHUNT[d];
  EXPECT_EQ(svc.MODE, SHUNT_MODE_CONTINUOUS);
  EXPECT_NEAR(BUS[bus(60)].VSPEC, 1.01 - 0.01, 1e-12);
  EXPECT_NEAR(svc.VMIN, 1.0, 1e-12);
  EXPECT_NEAR(svc.VMAX, 1.0, 1e-12);
  EXPECT_NEAR(svc.BO, 0.2 / (1.01 * 1.01), 1e-12);
  EXPECT_EQ(svc.NB[0], 1);
  EXPECT_NEAR(svc.B[0], -0.5, 1e-12);
  EXPECT_EQ(svc.NB[1], 1);
  EXPECT_NEAR(svc.B[1], 1.0, 1e-12);

  // DC work tables, kept for the script after the read.
  ASSERT_EQ(DELO.count(), 1);
  EXPECT_DOUBLE_EQ(DELO[1].R1, 500.0);
  ASSERT_EQ(DCBA.count(), 4);
  EXPECT_EQ(DCBA[2].KIND, 1);
  EXPECT_EQ(DCBA[2].POL, '+');
  EXPECT_DOUBLE_EQ(DCBA[3].RG, 4.0);
  ASSERT_EQ(DCLI.count(), 2);
  ASSERT_EQ(DCNV.count(), 2);
  EXPECT_EQ(DCNV[2].OP, 'i');
  EXPECT_DOUBLE_EQ(DCNV[1].CAP, 10.0);
  ASSERT_EQ(DCCV.count(), 2);
  EXPECT_DOUBLE_EQ(DCCV[2].VMIN, 0.6);
  // The unit and group tables are released at the end of the read.
  EXPECT_FALSE(GER.allocated());
  EXPECT_FALSE(BUS2GROUP.allocated());

  // The pole: two parallel 10-ohm lines, power control at the inverter.
  ASSERT_EQ(P1.count(), 1);
  const DCPOLE_REC& p = P1[1];
  const double s = 100.0, vb = 250.0;
  EXPECT_EQ(p.RECBUS, (EXTNUM{70, 0}));
  EXPECT_EQ(p.INVBUS, (EXTNUM{80, 0}));
  EXPECT_EQ(p.MODE, DCLINK_MODE_POWER_INV);
  EXPECT_EQ(p.POLE, "1 ");
  EXPECT_NEAR(p.RLINE, 5.0 * s / (vb * vb), 1e-12);
  EXPECT_NEAR(p.RGROUND, 10.0 * s / (vb * vb), 1e-12);
  EXPECT_NEAR(p.VDR, 500.0 / vb, 1e-12);
  EXPECT_NEAR(p.VDI, 495.0 / vb, 1e-12);
  EXPECT_NEAR(p.VD, 495.0 / vb, 1e-12);
  EXPECT_NEAR(p.PD, 990.0 / s, 1e-12);
  EXPECT_NEAR(p.ID, 990.0 * 1000.0 / 495.0 * vb / (s * 1000.0), 1e-12);
  EXPECT_NEAR(p.IMAX, 2000.0 / 500.0, 1e-12);
  EXPECT_NEAR(p.XCR, 0.15 * s / 600.0, 1e-12);
  EXPECT_NEAR(p.XCI, 0.18 * s / 500.0, 1e-12);
  EXPECT_NEAR(p.ALFA, 15.0 * deg, 1e-12);
  EXPECT_NEAR(p.GAMAMIN, 15.0 * deg, 1e-12);
  EXPECT_NEAR(p.XRCCC, 1.0e6 / (60.0 * 6.28318530718 * 10.0), 1e-9);
  EXPECT_DOUBLE_EQ(p.XICCC, 0.0);
  EXPECT_NEAR(p.TRR, 250.0 / 138.0, 1e-12);
  EXPECT_NEAR(p.TAPMINR, 1.0 / 1.1, 1e-12);
  EXPECT_NEAR(p.TAPRMAXR, 1.0 / 0.9, 1e-12);
  EXPECT_NEAR(p.VCCMIN, 0.6 * p.VD, 1e-12);
  EXPECT_EQ(p.NCONV, 1);

  // What the script's DC cards find through the tables of this read.
  int rec = 0, inv = 0;
  FText<2> circuit;
  bool control = false, rectifier = false;
  EXPECT_TRUE(ANA_FIND_DC_BUS(1, +1, rec, inv, circuit));
  EXPECT_EQ(rec, 70);
  EXPECT_EQ(inv, 80);
  EXPECT_FALSE(ANA_FIND_DC_BUS(1, -1, rec, inv, circuit));
  EXPECT_TRUE(ANA_FIND_DC_LINK(40, rec, inv, circuit));
  EXPECT_TRUE(ANA_FIND_DC_CONVERTER(2, rec, inv, circuit, control, rectifier));
  EXPECT_TRUE(control);
  EXPECT_FALSE(rectifier);
  EXPECT_FALSE(ANA_FIND_DC_CONVERTER(3, rec, inv, circuit, control, rectifier));
}

// The DGER participation is what columns 26-30 hold: a written 0 gives the
// unit no share of the voltage control, and only a blank field keeps the
// unit's own (100, as the DBAR record staged it).
TEST_F(Anarede, DgerParticipationIsTheWrittenValueAndBlankKeepsTheUnits) {
  const struct {
    const char* field;
    double partic;
  } cases[] = {{"", 100.0}, {"     ", 100.0}, {"0.", 0.0}, {"    0", 0.0}, {".0", 0.0}, {"50.", 50.0}, {"  75", 75.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.field)));
    const fs::path f = scratch("dger/deck.pwf");
    fs::create_directories(f.parent_path());
    put_lines(f, {"TITU", "Participation", "DBAR",
                  card({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1000"}, {71, " 1"}}),
                  card({{1, "  20"}, {8, "1"}, {10, "Gen"}, {23, "1020"}, {31, "80."}, {36, "10."}, {41, "-30."},
                        {46, "50."}, {71, " 1"}}),
                  "9999", "DLIN", card({{1, "  10"}, {9, "  20"}, {13, " 1"}, {24, "5."}}), "9999", "DGER",
                  card({{1, "  20"}, {8, "10."}, {14, "150."}, {26, c.field}, {59, "90."}}), "9999", "FIM"});
    ASSERT_EQ(read_pwf(f), 0);
    const GENUNIT_REC& u = GENUNIT[GEN[bus(20)].LIST];
    EXPECT_DOUBLE_EQ(u.PARTIC, c.partic);
    EXPECT_DOUBLE_EQ(u.PMAX, 1.5);
    EXPECT_DOUBLE_EQ(u.MVABASE, 90.0);
    EXPECT_NEAR(GEN[bus(20)].VCPART, c.partic * 0.01, 1e-15);
  }
}

}  // namespace
}  // namespace kelvora

#include "services/dispatch/case_files.h"

namespace kelvora {
namespace {

// ------------------------------------------------------------ damaged decks

// The deck's pole as the power flow meets it: a 990 MW order held at the
// inverter at 495 kV gives 2000 A, which closes through the two parallel
// 10 ohm lines and the two electrodes (4 and 6 ohm): 15 ohm, so the
// rectifier stands 30 kV above the inverter and the pole loses 60 MW, by
// hand. (At the deck's start voltages the inverter reaches only a lower DC
// voltage at its limits; the loop does not depend on it.)
TEST_F(Anarede, DeckPoleSolvesWithItsElectrodesInTheLoop) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  ASSERT_EQ(P1.count(), 1);
  int st = 0;
  HVDC_DC_NETWORK_SOLVE(0, st);
  ASSERT_EQ(st, 0);
  const DCPOLE_REC& p = P1[1];
  const double vb = 250.0, ib = 100.0 / vb;  // kV and kA per unit
  EXPECT_NEAR(p.IDC * ib, 2.0, 1e-6);
  EXPECT_NEAR((p.VDR - p.VDI) * vb, 30.0, 1e-4);
  EXPECT_NEAR((p.PREC + p.PINV) * 100.0, 60.0, 1e-3);
}

// The record after a section header, found by the header's line.
std::string& record_after(std::vector<std::string>& deck, const std::string& header, int k = 1) {
  const auto at = std::find(deck.begin(), deck.end(), header);
  if (at == deck.end() || deck.end() - at <= k) {
    ADD_FAILURE() << "no record " << k << " after " << header;
    static std::string none;
    return none;
  }
  return *(at + k);
}

// Parallel DC lines: the pole's resistance is that of the group in parallel,
// by hand; a line of no resistance shorts the group, which the pole check
// then reports and raises to its least resistance.
TEST_F(Anarede, ParallelDcLinesGiveThePoleTheirResistanceInParallel) {
  struct Case {
    const char* first;
    const char* second;
    double ohm;  // -1: the check's least resistance
  } cases[] = {
      {"10.", "10.", 5.0},
      {"10.", "30.", 7.5},
      {"10.", "0.", -1.0},
      {"0.", "10.", -1.0},
  };
  const double s = 100.0, vb = 250.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " and " + c.second);
    std::vector<std::string> deck = every_section_deck();
    record_after(deck, "DCLI", 1) = card({{1, "  10"}, {9, "  20"}, {18, c.first}, {61, "1000"}});
    record_after(deck, "DCLI", 2) = card({{1, "  20"}, {9, "  10"}, {18, c.second}, {61, "1000"}});
    const fs::path f = scratch("parallel/deck.pwf");
    fs::create_directories(f.parent_path());
    put_lines(f, deck);
    ui::MSGWIN_CLEAR();
    ASSERT_EQ(read_pwf(f), 0);
    ASSERT_EQ(P1.count(), 1);
    const bool shorted = c.ohm < 0.0;
    EXPECT_EQ(message_seen("Warning(HVDC): Invalid DC line resistance"), shorted);
    EXPECT_NEAR(P1[1].RLINE, shorted ? PRM_DC_RLINE_MIN : c.ohm * s / (vb * vb), 1e-12);
    EXPECT_NEAR(P1[1].IMAX, 2000.0 / 500.0, 1e-12);  // both capacities either way
  }
}

// The control letters of the two control records give the pole its mode and
// the end whose order it takes. The deck's rectifier control orders 1000 at
// 500 kV, the inverter's 990 at 495 kV (voltage base 250 kV, 100 MVA): a
// power order of x MW gives x * 1000 / V A, a current order of x A gives
// x * V / 1000 MW, both worked by hand. Letters that do not agree (or that
// name no control) give the pole power control, the usual order of a link.
TEST_F(Anarede, DcControlLettersGiveTheModeAndTheOrdersOfTheHoldingEnd) {
  struct Case {
    const char* rect;     // rectifier control, column 10
    const char* inv;      // inverter control, column 10
    const char* inv_end;  // inverter control, column 8
    int mode;
    double mw, amperes;
  } cases[] = {
      {"P", "p", " ", DCLINK_MODE_POWER_INV, 990.0, 990.0 * 1000.0 / 495.0},
      {"c", "C", " ", DCLINK_MODE_CURRENT_INV, 990.0 * 495.0 / 1000.0, 990.0},
      {"P", "P", "F", DCLINK_MODE_POWER_REC, 1000.0, 1000.0 * 1000.0 / 500.0},
      {"C", "c", "f", DCLINK_MODE_CURRENT_REC, 1000.0 * 500.0 / 1000.0, 1000.0},
      {"P", "C", " ", DCLINK_MODE_POWER_INV, 990.0, 990.0 * 1000.0 / 495.0},
      {"C", "P", " ", DCLINK_MODE_POWER_INV, 990.0, 990.0 * 1000.0 / 495.0},
      {"X", " ", " ", DCLINK_MODE_POWER_INV, 990.0, 990.0 * 1000.0 / 495.0},
      {"C", "P", "F", DCLINK_MODE_POWER_REC, 1000.0, 1000.0 * 1000.0 / 500.0},
  };
  const double s = 100.0, vb = 250.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rect) + "/" + c.inv + "/" + c.inv_end);
    std::vector<std::string> deck = every_section_deck();
    record_after(deck, "DCCV", 1).replace(9, 1, c.rect);
    std::string& inv = record_after(deck, "DCCV", 2);
    inv.replace(9, 1, c.inv);
    inv.replace(7, 1, c.inv_end);
    const fs::path f = scratch("letters/deck.pwf");
    fs::create_directories(f.parent_path());
    put_lines(f, deck);
    ASSERT_EQ(read_pwf(f), 0);
    ASSERT_EQ(P1.count(), 1);
    EXPECT_EQ(P1[1].MODE, c.mode);
    EXPECT_NEAR(P1[1].PD, c.mw / s, 1e-12);
    EXPECT_NEAR(P1[1].ID, c.amperes * vb / (s * 1000.0), 1e-12);
  }
}

// A link whose DC line lacks a converter or a control record at one of its
// ends has nothing to build that end from: it gives no pole, and says so.
TEST_F(Anarede, DcLineWithoutItsConverterOrControlGivesNoPoleAndSaysSo) {
  const struct {
    const char* section;
    int record;
  } cases[] = {{"DCNV", 1}, {"DCNV", 2}, {"DCCV", 1}, {"DCCV", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.record));
    std::vector<std::string> deck = every_section_deck();
    const auto header = std::find(deck.begin(), deck.end(), std::string(c.section));
    ASSERT_NE(header, deck.end());
    deck.erase(header + c.record);
    const fs::path f = scratch("unbuilt/deck.pwf");
    fs::create_directories(f.parent_path());
    put_lines(f, deck);
    ui::MSGWIN_CLEAR();
    ASSERT_EQ(read_pwf(f), 0);
    EXPECT_EQ(P1.count(), 0);
    EXPECT_TRUE(message_seen("Warning(Ana): DC line   10 -   20 without converter or control data ignored"));
  }
}

// Fields the conversion divides by that hold 0 give finite values: no
// loading limit without the link's rating (DELO columns 8-12), no current
// order without the DC voltage of the end that holds it; the other orders
// stay those of the deck.
TEST_F(Anarede, DcConversionFieldsThatWouldDivideByZeroStayFinite) {
  const struct {
    const char* name;
    const char* section;
    int record, column;
    const char* text;
    double imax, id;
  } cases[] = {
      {"no rating", "DELO", 1, 8, "   0.", 0.0, 990.0 * 1000.0 / 495.0 * 250.0 / (100.0 * 1000.0)},
      {"no inverter voltage", "DCBA", 2, 23, "    ", 2000.0 / 500.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> deck = every_section_deck();
    record_after(deck, c.section, c.record).replace(static_cast<std::size_t>(c.column - 1), std::strlen(c.text), c.text);
    const fs::path f = scratch("zero/deck.pwf");
    fs::create_directories(f.parent_path());
    put_lines(f, deck);
    ASSERT_EQ(read_pwf(f), 0);
    ASSERT_EQ(P1.count(), 1);
    EXPECT_TRUE(std::isfinite(P1[1].IMAX));
    EXPECT_TRUE(std::isfinite(P1[1].ID));
    EXPECT_NEAR(P1[1].IMAX, c.imax, 1e-12);
    EXPECT_NEAR(P1[1].ID, c.id, 1e-12);
    EXPECT_NEAR(P1[1].PD, 990.0 / 100.0, 1e-12);
  }
}

// Columns 8-9 of a compensator record are not among those read: what they
// hold does not make the record unreadable.
TEST_F(Anarede, CompensatorColumnsNotReadDoNotRefuseTheRecord) {
  for (const char* cols : {"  ", " 1", "12", "AB"}) {
    SCOPED_TRACE(cols);
    std::vector<std::string> deck = every_section_deck();
    record_after(deck, "DCER").replace(7, 2, cols);
    const fs::path f = scratch("compensator/deck.pwf");
    fs::create_directories(f.parent_path());
    put_lines(f, deck);
    ASSERT_EQ(read_pwf(f), 0);
    const int d = SHT_GET(bus(60));
    ASSERT_NE(d, 0);
    EXPECT_EQ(SHUNT[d].MODE, SHUNT_MODE_CONTINUOUS);
    EXPECT_NEAR(SHUNT[d].B[1], 1.0, 1e-12);
  }
}

TEST_F(Anarede, DamagedDecksReportTheLineAndKeepTheCase) {
  const std::vector<std::string> good = every_section_deck();
  struct Case {
    const char* what;
    int line;          // 1-based line changed
    int column;        // column of the new text; 0 drops the line, -1 ends the deck before it
    const char* text;
    int reported;      // line named in the message
  } cases[] = {
      {"letters in a bus voltage", 12, 23, "1O20", 12},
      {"letters in a branch reactance", 22, 24, "5.O", 22},
      {"bus section without its end", 20, 0, "", 20},
      {"deck cut inside the converters", 80, -1, "", 80},
      {"letters in a converter number", 78, 1, "   X", 78},
      {"letters in a compensator's Mvar", 62, 26, "2O.", 62},
      {"letters in a DC line resistance", 74, 18, "1O.", 74},
      {"title line missing at the end", 3, -1, "", 3},
      // Words and exponents that read as numbers but are none.
      {"an infinite bus voltage", 12, 23, " inf", 12},
      {"not a number as a load", 12, 56, "  NaN", 12},
      {"a reactance beyond the largest double", 22, 24, " 3e600", 22},
      {"the exponent without its letter", 22, 24, " 3+600", 22},
      {"an infinite DC line resistance", 74, 18, "-Infinity", 74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(read_cdf(data("ieee14cdf.iee")), 0);
    const FText<12> name = BUS[1].NAME;
    std::vector<std::string> lines = good;
    if (c.column < 0) {
      lines.resize(static_cast<std::size_t>(c.line - 1));
    } else if (c.column == 0) {
      lines.erase(lines.begin() + (c.line - 1));
    } else {
      std::string& l = lines[static_cast<std::size_t>(c.line - 1)];
      l.replace(static_cast<std::size_t>(c.column - 1), std::string(c.text).size(), c.text);
    }
    put_lines(scratch("damaged.pwf"), lines);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_pwf(scratch("damaged.pwf")), status::READ_ERROR);
    char expected[80];
    std::snprintf(expected, sizeof expected, "Error(File): Error reading line%7d .Check file.", c.reported);
    EXPECT_TRUE(message_seen(expected)) << expected;
    EXPECT_EQ(BUS_COUNT(), 14);
    EXPECT_EQ(BRANCH_COUNT, 20);
    EXPECT_EQ(BUS[1].NAME, name);
  }
}

TEST_F(Anarede, DecksWithoutBusesOrBeyondATableAreRefused) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(read_cdf(data("ieee14cdf.iee")), 0);
  MSG_SUPPRESS_FLAG.store(L_FALSE);

  put_lines(scratch("nobus.pwf"), {"TITU", "No buses", "DCTE", "BASE 100.", "9999", "FIM"});
  EXPECT_EQ(read_pwf(scratch("nobus.pwf")), status::READ_ERROR);
  EXPECT_TRUE(message_seen("Error(Ana): No bus in the system."));
  EXPECT_EQ(BUS_COUNT(), 14);

  // 21 DC lines where the table holds 20: the 21st record's line is named.
  std::vector<std::string> deck = {"DBAR", card({{1, "   1"}, {8, "2"}}), "9999", "DCLI"};
  for (int k = 0; k < 21; ++k) deck.push_back(card({{1, "  10"}, {9, "  20"}, {18, "1."}}));
  deck.push_back("9999");
  put_lines(scratch("dcli.pwf"), deck);
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(read_pwf(scratch("dcli.pwf")), status::READ_ERROR);
  EXPECT_TRUE(message_seen("Error(Ana): More than   20 DCLI records"));
  EXPECT_TRUE(message_seen("Error(File): Error reading line     25 .Check file."));
  EXPECT_EQ(BUS_COUNT(), 14);
}

// ------------------------------------------------------------ section rules

TEST_F(Anarede, SectionsBeforeTheirBusesAreRefusedAndReadingGoesOn) {
  put_lines(scratch("order.pwf"),
            {"DGER", card({{1, "   1"}, {14, "50."}}), "9999", "DSHL", "9999", "dbar",
             card({{1, "   1"}, {8, "2"}, {10, "One"}}), card({{1, "   2"}, {10, "Two"}, {56, "10."}}), "9999", "DLIN",
             card({{1, "   1"}, {9, "   2"}, {24, "1."}}), "9999"});
  EXPECT_EQ(read_pwf(scratch("order.pwf")), 0);  // no "FIM": the end of the deck ends it
  EXPECT_TRUE(message_seen("Warning(Ana): Cannot read DGER before DBAR"));
  EXPECT_TRUE(message_seen("Warning(Ana): Cannot read DSHL before DLIN"));
  EXPECT_EQ(BUS_COUNT(), 2);
  EXPECT_EQ(BRANCH_COUNT, 1);
  // The refused DGER record did not reach the swing unit.
  EXPECT_DOUBLE_EQ(GENUNIT[GEN[bus(1)].LIST].PMAX, 99.99);
}

// ------------------------------------------------------------ open and save

TEST_F(Anarede, OpenAndSaveThroughTheDispatchers) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(read_cdf(data("ieee14cdf.iee")), 0);
  build_and_solve();
  const fs::path saved = scratch("dispatch/case.PWF");
  fs::create_directories(saved.parent_path());
  int status = -1;
  CASE_FILE_SAVE(status, saved.string());
  ASSERT_EQ(status, 0);
  const fs::path sge = scratch("dispatch/case.sge");
  CASE_FILE_SAVE(status, sge.string());
  ASSERT_EQ(status, 0);
  EXPECT_EQ(file_lines(saved), file_lines(sge));

  bool network_read = false;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(saved.string(), network_read, true), 0);
  EXPECT_TRUE(network_read);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_TRUE(message_seen("Warning(Anarede): No Shunt.dat file found."));

  // A state-estimator file not converted (the question answered No) is read
  // as it stands, without the shunt side file.
  ui::MSGWIN_CLEAR();
  network_read = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(sge.string(), network_read, true), 0);
  EXPECT_TRUE(network_read);
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_FALSE(message_seen("Warning(Anarede): No Shunt.dat file found."));
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// ------------------------------------------------------------ side files

// A small deck in its own folder, with the side files given.
fs::path deck_with_side_files(const std::string& folder, const std::vector<std::string>& dbar,
                              const std::vector<std::string>& bnt1, const std::vector<std::string>& shunt) {
  const fs::path dir = scratch(folder);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> deck = {"DBAR"};
  deck.insert(deck.end(), dbar.begin(), dbar.end());
  deck.push_back("9999");
  deck.push_back("FIM");
  put_lines(dir / "case.pwf", deck);
  if (!bnt1.empty()) put_lines(dir / "Bnt1.dat", bnt1);
  if (!shunt.empty()) put_lines(dir / "Shunt.dat", shunt);
  return dir / "case.pwf";
}

std::string group_line(int bus, int group, int plant, int umin, int umax, const char* pmin, const char* pmax,
                       const char* qmin, const char* qmax, const char* r = "", const char* x = "") {
  char b[8], g[8], p[8], un[8], ux[8];
  std::snprintf(b, sizeof b, "%4d", bus);
  std::snprintf(g, sizeof g, "%3d", group);
  std::snprintf(p, sizeof p, "%3d", plant);
  std::snprintf(un, sizeof un, "%3d", umin);
  std::snprintf(ux, sizeof ux, "%3d", umax);
  return card({{1, b}, {5, g}, {8, p}, {12, "Plant"}, {20, un}, {23, ux}, {39, pmin}, {45, pmax}, {51, qmin},
               {57, qmax}, {63, r}, {69, x}});
}

struct UnitView {
  FText<2> id;
  bool on;
  double p, q;
};

std::vector<UnitView> units_at(int number) {
  std::vector<UnitView> v;
  for (int u = GEN[bus(number)].LIST; u != 0; u = GENUNIT[u].NEXT) {
    v.push_back({GENUNIT[u].ID, IS_TRUE(GENUNIT[u].STAT), GENUNIT[u].PGEN, GENUNIT[u].QGEN});
  }
  return v;
}

TEST_F(Anarede, UnitGroupsOfTheSideFileSpreadTheGeneration) {
  const std::string swing = card({{1, "   1"}, {8, "2"}, {10, "Swing"}});
  const std::string gen10 = card({{1, "  10"}, {8, "1"}, {10, "G10"}, {31, "150."}, {41, "-90."}, {46, "90."}});
  struct Case {
    const char* what;
    int mode;
    std::vector<std::string> groups;
    std::vector<UnitView> expected;
  } cases[] = {
      {"equal shares over the group's maximum",
       0,
       {group_line(10, 1, 0, 1, 3, "0.", "100.", "-30.", "30."), "9999"},
       {{"1 ", true, 0.5, 0.0}, {"2 ", true, 0.5, 0.0}, {"3 ", true, 0.5, 0.0}}},
      {"fewest units that carry the generation",
       1,
       {group_line(10, 1, 0, 1, 3, "0.", "100.", "-30.", "30."), "9999"},
       {{"1 ", true, 0.75, 0.0}, {"2 ", true, 0.75, 0.0}, {"3 ", false, 0.0, 0.0}}},
      {"a group of no units runs one with all of it",
       0,
       {group_line(10, 1, 0, 0, 0, "0.", "100.", "-30.", "30."), "9999"},
       {{"1 ", true, 1.5, 0.0}}},
      {"two groups number their units on",
       1,
       {group_line(10, 1, 0, 1, 1, "0.", "100.", "-30.", "30."), group_line(10, 2, 0, 1, 3, "0.", "50.", "-30.", "30."),
        "9999"},
       // Shared by the groups' capacities (1.0 and 1.5 pu), the second group's
       // 0.9 pu on the fewest of its units: two of 0.45, the third stopped.
       {{"1 ", true, 0.6, 0.0}, {"2 ", true, 0.45, 0.0}, {"3 ", true, 0.45, 0.0}, {"4 ", false, 0.0, 0.0}}},
      {"a side file without its end line is not used",
       0,
       {group_line(10, 1, 0, 1, 3, "0.", "100.", "-30.", "30.")},
       {{"1 ", true, 1.5, 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PRM_GENUNIT_MODE = c.mode;
    const fs::path f = deck_with_side_files("units", {swing, gen10}, c.groups, {});
    ASSERT_EQ(read_pwf(f), 0);
    const std::vector<UnitView> got = units_at(10);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].id, c.expected[k].id) << k;
      EXPECT_EQ(got[k].on, c.expected[k].on) << k;
      EXPECT_NEAR(got[k].p, c.expected[k].p, 1e-12) << k;
    }
  }
}

// A side file the system refuses to read (here a folder in its place) is a
// failed read: Bnt1.dat gives its bad-record message and no unit data,
// Shunt.dat its format error, which ends the read of the case.
TEST_F(Anarede, SideFilesThatCannotBeReadAreFailedReads) {
  const std::string swing = card({{1, "   1"}, {8, "2"}, {10, "Swing"}});
  const std::string gen10 = card({{1, "  10"}, {8, "1"}, {10, "A"}, {31, "150."}, {41, "-90."}, {46, "90."}});
  {
    const fs::path f = deck_with_side_files("unreadable_bnt1", {swing, gen10}, {}, {});
    fs::create_directories(f.parent_path() / "Bnt1.dat");
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_pwf(f), 0);
    EXPECT_TRUE(message_seen("Error(BNT1): Invalid record:"));
  }
  {
    const fs::path f = deck_with_side_files("unreadable_shunt", {swing, gen10}, {}, {});
    fs::create_directories(f.parent_path() / "Shunt.dat");
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_pwf(f), status::READ_ERROR);
    EXPECT_TRUE(message_seen("Error(Anarede): Error reading Shunt.dat. Check format."));
  }
}

TEST_F(Anarede, UnitGroupLimitsPlantsAndMissingBuses) {
  PRM_GENUNIT_MODE = 1;
  const fs::path f = deck_with_side_files(
      "plants",
      {card({{1, "   1"}, {8, "2"}, {10, "Swing"}}),
       card({{1, "  10"}, {8, "1"}, {10, "A"}, {31, "150."}, {41, "-90."}, {46, "90."}}),
       card({{1, "  20"}, {8, "1"}, {10, "B"}, {31, "150."}, {41, "-90."}, {46, "90."}}),
       card({{1, "  30"}, {8, "1"}, {10, "C"}, {31, "30."}, {41, "-9."}, {46, "9."}}),
       card({{1, "  40"}, {8, "1"}, {10, "D"}, {31, "60."}, {41, "-9."}, {46, "9."}})},
      {"( units of plant 7 at two buses", group_line(10, 1, 7, 1, 2, "10.", "80.", "-50.", "50.", "5.0", "25."),
       group_line(20, 1, 7, 1, 2, "10.", "80.", "-50.", "50."), "9999", group_line(99, 1, 0, 1, 1, "", "", "", "")},
      {});
  ASSERT_EQ(read_pwf(f), 0);
  const GENUNIT_REC& first = GENUNIT[GEN[bus(10)].LIST];
  EXPECT_NEAR(first.PMIN, 0.1, 1e-15);
  EXPECT_NEAR(first.PMAX, 0.8, 1e-15);
  EXPECT_NEAR(first.QMAX, 0.5, 1e-15);
  EXPECT_NEAR(first.RSRC, 0.05, 1e-15);
  EXPECT_NEAR(first.XSRC, 0.25, 1e-15);
  EXPECT_EQ(first.MINUNITS, 1);
  // Bus 20 expands second: its partner is bus 10, and the plant's 4 running
  // units exceed its largest maximum of 2.
  EXPECT_EQ(GENUNIT[GEN[bus(20)].LIST].COMPBUS, (EXTNUM{10, 0}));
  EXPECT_TRUE(message_seen("Warning(Anarede): Maximum number of units violated for gen at bus    20"));
  // Without an entry: 0.3 pu says nothing, 0.6 pu says so.
  EXPECT_FALSE(message_seen("No info available in Bnt1.dat file for gen unit at bus    30"));
  EXPECT_TRUE(message_seen("Warning(Anarede): No info available in Bnt1.dat file for gen unit at bus    40"));
  EXPECT_EQ(units_at(40).size(), 1u);
}

// While a state-estimator case is being read for conversion, each bus's unit
// is stored as its record gives it: no unit groups from the side file, no
// dropping of an idle unit and no warning that the side file lacks it.
TEST_F(Anarede, StateEstimatorReadStoresTheRecordsOwnUnit) {
  const std::string swing = card({{1, "   1"}, {8, "2"}, {10, "Swing"}});
  const std::string gen10 = card({{1, "  10"}, {8, "1"}, {10, "G10"}, {31, "150."}, {41, "-90."}, {46, "90."}});
  const std::string idle20 = card({{1, "  20"}, {8, "1"}, {10, "Idle"}});
  const std::vector<std::string> groups = {group_line(10, 1, 0, 1, 3, "0.", "100.", "-30.", "30."), "9999"};
  struct Case {
    const char* what;
    bool converting;
    bool side_file;
    std::size_t units10, units20;
    bool no_info;  // the side-file warning for bus 10
  } cases[] = {
      {"planning read, side file", false, true, 3, 1, false},
      {"conversion read, side file", true, true, 1, 1, false},
      {"planning read, no side file", false, false, 1, 0, true},
      {"conversion read, no side file", true, false, 1, 1, false},
  };
  PRM_GENUNIT_MODE = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::MSGWIN_CLEAR();
    const fs::path f = deck_with_side_files("estimator", {swing, gen10, idle20},
                                            c.side_file ? groups : std::vector<std::string>{}, {});
    SE_CONVERT_FLAG_SET(c.converting);
    const int status = read_pwf(f);
    SE_CONVERT_FLAG_SET(false);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(units_at(10).size(), c.units10);
    EXPECT_NEAR(units_at(10)[0].p, c.units10 == 3 ? 0.5 : 1.5, 1e-12);
    EXPECT_EQ(units_at(20).size(), c.units20);
    EXPECT_EQ(message_seen("No info available in Bnt1.dat file for gen unit at bus    10"), c.no_info);
  }
}

TEST_F(Anarede, ShuntSideFileMovesTheFixedShuntIntoDevices) {
  const std::vector<std::string> dbar = {
      card({{1, "   1"}, {8, "2"}, {10, "Swing"}}),
      card({{1, "  12"}, {10, "Small"}, {66, "30."}}),
      card({{1, "  13"}, {10, "Large"}, {66, "120."}}),
      card({{1, "  14"}, {10, "Held"}, {23, "1020"}}),
  };
  const std::vector<std::string> shunt = {
      "12 1 1.05 0.95 0 0.0 4 25. 2 -20.",
      "13 1 1.05 0.95 14 0.0 4 25. 2 -20.",
      "12 1 1.05 0.95 0 0.0 1 10.",
      "14 1 1.05 0.95 0 0.0 0 10.",
      "77 1 1.05 0.95 0 0.0 1 10.",
      "-999",
  };
  const fs::path f = deck_with_side_files("shunts", dbar, {}, shunt);
  ASSERT_EQ(read_pwf(f), 0);
  const int d12 = SHT_GET(bus(12));
  ASSERT_NE(d12, 0);
  EXPECT_NEAR(SHUNT[d12].BMAX, 1.0, 1e-12);
  EXPECT_NEAR(SHUNT[d12].BMIN, -0.4, 1e-12);
  EXPECT_NEAR(SHUNT[d12].BO, 0.3, 1e-12);
  EXPECT_NEAR(BUS[bus(12)].BC, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(SHUNT[d12].VMAX, 1.05);
  const int d13 = SHT_GET(bus(13));
  ASSERT_NE(d13, 0);
  EXPECT_NEAR(SHUNT[d13].BO, 1.0, 1e-12);
  EXPECT_NEAR(BUS[bus(13)].BC, 0.2, 1e-12);
  EXPECT_TRUE(message_seen("Warning(Shunt):    20.000MVAR in addition to shunt capacity for bus    13"));
  // The band around the controlled bus's voltage.
  EXPECT_NEAR(SHUNT[d13].VMAX, 1.03, 1e-12);
  EXPECT_NEAR(SHUNT[d13].VMIN, 1.01, 1e-12);
  EXPECT_TRUE(message_seen("Warning(Shunt): More than one shunt at bus    12, latest was discarded"));
  EXPECT_EQ(SHT_GET(bus(14)), 0);  // no blocks in its first set
  EXPECT_TRUE(message_seen("Warning(Shunt): Bus    77 does not exist"));

  // A line that does not read ends the read before the case changes.
  const fs::path bad = deck_with_side_files("shunts_bad", dbar, {}, {"12 1 x"});
  EXPECT_EQ(read_pwf(bad), status::READ_ERROR);
  EXPECT_TRUE(message_seen("Warning(Anarde): Error reading shunt data"));
  EXPECT_NE(SHT_GET(bus(12)), 0);
}

// A state-estimator case takes the shunt side file only when its conversion
// is accepted. Read as it stands, the case is read whole and the side file,
// damaged or not, is neither used nor mentioned; converted, the file is
// used, and a damaged one ends the read with its own message.
TEST_F(Anarede, StateEstimatorCaseUsesTheShuntSideFileOnlyWhenConverted) {
  // No knowledge base in the program folder: the accepted conversion maps
  // nothing and leaves the buses as read.
  const fs::path program = scratch("sge_program");
  fs::remove_all(program);
  fs::create_directories(program);
  settings::SET_APP_DIRECTORY_FOR_RUN(program);
  const fs::path dir = scratch("sge_shunt");
  fs::remove_all(dir);
  fs::create_directories(dir);
  put_lines(dir / "case.sge", {"DBAR", card({{1, "   1"}, {8, "2"}, {10, "Swing"}}),
                               card({{1, "  12"}, {10, "Small"}, {66, "30."}}), "9999", "DLIN",
                               card({{1, "   1"}, {9, "  12"}, {24, "1."}}), "9999", "FIM"});
  const char* const values = "Warning(Anarde): Error reading shunt data";
  const char* const first = "Error(Anarede): Error reading Shunt.dat. Check format.";
  const char* const good = "12 1 1.05 0.95 0 0.0 4 25. 2 -20.";
  struct Case {
    const char* what;
    const char* shunt_line;
    bool convert;
    int status;
    const char* message;  // the side file's one message; nullptr: none
    bool device;          // bus 12 gets the file's device
  } cases[] = {
      {"values that do not read, declined", "12 1 x", false, 0, nullptr, false},
      {"values that do not read, converted", "12 1 x", true, status::READ_ERROR, values, false},
      {"a bus that does not read, declined", "x 1", false, 0, nullptr, false},
      {"a bus that does not read, converted", "x 1", true, status::READ_ERROR, first, false},
      {"good file, declined", good, false, 0, nullptr, false},
      {"good file, converted", good, true, 0, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_lines(dir / "Shunt.dat", {c.shunt_line, "-999"});
    ui::MSGWIN_CLEAR();
    SE_CONVERT_FLAG_SET(false);
    SE_CONVERT_ASK_SET(true);
    ui::HEADLESS_ANSWERS_CLEAR();
    ui::HEADLESS_ANSWER_PUSH(c.convert ? ui::BoxAnswer::YES : ui::BoxAnswer::NO);
    EXPECT_EQ(read_pwf(dir / "case.sge"), c.status);
    EXPECT_EQ(message_seen("Conversion can not be done."), c.convert);
    for (const char* m : {values, first, "Warning(Anarede): No Shunt.dat file found."}) {
      EXPECT_EQ(message_seen(m), c.message != nullptr && std::string(m) == c.message) << m;
    }
    EXPECT_TRUE(SE_CONVERT_ASK_GET());
    if (c.status != 0) continue;
    ASSERT_EQ(BUS_COUNT(), 2);
    EXPECT_EQ(BRANCH_COUNT, 1);
    ASSERT_NE(bus(12), 0);
    EXPECT_EQ(SHT_GET(bus(12)) != 0, c.device);
    // The 30 Mvar of the bus record stay on the bus unless a device takes them.
    EXPECT_NEAR(BUS[bus(12)].BC, c.device ? 0.0 : 0.3, 1e-12);
  }
  ui::HEADLESS_ANSWERS_CLEAR();
  settings::SET_APP_DIRECTORY_FOR_RUN({});
}

// ------------------------------------------------------------ writer

// The every-section deck written, read back and written again: the same
// file, and the tables it read the first time.
TEST_F(Anarede, EverySectionDeckComesBackThroughTheWriter) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  const int buses = BUS_COUNT(), branches = BRANCH_COUNT;
  const DCPOLE_REC pole = P1[1];
  const BRANCH_REC ltc = BRANCH[2];
  const double peq = LOAD[bus(40)].PEQ, beq = LOAD[bus(40)].BEQ;
  const LOADUNIT_REC load20 = LOADUNIT[LOAD[bus(20)].LIST];
  const fs::path first = scratch("every/first.pwf");
  const fs::path second = scratch("every/second.pwf");
  ASSERT_EQ(write_pwf(first), 0);
  ASSERT_EQ(read_pwf(first), 0);
  ASSERT_EQ(write_pwf(second), 0);
  EXPECT_EQ(file_lines(first), file_lines(second));

  EXPECT_EQ(BUS_COUNT(), buses);
  EXPECT_EQ(BRANCH_COUNT, branches);
  const BRANCH_REC& b = BRANCH[2];
  EXPECT_EQ(b.KIND, ltc.KIND);
  EXPECT_EQ(b.SIDE, 2);
  EXPECT_NEAR(b.TAPMIN, ltc.TAPMIN, 1e-12);
  EXPECT_NEAR(b.TAPMAX, ltc.TAPMAX, 1e-12);
  EXPECT_NEAR(b.TAPSTEP, ltc.TAPSTEP, 1e-12);
  EXPECT_NEAR(b.BSHTFR, ltc.BSHTFR, 1e-12);
  // The load model: its shares and base values, written at the
  // load-definition voltage 0.95.
  const LOADUNIT_REC& l20 = LOADUNIT[LOAD[bus(20)].LIST];
  EXPECT_DOUBLE_EQ(l20.FIP, load20.FIP);
  EXPECT_DOUBLE_EQ(l20.FZQ, load20.FZQ);
  EXPECT_NEAR(l20.PL, load20.PL, 1e-4);
  EXPECT_NEAR(l20.QL, load20.QL, 1e-4);
  EXPECT_NEAR(LOAD[bus(40)].PEQ, peq, 1e-12);
  EXPECT_NEAR(LOAD[bus(40)].BEQ, beq, 1e-12);
  ASSERT_EQ(P1.count(), 1);
  const DCPOLE_REC& p = P1[1];
  EXPECT_EQ(p.MODE, pole.MODE);
  EXPECT_EQ(p.RECBUS, pole.RECBUS);
  EXPECT_EQ(p.INVBUS, pole.INVBUS);
  for (const auto& [got, want] : {std::pair{p.RLINE, pole.RLINE}, {p.RGROUND, pole.RGROUND}, {p.VD, pole.VD},
                                  {p.PD, pole.PD}, {p.XCR, pole.XCR}, {p.XCI, pole.XCI}, {p.IMAX, pole.IMAX},
                                  {p.ALFAMIN, pole.ALFAMIN}, {p.GAMAMAX, pole.GAMAMAX}, {p.TAPMINR, pole.TAPMINR},
                                  {p.TAPRMAXI, pole.TAPRMAXI}, {p.VCCMIN, pole.VCCMIN}, {p.XRCCC, pole.XRCCC}}) {
    EXPECT_NEAR(got, want, 1e-3 * std::max(1.0, std::fabs(want)));
  }
}

// The commutation capacitor's reactance is 1e6 / (2 pi f C) whatever the
// sign of the frequency the converter card gives; only a frequency of 0,
// which the formula divides by, gives no reactance. The capacitor then comes
// back through the writer as it was read.
TEST_F(Anarede, CapacitorReactanceOfEveryFrequencyButZero) {
  const fs::path f = scratch("every/freq.pwf");
  fs::create_directories(f.parent_path());
  for (const auto& [freq, want] : {std::pair<std::string, double>{"-6", 1.0e6 / (-6.0 * 6.28318530718 * 10.0)},
                                   {" 0", 0.0},
                                   {"50", 1.0e6 / (50.0 * 6.28318530718 * 10.0)}}) {
    std::vector<std::string> deck = every_section_deck();
    const auto dcnv = std::find(deck.begin(), deck.end(), "DCNV");
    ASSERT_NE(dcnv, deck.end());
    std::string& rec = *(dcnv + 1);
    ASSERT_GE(rec.size(), 70u);
    rec.replace(68, 2, freq);
    put_lines(f, deck);
    ASSERT_EQ(read_pwf(f), 0) << freq;
    ASSERT_EQ(P1.count(), 1);
    EXPECT_NEAR(P1[1].XRCCC, want, 1e-9) << freq;
    if (want == 0.0) continue;
    const fs::path out = scratch("every/freq_out.pwf");
    ASSERT_EQ(write_pwf(out), 0);
    const std::vector<std::string> lines = file_lines(out);
    const auto it = std::find(lines.begin(), lines.end(), "DCNV");
    ASSERT_NE(it, lines.end());
    ASSERT_GE((it + 1)->size(), 70u);
    EXPECT_NEAR(std::stod((it + 1)->substr(62, 5)), 10.0, 1e-9) << freq;
    EXPECT_EQ((it + 1)->substr(68, 2), freq);
  }
}

TEST_F(Anarede, WriterColumnsOfDcLinksAndNumbersThatDoNotFit) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  const fs::path out = scratch("every/columns.pwf");
  ASSERT_EQ(write_pwf(out), 0);
  const std::vector<std::string> lines = file_lines(out);
  const auto after = [&](const std::string& header) {
    const auto it = std::find(lines.begin(), lines.end(), header);
    EXPECT_NE(it, lines.end()) << header;
    return it == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, lines.end());
  };
  const auto cols = [](const std::string& s, int first, int last) {
    return s.size() < static_cast<std::size_t>(first) ? std::string() : s.substr(first - 1, last - first + 1);
  };
  // Power at the inverter: "1" on the positive inverter bus, "F" on the
  // rectifier's control, "P" on both.
  const std::vector<std::string> dcba = after("DCBA");
  ASSERT_GE(dcba.size(), 4u);
  EXPECT_EQ(cols(dcba[0], 1, 14), "  10    +Rtf1 ");
  EXPECT_EQ(cols(dcba[1], 1, 14), "  20   1+Inv1 ");
  EXPECT_EQ(cols(dcba[2], 9, 14), "0NRf1 ");
  EXPECT_EQ(std::stod(cols(dcba[2], 66, 70)), 5.0);  // half of 4 + 6 ohm
  const std::vector<std::string> dccv = after("DCCV");
  ASSERT_GE(dccv.size(), 2u);
  EXPECT_EQ(cols(dccv[0], 8, 10), "F P");
  EXPECT_EQ(cols(dccv[1], 8, 10), "  P");
  const std::vector<std::string> dcnv = after("DCNV");
  // 10 microfarad at 60 Hz come back as 10; no capacitor, blank.
  EXPECT_EQ(std::stod(cols(dcnv[0], 63, 67)), 10.0);
  EXPECT_EQ(cols(dcnv[1], 63, 67), "     ");
  // The tap changer: 32 positions, controlled bus 30 on the to side.
  const std::vector<std::string> dlin = after("DLIN");
  EXPECT_EQ(cols(dlin[1], 56, 60), "-  30");
  EXPECT_EQ(cols(dlin[1], 69, 70), "32");
  EXPECT_EQ(cols(dlin[2], 16, 16), "T");
  EXPECT_EQ(cols(dlin[3], 15, 15), "D");
  EXPECT_EQ(cols(dlin[0], 36, 60), std::string(25, ' '));  // a line has no tap fields

  // A bus number beyond four columns refuses the save.
  BUS[bus(70)].NUM.main = 12345;
  NE2NI_REBUILD();
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(write_pwf(scratch("every/wide.pwf")), status::NUMBER_TOO_WIDE);
  EXPECT_TRUE(message_seen("does not fit the Anarede columns. File not saved."));
}

// Buses with a sub-number take plain numbers from 1 up, past the buses that
// hold a number without one; every record names a bus by the number its DBAR
// record carries, also a bus out of service, which has no DBAR record.
TEST_F(Anarede, SubNumberedBusesAreWrittenUnderNumbersOfTheirOwn) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  for (const auto& [from, to] : {std::pair{EXTNUM{30, 0}, EXTNUM{1, 0}}, {EXTNUM{40, 0}, EXTNUM{2, 0}},
                                 {EXTNUM{70, 0}, EXTNUM{10, 0}}, {EXTNUM{80, 0}, EXTNUM{20, 0}}}) {
    EXTNUM n = to;
    BUS_RENUMBER(from, n);
  }
  ASSERT_NE(BUS_FIND_INDEX(EXTNUM{10, 1}), 0);
  ASSERT_NE(BUS_FIND_INDEX(EXTNUM{20, 1}), 0);
  BUS[BUS_FIND_INDEX(EXTNUM{20, 1})].STATUS = L_FALSE;
  ui::MSGWIN_CLEAR();
  const fs::path out = scratch("every/subnumbers.pwf");
  ASSERT_EQ(write_pwf(out), 0);
  EXPECT_TRUE(message_seen("Bus     10.1  mapped to     3"));
  EXPECT_TRUE(message_seen("Bus     20.1  mapped to     4"));
  int mapped = 0;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) mapped += l.find(" mapped to ") != std::string::npos;
  EXPECT_EQ(mapped, 2);  // buses 1 and 2, renumbered without a sub-number, keep their numbers

  const std::vector<std::string> lines = file_lines(out);
  const auto section = [&](const std::string& header) {
    std::vector<std::string> s;
    auto it = std::find(lines.begin(), lines.end(), header);
    EXPECT_NE(it, lines.end()) << header;
    if (it != lines.end()) ++it;
    for (; it != lines.end() && *it != "9999"; ++it) s.push_back(*it);
    return s;
  };
  const auto numbers = [](const std::vector<std::string>& records, int first) {
    std::vector<int> n;
    for (const std::string& r : records) n.push_back(std::stoi(r.substr(static_cast<std::size_t>(first - 1), 4)));
    return n;
  };
  // The bus out of service has no record; the others keep their order.
  EXPECT_EQ(numbers(section("DBAR"), 1), (std::vector<int>{10, 20, 1, 2, 50, 60, 3}));
  // Branches 30-70 and 80-60 of the deck, now 1 to 10.1 and 20.1 to 60.
  const std::vector<std::string> dlin = section("DLIN");
  const std::vector<int> from = numbers(dlin, 1), to = numbers(dlin, 9);
  ASSERT_GE(from.size(), 8u);
  EXPECT_EQ(std::pair(from[2], to[2]), std::pair(1, 3));
  EXPECT_EQ(std::pair(from[6], to[6]), std::pair(3, 10));
  EXPECT_EQ(std::pair(from[7], to[7]), std::pair(4, 60));
  // The converters' AC buses were 70 and 80.
  EXPECT_EQ(numbers(section("DCNV"), 8), (std::vector<int>{3, 4}));
}

// Load values at the load-definition voltage V0 (1.0 when V0 is 0), and V0
// in thousandths cut, not rounded, to its three decimals: a value with three
// decimals comes back as it was.
TEST_F(Anarede, LoadAtItsDefinitionVoltageAndThatVoltageInThousandths) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  const int i = bus(20);
  ASSERT_NE(i, 0);
  // 100 MW, 40 % constant current and 60 % constant impedance:
  // P = 100 (1 + 0.4 (V0 - 1) + 0.6 (V0^2 - 1)).
  struct Case {
    double v0;
    const char* p;      // columns 56-60
    const char* vload;  // columns 73-76
    double read_back;
  };
  const Case cases[] = {
      {0.95, "92.15", " 950", 0.95},     // 0.4 x 0.95 + 0.6 x 0.9025 = 0.9215
      {1.001, "100.2", "1001", 1.001},   // 1.0016006
      {1.023, "103.7", "1023", 1.023},   // 1.0371174
      {0.9576, "93.32", " 957", 0.957},  // 0.933238656
      {0.0, "100. ", "   0", -1.0},      // V0 0: the load as given at 1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v0);
    ASSERT_EQ(read_pwf(f), 0);
    LOADUNIT_REC& u = LOADUNIT[LOAD[bus(20)].LIST];
    u.PL = 1.0;
    u.FIP = 0.4;
    u.FZP = 0.6;
    u.NEXT = 0;
    BUS[bus(20)].VLOAD = c.v0;
    const fs::path out = scratch("every/vload.pwf");
    ASSERT_EQ(write_pwf(out), 0);
    const std::vector<std::string> lines = file_lines(out);
    const auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("  20", 0) == 0; });
    ASSERT_NE(it, lines.end());
    ASSERT_GE(it->size(), 76u);
    EXPECT_EQ(it->substr(55, 5), c.p);
    EXPECT_EQ(it->substr(72, 4), c.vload);
    if (c.read_back < 0.0) continue;
    ASSERT_EQ(read_pwf(out), 0);
    EXPECT_DOUBLE_EQ(BUS[bus(20)].VLOAD, c.read_back);
  }
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// The record reader's own reading of plain fields gives what the run time's
// formatted read gives for the same columns and edits.
TEST(AnaredeColumns, FieldsReadAsTheFormattedReadReadsThem) {
  const ana::Layout layout("TEST", {{1, 6, ana::Edit::F, 2}, {7, 4, ana::Edit::I}, {11, 5, ana::Edit::F, 0}});
  const char* records[] = {
      "  1234  12 100.", "      -12    ", "-1.5    -3  -.5", " 1 2 3 9 9  1 2", "+12.3 +1  +7",
      ".     0   0.   ", "12.345  7 1.E2 ", "  -0.  -0   -0 ", "1.2.3  1", "  12   x      ",
      "1D2      1     ", "\t12 \t 3 4.5", "++12   1    1", "+        1    ", "  - 1  - 2  +3.",
  };
  for (const char* text : records) {
    SCOPED_TRACE(text);
    double a = 0, c = 0;
    std::int32_t b = 0;
    const rt::Target t[] = {rt::Target::of(a), rt::Target::of(b), rt::Target::of(c)};
    const bool rt_ok = rt::FORMAT_READ(text, "(F6.2,I4,F5.0)", t) == rt::IOSTAT_OK;
    ana::Record r;
    EXPECT_EQ(ana::READ_RECORD(text, layout, r), rt_ok);
    if (!rt_ok) continue;
    EXPECT_EQ(r.r(0), a);
    EXPECT_EQ(std::signbit(r.r(0)), std::signbit(a));
    EXPECT_EQ(r.i(1), b);
    EXPECT_EQ(r.r(2), c);
  }
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// One card at a time, as the script's card blocks hand them over, on the
// case the last read left.
TEST_F(Anarede, RecordParsersTakeOneCardOnTheCaseInMemory) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  const int buses = BUS_COUNT();
  EXPECT_EQ(ANA_PARSE_DBAR("( comment", 1), 0);
  EXPECT_EQ(ANA_PARSE_DBAR(card({{1, "  90"}, {10, "Added/Bus"}, {56, "12."}, {71, " 1"}}), 2), 0);
  EXPECT_EQ(BUS_COUNT(), buses + 1);
  EXPECT_EQ(BUS[bus(90)].NAME.trimmed(), "Added-Bus");
  EXPECT_NEAR(LOAD[bus(90)].PC, 0.12, 1e-12);
  EXPECT_EQ(ANA_PARSE_DBAR("9999", 3), 1);
  EXPECT_EQ(ANA_PARSE_DLIN(card({{1, "  90"}, {9, "  10"}, {13, " 1"}, {24, "3."}}), 4), 0);
  EXPECT_EQ(BRANCH_COUNT, 10);
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(ANA_PARSE_DLIN(card({{1, "  9O"}, {9, "  10"}}), 17), status::READ_ERROR);
  EXPECT_TRUE(message_seen("Error(File): Error reading line     17 .Check file."));
  // A TENS code is named before the record's numbers are read: also when
  // they then fail, the TENS line comes first and the read error after it.
  for (const bool numbers_read : {true, false}) {
    SCOPED_TRACE(numbers_read);
    ui::MSGWIN_CLEAR();
    const std::string dcar = card({{1, "BARR"}, {6, "  90"}, {13, "tens"}, {18, numbers_read ? "  90" : "  9O"}});
    EXPECT_EQ(ANA_PARSE_DCAR(dcar, 18, false), numbers_read ? 0 : status::READ_ERROR);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    std::vector<std::string> seen;
    for (const std::string& l : lines)
      if (l.find("TENS") != std::string::npos || l.find("Error reading line") != std::string::npos) seen.push_back(l);
    ASSERT_EQ(seen.size(), numbers_read ? 1u : 2u);
    EXPECT_NE(seen[0].find("Error(DCAR): Special loads code TENS is not valid for LFLOW"), std::string::npos);
    if (!numbers_read) EXPECT_NE(seen[1].find("Error(File): Error reading line     18 .Check file."), std::string::npos);
  }
  // The DCAR of a script holds the load at the bus's present voltage.
  BUS[bus(90)].UM = 0.9;
  EXPECT_EQ(ANA_PARSE_DCAR(card({{1, "BARR"}, {6, "  90"}, {61, "100"}}), 5, false), 0);
  const LOADUNIT_REC& u = LOADUNIT[LOAD[bus(90)].LIST];
  EXPECT_DOUBLE_EQ(u.FZQ, 1.0);
  EXPECT_NEAR(u.PL, 0.12, 1e-12);  // P keeps constant power
  // DOPC "ctap" with "d" turns automatic taps off.
  EXPECT_EQ(ANA_PARSE_DOPC(card({{1, "ctap"}, {6, "d"}}), 6), 0);
  LOGICAL tap = L_TRUE, tdscr = L_FALSE, shunt = L_FALSE, inchg = L_FALSE, shift = L_FALSE;
  RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
  EXPECT_FALSE(IS_TRUE(tap));
  // DCTE BASE takes any value but 0, which would divide every power by zero.
  EXPECT_EQ(ANA_PARSE_DCTE(card({{1, "BASE"}, {6, "0."}}), 7), 0);
  EXPECT_EQ(SYSTEM_MVA_BASE, 100.0);
  EXPECT_EQ(ANA_PARSE_DCTE(card({{1, "BASE"}, {6, "-50."}}), 8), 0);
  EXPECT_EQ(SYSTEM_MVA_BASE, -50.0);
  SYSTEM_MVA_BASE = 100.0;
}

// An end line whose other columns do not read: bus and branch records are
// read whole before their number is looked at, so the line cannot be read;
// the sections that read their number first end at it all the same.
TEST_F(Anarede, EndLinesWithColumnsThatDoNotReadEndOnlyTheSectionsThatReadTheNumberFirst) {
  struct Case {
    const char* kind;
    int (*parse)(std::string_view, int);
    int column;  // a numeric column of the record
    int result;
  } cases[] = {
      {"DBAR", ANA_PARSE_DBAR, 23, status::READ_ERROR},  // voltage, F4.3
      {"DLIN", ANA_PARSE_DLIN, 9, status::READ_ERROR},   // to bus, I4
      {"DSHL", ANA_PARSE_DSHL, 9, 1},
      {"DINJ", ANA_PARSE_DINJ, 8, 1},
      {"DMOT", ANA_PARSE_DMOT, 16, 1},
      {"DGER", ANA_PARSE_DGER, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(c.parse(card({{1, "9999"}, {c.column, "XX"}}), 31), c.result);
    EXPECT_EQ(message_seen("Error(File): Error reading line     31 .Check file."), c.result != 1);
    // Without the damaged column the line ends every section.
    EXPECT_EQ(c.parse("9999", 32), 1);
  }
}

// One DLIN card each on the case of the hand-made deck (bus 10: area 1 at
// 1.05 pu; bus 30: area 2 at 1.0 pu; buses 91 and 92 added with one name):
// the kind, controlled bus, band, tap limits, state and area the card gives.
TEST_F(Anarede, BranchCardsTakeKindControlStateAndAreaFromTheirColumns) {
  const fs::path f = scratch("every/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, every_section_deck());
  ASSERT_EQ(read_pwf(f), 0);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  for (const char* number : {"  91", "  92"}) {
    ASSERT_EQ(ANA_PARSE_DBAR(card({{1, number}, {10, "Twin"}, {23, "1000"}, {71, " 1"}}), 1), 0);
  }
  const int fixed = BRANCH_KIND_FIXED_TAP, changer = BRANCH_KIND_TAP_CHANGER;
  struct Case {
    const char* what;
    std::string card;
    int kind;
    int controlled, side;      // controlled bus and side, transformers only
    double band;               // both ends of the voltage band (0: none)
    double tapmin, tapmax;     // internal tap limits, transformers only
    bool in_service;
    int area;
  } cases[] = {
      {"tap 1 with limits 0 and 0: fixed tap held at 1",
       card({{1, "  10"}, {9, "  20"}, {13, " 2"}, {24, "5."}, {36, "1."}}),
       fixed, 0, 1, 0.0, 1.0, 1.0, true, 1},
      {"limits 0.9 and 1.1, controlled bus 0: tap changer on its from bus",
       card({{1, "  10"}, {9, "  20"}, {13, " 3"}, {24, "5."}, {36, "1."}, {41, ".9"}, {46, "1.1"}}), changer, 10, 1,
       1.05, 1.0 / 1.1, 1.0 / 0.9, true, 1},
      {"controlled bus -30: bus 30 on side 2",
       card({{1, "  10"}, {9, "  20"}, {13, " 4"}, {24, "5."}, {36, "1."}, {41, ".9"}, {46, "1.1"}, {56, "  -30"}}),
       changer, 30, 2, 1.0, 1.0 / 1.1, 1.0 / 0.9, true, 1},
      {"tap changer in state D: fixed tap, both ends open",
       card({{1, "  10"}, {9, "  20"}, {13, " 5"}, {15, "D"}, {24, "5."}, {36, "1."}, {41, ".9"}, {46, "1.1"}}), fixed,
       10, 1, 1.05, 1.0 / 1.1, 1.0 / 0.9, false, 1},
      {"R 0 and X 0 between buses of one name: jumper", card({{1, "  91"}, {9, "  92"}, {13, " 1"}}),
       BRANCH_KIND_JUMPER, 0, 0, 0.0, 0.0, 0.0, true, 1},
      {"X 0.002 % between buses of one name: line", card({{1, "  91"}, {9, "  92"}, {13, " 2"}, {24, "  .002"}}),
       BRANCH_KIND_LINE, 0, 0, 0.0, 0.0, 0.0, true, 1},
      {"R 0 and X 0 between buses named apart: line", card({{1, "  10"}, {9, "  91"}, {13, " 1"}}), BRANCH_KIND_LINE, 0,
       0, 0.0, 0.0, 0.0, true, 1},
      {"owning end T: the to bus's area", card({{1, "  10"}, {9, "  30"}, {13, " 2"}, {16, "T"}, {24, "5."}}),
       BRANCH_KIND_LINE, 0, 0, 0.0, 0.0, 0.0, true, 2},
      {"owning end blank: the from bus's area", card({{1, "  10"}, {9, "  30"}, {13, " 3"}, {24, "5."}}),
       BRANCH_KIND_LINE, 0, 0, 0.0, 0.0, 0.0, true, 1},
      {"state l and owning end f, lower case",
       card({{1, "  30"}, {9, "  10"}, {13, " 4"}, {15, "l"}, {16, "f"}, {24, "5."}}),
       BRANCH_KIND_LINE, 0, 0, 0.0, 0.0, 0.0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = BRANCH_COUNT;
    ASSERT_EQ(ANA_PARSE_DLIN(c.card, 1), 0);
    ASSERT_EQ(BRANCH_COUNT, before + 1);
    const BRANCH_REC& r = BRANCH[BRANCH_COUNT];
    EXPECT_EQ(r.KIND, c.kind);
    EXPECT_EQ(IS_TRUE(r.BRKF), c.in_service);
    EXPECT_EQ(IS_TRUE(r.BRKT), c.in_service);
    EXPECT_EQ(r.BRAREA, c.area);
    EXPECT_DOUBLE_EQ(r.VMIN, c.band);
    EXPECT_DOUBLE_EQ(r.VMAX, c.band);
    if (c.kind == fixed || c.kind == changer) {
      EXPECT_EQ(r.BC.main, c.controlled);
      EXPECT_EQ(r.SIDE, c.side);
      EXPECT_NEAR(r.TAP, 1.0, 1e-12);
      EXPECT_NEAR(r.TAPMIN, c.tapmin, 1e-12);
      EXPECT_NEAR(r.TAPMAX, c.tapmax, 1e-12);
    }
  }
}

// DC lines between the same two DC buses, in either direction, form one ring
// headed by the first: the head holds the next member, every other member
// the next one negated, the last the head negated; a line alone holds 0.
TEST_F(Anarede, ParallelDcLinesFormOneRingHeadedByTheFirst) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> lines;  // from and to DC bus
    std::vector<int> ring;
  } cases[] = {
      {"lines 1, 3 and 5 of one pair",
       {{"   1", "   2"}, {"   3", "   4"}, {"   2", "   1"}, {"   5", "   6"}, {"   1", "   2"}},
       {3, 0, -5, 0, -1}},
      {"two lines in opposite directions", {{"   1", "   2"}, {"   2", "   1"}}, {2, -1}},
      {"four lines of one pair",
       {{"   1", "   2"}, {"   1", "   2"}, {"   2", "   1"}, {"   1", "   2"}},
       {2, -3, -4, -1}},
      {"two pairs interleaved",
       {{"   1", "   2"}, {"   3", "   4"}, {"   2", "   1"}, {"   4", "   3"}},
       {3, 4, -1, -2}},
      {"no parallel lines", {{"   1", "   2"}, {"   2", "   3"}}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DCLI.set_count(0);
    LCCP.set_count(0);
    for (const auto& [from, to] : c.lines) {
      ASSERT_EQ(ANA_PARSE_DCLI(card({{1, from}, {9, to}, {18, "10."}}), 1), 0);
    }
    ASSERT_EQ(LCCP.count(), static_cast<int>(c.ring.size()));
    for (std::size_t i = 0; i < c.ring.size(); ++i) {
      EXPECT_EQ(LCCP[static_cast<int>(i) + 1], c.ring[i]) << "line " << i + 1;
    }
  }
}

// What the generator and branch cards give comes back from a saved file:
// each unit's minimum and maximum power, machine base and participation as
// the DGER card states them (a blank participation is the unit's own 100 %,
// a 9999 MW maximum the one a bus card alone gives), and each rating as the
// DLIN card states it, a blank one no rating at all.
TEST_F(Anarede, GeneratorLimitsAndRatingsComeBackFromASavedFile) {
  struct Unit {
    int bus;
    double pmin, pmax, mvabase, partic;  // MW, MW, MVA, percent, as the cards give them
  } units[] = {
      {10, 0.0, 9999.0, 0.0, 100.0},  // swing, no DGER card
      {20, 10.0, 150.0, 90.0, 50.0},   {30, 0.0, 200.0, 0.0, 100.0}, {40, 0.0, 80.0, 250.0, 0.0},
      {50, 0.0, 9999.0, 60.0, 100.0},  {60, 0.0, 0.0, 0.0, 100.0},   {70, 12.5, 9999.0, 0.0, 100.0},
  };
  struct Rating {
    int to;
    const char* normal;
    const char* emergency;
    double want_normal, want_overload;
  } ratings[] = {
      {20, "", "", BRANCH_NO_RATING, BRANCH_NO_RATING}, {30, " 100", " 120", 100.0, 120.0},
      {40, " 100", "", 100.0, BRANCH_NO_RATING},        {50, "   0", " 250", BRANCH_NO_RATING, 250.0},
      {60, "9999", "9999", 9999.0, 9999.0},             {70, "  75", "   0", 75.0, BRANCH_NO_RATING},
  };
  std::vector<std::string> deck = {"TITU", "Generator limits and ratings", "DCTE", "BASE 100.", "9999", "DBAR",
                                   card({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1000"}, {71, " 1"}})};
  for (int number = 20; number <= 70; number += 10) {
    deck.push_back(card({{1, rt::FMT("(I4)", {number})}, {8, "1"}, {10, "Gen"}, {23, "1010"}, {31, "40."}, {36, "5."},
                         {41, "-30."}, {46, "50."}, {56, "10."}, {71, " 1"}}));
  }
  deck.push_back("9999");
  deck.push_back("DLIN");
  for (const Rating& r : ratings) {
    deck.push_back(card({{1, "  10"}, {9, rt::FMT("(I4)", {r.to})}, {13, " 1"}, {24, "5."}, {61, r.normal},
                         {65, r.emergency}}));
  }
  for (const std::string& c :
       {std::string("9999"), std::string("DGER"),
        card({{1, "  20"}, {8, "10."}, {14, "150."}, {26, "50."}, {59, "90."}}),
        card({{1, "  30"}, {14, "200."}}), card({{1, "  40"}, {14, "80."}, {26, "0."}, {59, "250."}}),
        card({{1, "  50"}, {14, "9999."}, {59, "60."}}), card({{1, "  60"}, {14, "0."}}),
        card({{1, "  70"}, {8, "12.5"}, {14, "9999."}}), std::string("9999"), std::string("FIM")}) {
    deck.push_back(c);
  }
  const fs::path f = scratch("limits/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, deck);
  const fs::path saved = scratch("limits/saved.pwf");
  for (const char* pass : {"as read", "saved and read back"}) {
    SCOPED_TRACE(pass);
    if (std::string(pass) == "as read") {
      ASSERT_EQ(read_pwf(f), 0);
    } else {
      ASSERT_EQ(write_pwf(saved), 0);
      ASSERT_EQ(read_pwf(saved), 0);
    }
    for (const Unit& u : units) {
      SCOPED_TRACE(u.bus);
      ASSERT_NE(bus(u.bus), 0);
      const int k = GEN[bus(u.bus)].LIST;
      ASSERT_GE(k, 1);
      EXPECT_EQ(GENUNIT[k].NEXT, 0);
      EXPECT_NEAR(GENUNIT[k].PMIN * 100.0, u.pmin, 1e-9);
      EXPECT_NEAR(GENUNIT[k].PMAX * 100.0, u.pmax, 1e-9);
      EXPECT_DOUBLE_EQ(GENUNIT[k].MVABASE, u.mvabase);
      EXPECT_DOUBLE_EQ(GENUNIT[k].PARTIC, u.partic);
    }
    for (const Rating& r : ratings) {
      SCOPED_TRACE(r.to);
      const int k = BRANCH_FIND_BY_INDICES(bus(10), bus(r.to), FText<2>("1 "));
      ASSERT_NE(k, 0);
      EXPECT_DOUBLE_EQ(BRANCH[std::abs(k)].NORMAL, r.want_normal);
      EXPECT_DOUBLE_EQ(BRANCH[std::abs(k)].OVERL, r.want_overload);
    }
  }
}

// A phase shifter, which the format cannot mark as one, is saved with its
// ratio and angle: read back it is a fixed-tap transformer of that ratio and
// angle, where blank columns made it a line of ratio 1 and no shift.
TEST_F(Anarede, PhaseShifterIsSavedWithItsRatioAndAngle) {
  const fs::path f = scratch("shifter/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, {"TITU", "Phase shifter", "DBAR", card({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1000"}, {71, " 1"}}),
                card({{1, "  20"}, {10, "Load"}, {23, "1000"}, {56, "50."}, {61, "10."}, {71, " 1"}}), "9999", "DLIN",
                card({{1, "  10"}, {9, "  20"}, {13, " 1"}, {24, "5."}, {36, "1.05"}, {51, "-7.5"}}),
                card({{1, "  10"}, {9, "  20"}, {13, " 2"}, {24, "6."}}), "9999", "FIM"});
  ASSERT_EQ(read_pwf(f), 0);
  const int k = std::abs(BRANCH_FIND_BY_INDICES(bus(10), bus(20), FText<2>("1 ")));
  ASSERT_NE(k, 0);
  ASSERT_EQ(BRANCH[k].KIND, BRANCH_KIND_FIXED_TAP);
  const double tap = BRANCH[k].TAP, shift = BRANCH[k].DEF;
  EXPECT_NEAR(1.0 / tap, 1.05, 1e-12);
  EXPECT_NEAR(std::fabs(shift), 7.5 * 0.017453292519943295, 1e-12);
  BRANCH[k].KIND = BRANCH_KIND_PHASE_SHIFTER;
  BRANCH[k].DEFMIN = -0.5;
  BRANCH[k].DEFMAX = 0.5;
  int status = 0;
  BRANCH_VALIDATE(k, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(BRANCH[k].KIND, BRANCH_KIND_PHASE_SHIFTER);
  const fs::path saved = scratch("shifter/saved.pwf");
  ASSERT_EQ(write_pwf(saved), 0);
  ASSERT_EQ(read_pwf(saved), 0);
  const int again = std::abs(BRANCH_FIND_BY_INDICES(bus(10), bus(20), FText<2>("1 ")));
  ASSERT_NE(again, 0);
  EXPECT_EQ(BRANCH[again].KIND, BRANCH_KIND_FIXED_TAP);
  EXPECT_NEAR(BRANCH[again].TAP, tap, 1e-12);
  EXPECT_NEAR(BRANCH[again].DEF, shift, 1e-12);
}

// A compensator holds the voltage of its bus card less the droop of its
// slope at the output it gives (Mvar over the base, over its own bus's
// voltage unless the card says P). Saved and read back, it holds the same
// voltage: 1.020 - 30 x 4 / 10000 = 1.008 at bus 20, and 1.000 - 25 x 2 /
// (10000 x 0.98) = 0.99490 at bus 40 (the bus card keeps thousandths).
TEST_F(Anarede, CompensatorsHoldTheirVoltageAfterASave) {
  const struct {
    int own, controlled;
    double vset, tol;
  } cases[] = {{20, 20, 1.008, 1e-12}, {30, 40, 1.0 - 50.0 / (10000.0 * 0.98), 5e-4}};
  const fs::path f = scratch("svc/deck.pwf");
  fs::create_directories(f.parent_path());
  put_lines(f, {"TITU", "Compensators", "DBAR", card({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1000"}, {71, " 1"}}),
                card({{1, "  20"}, {10, "Svc"}, {23, "1020"}, {56, "50."}, {71, " 1"}}),
                card({{1, "  30"}, {10, "Svc remote"}, {23, " 980"}, {71, " 1"}}),
                card({{1, "  40"}, {10, "Held"}, {23, "1000"}, {56, "40."}, {71, " 1"}}), "9999", "DLIN",
                card({{1, "  10"}, {9, "  20"}, {13, " 1"}, {24, "5."}}),
                card({{1, "  20"}, {9, "  30"}, {13, " 1"}, {24, "5."}}),
                card({{1, "  30"}, {9, "  40"}, {13, " 1"}, {24, "5."}}), "9999", "DCER",
                card({{1, "  20"}, {11, " 1"}, {14, "  20"}, {19, "4."}, {26, "30."}, {31, "-50."}, {36, "100."},
                      {42, "P"}}),
                card({{1, "  30"}, {11, " 1"}, {14, "  40"}, {19, "2."}, {26, "25."}, {31, "-40."}, {36, "60."}}),
                "9999", "FIM"});
  const fs::path saved = scratch("svc/saved.pwf");
  for (const char* pass : {"as read", "saved and read back", "saved again and read back"}) {
    SCOPED_TRACE(pass);
    if (std::string(pass) == "as read") {
      ASSERT_EQ(read_pwf(f), 0);
    } else {
      ASSERT_EQ(write_pwf(saved), 0);
      ASSERT_EQ(read_pwf(saved), 0);
    }
    ASSERT_EQ(SHUNT_COUNT, 2);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.own);
      const int d = SHT_GET(bus(c.own));
      ASSERT_GE(d, 1);
      EXPECT_EQ(SHUNT[d].MODE, SHUNT_MODE_CONTINUOUS);
      EXPECT_EQ(SHUNT[d].CTRLBUS.main, c.controlled);
      EXPECT_NEAR(SHUNT[d].VMIN, c.vset, c.tol);
      EXPECT_NEAR(SHUNT[d].VMAX, c.vset, c.tol);
      EXPECT_NEAR(BUS[bus(c.controlled)].VSPEC, c.vset, c.tol);
    }
  }
}

}  // namespace
}  // namespace kelvora
