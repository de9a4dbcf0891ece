// PSS/E raw reader: the public nine-bus revision 29 case under data/, small
// files of revisions 26, 28 and 30 written here from the format, the
// three-winding star equivalent, bus fields given by name, and damaged files
// that must leave the case in memory as it was.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "files/case_network.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/psse/psse_raw.h"
#include "files/psse/psse_raw_kept.h"
#include "services/prm_file.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/swing.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/owner.h"
#include "network/shunt/shunt.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "../fixtures/newton_solve.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

using textcase::file_lines;
using textcase::message_seen;
using textcase::put_lines;

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_raw_", name); }

int read_raw(const fs::path& path, int revision) {
  return textcase::through_unit(path, rt::OpenMode::READ,
                                [revision](int unit, int& status) { RAW_READ_CASE(unit, revision, status); });
}

int read_lines(const std::vector<std::string>& lines, int revision, const std::string& name = "case.raw") {
  put_lines(scratch(name), lines);
  return read_raw(scratch(name), revision);
}

int bus(int n) { return BUS_FIND_INDEX(EXTNUM{n, 0}); }

// R and X of a stored branch from its series admittance.
double branch_r(int k) { return BRANCH[k].G / (BRANCH[k].G * BRANCH[k].G + BRANCH[k].B * BRANCH[k].B); }
double branch_x(int k) { return -BRANCH[k].B / (BRANCH[k].G * BRANCH[k].G + BRANCH[k].B * BRANCH[k].B); }

int find_branch(int from, int to) {
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    if (BRANCH[k].FROMBUS.main == from && BRANCH[k].TOBUS.main == to) return k;
  }
  return 0;
}

class PsseRaw : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    MSG_SET_PROCESS_MASTER(true);
    ui::MSGWIN_CLEAR();
  }
};

TEST(RawRevision, TakenFromTheExtensionOnly) {
  struct Case {
    const char* code;
    int revision;
  } cases[] = {{"RAW", 26}, {"raw", 26}, {"R27", 28}, {"R28", 28}, {"R29", 29}, {"R30", 30}, {"R31", 0}, {"IEE", 0}};
  for (const Case& c : cases) EXPECT_EQ(RAW_REVISION_OF_EXTENSION(c.code), c.revision) << c.code;
}

// ------------------------------------------------------------ the public case

TEST_F(PsseRaw, NineBusRevision29) {
  ASSERT_EQ(read_raw(std::string(KELVORA_TEST_DATA) + "/t_psse_case2.r29", 29), 0);
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
  EXPECT_EQ(CASE_TITLE.str().substr(0, 29), "Nine Bus System-Documentation");
  EXPECT_EQ(CASE_TITLE.str().substr(60, 20), "PowerFactory 14.1.7 ");
  ASSERT_EQ(BUS_COUNT(), 10);
  ASSERT_EQ(BRANCH_COUNT, 10);  // seven lines, three two-winding transformers
  // Buses: number, type, base kV, voltage, angle (as written in the file).
  struct B {
    int n, type;
    double kv, v, angle;
  } buses[] = {{1, 3, 16.5, 1.04, 0.0},        {2, 2, 18.0, 1.025, 8.7082},    {3, 2, 13.8, 1.025, 4.1856},
               {4, 0, 230.0, 1.0387, 147.8191}, {7, 0, 230.0, 1.06277, 153.1267}, {10, 0, 230.0, 1.05999, 152.4213}};
  for (const B& b : buses) {
    const int i = bus(b.n);
    ASSERT_GT(i, 0) << b.n;
    EXPECT_EQ(BUS[i].TB, b.type) << b.n;
    EXPECT_DOUBLE_EQ(BUS[i].KV, b.kv) << b.n;
    EXPECT_DOUBLE_EQ(BUS[i].UM, b.v) << b.n;
    EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle, 1e-9) << b.n;
  }
  EXPECT_EQ(BUS[bus(1)].NAME.str(), "Bus 1       ");
  // Loads in MW and Mvar.
  EXPECT_NEAR(LOAD[bus(5)].PC * 100.0, 125.0, 1e-9);
  EXPECT_NEAR(LOAD[bus(5)].QC * 100.0, 50.0, 1e-9);
  EXPECT_NEAR(LOAD[bus(8)].PC * 100.0, 100.0, 1e-9);
  EXPECT_EQ(LOADUNIT_COUNT, 4);
  // Generators: P, Q, limits, set voltage, MVA base, reactance.
  ASSERT_EQ(GENUNIT_COUNT, 3);
  const GENUNIT_REC& g2 = GENUNIT[GEN[bus(2)].LIST];
  EXPECT_NEAR(g2.PGEN * 100.0, 163.0, 1e-9);
  EXPECT_NEAR(g2.QGEN * 100.0, 13.04, 1e-9);
  EXPECT_NEAR(g2.QMAX * 100.0, 192.0, 1e-9);
  EXPECT_NEAR(g2.QMIN * 100.0, -192.0, 1e-9);
  EXPECT_DOUBLE_EQ(g2.VSET, 1.025);
  EXPECT_DOUBLE_EQ(g2.MVABASE, 192.0);
  EXPECT_DOUBLE_EQ(g2.RSRC, 0.005);
  EXPECT_DOUBLE_EQ(g2.XSRC, 0.2);
  EXPECT_NEAR(g2.PMAX * 100.0, 163.2, 1e-9);
  EXPECT_EQ(g2.ID.str(), "1 ");
  // Lines: R, X, charging, rating, length.
  const int k = find_branch(5, 4);
  ASSERT_GT(k, 0);
  EXPECT_NEAR(branch_r(k), 0.01, 1e-12);
  EXPECT_NEAR(branch_x(k), 0.085, 1e-12);
  EXPECT_NEAR(BRANCH[k].BSH, 0.17599831, 1e-12);
  EXPECT_DOUBLE_EQ(BRANCH[k].NORMAL, 398.37);
  EXPECT_EQ(BRANCH[k].KIND, BRANCH_KIND_LINE);
  EXPECT_DOUBLE_EQ(BRANCH[find_branch(10, 5)].LENGTH, 0.9);
  // Transformers 4-1, 7-2 (winding 1 ratio 1.04), 9-3: reactance on the
  // system base, ratio at the winding 1 side.
  const int t1 = find_branch(4, 1), t2 = find_branch(7, 2);
  ASSERT_GT(t1, 0);
  ASSERT_GT(t2, 0);
  EXPECT_EQ(BRANCH[t1].KIND, BRANCH_KIND_FIXED_TAP);
  EXPECT_NEAR(branch_x(t1), 0.0576, 1e-12);
  EXPECT_NEAR(1.0 / BRANCH[t1].TAP, 1.0, 1e-12);
  EXPECT_NEAR(1.0 / BRANCH[t2].TAP, 1.04, 1e-12);
  EXPECT_DOUBLE_EQ(BRANCH[t2].NORMAL, 200.0);
  EXPECT_EQ(BRANCH[t2].NAME.str(), "T2          ");
  // Area and zone names.
  EXPECT_EQ(AREA[1].NAME.str().substr(0, 10), "Nine_Bus  ");
  EXPECT_NEAR(AREA[1].PTOL * 100.0, 10.0, 1e-9);
  const int z = ZONE_INDEX_OF(1);
  ASSERT_GT(z, 0);
  EXPECT_EQ(ZONE[z].NAME.str(), "ZONE 1  ");
}

// ------------------------------------------------------------ revision 26

std::vector<std::string> rev26_file() {
  return {
      " 0, 100.0 / revision 26 test",
      "FIRST TITLE LINE",
      "SECOND TITLE LINE",
      "   1 'SWING       ' 138.0 3  0.0  0.0 1 1 1.05 0.0 1",
      "   2 'LOAD        ' 138.0 1  0.0 19.0 1 1 1.00 -3.0 1",
      "   3 'LV          '  13.8 1  0.0  0.0 1 1 1.00 -4.0 1",
      "   4 'OFF         ' 138.0 4 0.0 0.0 5 1",
      "0 / END OF BUS DATA",
      "   2 '1 ' 1 1 1 10.0 4.0 5.0 2.0 5.0 10.0 1",
      "0 / END OF LOAD DATA",
      "   1 '1 ' 40.0 5.0 100.0 -50.0 1.05 0 100.0 0.0 0.3 0.0 0.0 1.0 1 -5.0 200.0 0.0 1 1.0",
      "0 / END OF GENERATOR DATA",
      "   1    2 '1 ' 0.01 0.1 0.02 100.0 110.0 120.0 0.0 0.0 0.0 0.0 0.0 0.0 1 12.5 1",
      "   2    3 '1 ' 0.0 0.08 0.0 50.0 50.0 50.0 1.05 30.0 0.0 0.0 0.0 0.0 1 0.0 1",
      "   2   -4 '1 ' 0.02 0.2 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 1 0.0 1",
      "0 / END OF BRANCH DATA",
      "   2    3 '1 '    3  1.1  0.9  1.02  0.98  0.00625 0 1",
      "0 / END OF TRANSFORMER ADJUSTMENT DATA",
      "   1     1   0.0   5.0 'AREA ONE  '",
      "0 / END OF AREA DATA",
      "0 / END OF TWO-TERMINAL DC DATA",
      "   3 1 1.05 0.95 0 10.0 2 5.0",
      "0 / END OF SWITCHED SHUNT DATA",
      "0 / END OF IMPEDANCE CORRECTION DATA",
      "0 / END OF MULTI-TERMINAL DC DATA",
      "0 / END OF MULTI-SECTION LINE DATA",
      "   1 'ZONE A  '",
      "0 / END OF ZONE DATA",
      "0 / END OF INTER-AREA TRANSFER DATA",
      "   1 'OWNER 1 '",
      "0 / END OF OWNER DATA",
  };
}

TEST_F(PsseRaw, Revision26RecordsAndTransformerAdjustment) {
  ASSERT_EQ(read_lines(rev26_file(), 26), 0);
  ASSERT_EQ(BUS_COUNT(), 4);
  // Type 4: a load bus out of service with 1.0 pu.
  EXPECT_EQ(BUS[bus(4)].TB, 0);
  EXPECT_FALSE(IS_TRUE(BUS[bus(4)].STATUS));
  EXPECT_DOUBLE_EQ(BUS[bus(4)].UM, 1.0);
  EXPECT_NEAR(BUS[bus(2)].BC, 0.19, 1e-12);
  EXPECT_EQ(CASE_TITLE.str().substr(0, 16), "FIRST TITLE LINE");
  EXPECT_EQ(CASE_TITLE.str().substr(60, 17), "SECOND TITLE LINE");
  // Load: 10 + 5 + 5 MW, Q = 4 + 2 - 10 Mvar; current and admittance shares.
  const LOADUNIT_REC& l = LOADUNIT[1];
  EXPECT_NEAR(l.PL, 0.20, 1e-12);
  EXPECT_NEAR(l.FIP, 0.25, 1e-12);
  EXPECT_NEAR(l.FZP, 0.25, 1e-12);
  EXPECT_NEAR(l.QL, -0.04, 1e-12);
  EXPECT_NEAR(l.FIQ, 2.0 / -4.0, 1e-12);
  EXPECT_NEAR(l.FZQ, -10.0 / -4.0, 1e-12);
  // Generator: share -5 becomes 100, Pmax 200 MW.
  const GENUNIT_REC& g = GENUNIT[GEN[bus(1)].LIST];
  EXPECT_DOUBLE_EQ(g.PARTIC, 100.0);
  EXPECT_NEAR(g.PMAX * 100.0, 200.0, 1e-9);
  // Line with its ratings and length.
  const int line = find_branch(1, 2);
  ASSERT_GT(line, 0);
  EXPECT_EQ(BRANCH[line].KIND, BRANCH_KIND_LINE);
  EXPECT_DOUBLE_EQ(BRANCH[line].OVERL, 110.0);
  EXPECT_DOUBLE_EQ(BRANCH[line].LENGTH, 12.5);
  // Branch with ratio 1.05, angle 30, made a tap changer on bus 3 (side 2)
  // by the adjustment: taps 0.9 .. 1.1, band 0.98 .. 1.02.
  const int t = find_branch(2, 3);
  ASSERT_GT(t, 0);
  EXPECT_EQ(BRANCH[t].KIND, BRANCH_KIND_TAP_CHANGER);
  EXPECT_NEAR(1.0 / BRANCH[t].TAP, 1.05, 1e-12);
  EXPECT_NEAR(BRANCH[t].TAPMIN, 1.0 / 1.1, 1e-12);
  EXPECT_NEAR(BRANCH[t].TAPMAX, 1.0 / 0.9, 1e-12);
  EXPECT_EQ(BRANCH[t].BC.main, 3);
  EXPECT_EQ(BRANCH[t].SIDE, 2);
  EXPECT_NEAR(BRANCH[t].VMAX, 1.02, 1e-12);
  EXPECT_NEAR(BRANCH[t].DEF, -30.0 * M_PI / 180.0, 1e-12);
  // To bus given as -4: the branch's area is that of the from bus.
  const int neg = find_branch(2, 4);
  ASSERT_GT(neg, 0);
  EXPECT_EQ(BRANCH[neg].BRAREA, 1);
  // Switched shunt at bus 3: 2 x 5 Mvar.
  ASSERT_EQ(SHUNT_COUNT, 1);
  EXPECT_NEAR(SHUNT[1].BO, 0.10, 1e-12);
  EXPECT_EQ(SHUNT[1].NB[0], 2);
  EXPECT_NEAR(SHUNT[1].B[0], 0.05, 1e-12);
  EXPECT_EQ(OWN[OWN_INDEX_OF(1)].NAME.str(), "OWNER 1 ");
}

// The adjustment classification of the limit spans.
TEST_F(PsseRaw, Revision26AdjustmentClasses) {
  struct Case {
    const char* record;
    int kind;
    double tapmin_internal, tapmax_internal;  // 0: equal to the tap
  } cases[] = {
      {"   2    3 '1 '    0", BRANCH_KIND_FIXED_TAP, 1.0 / 1.5, 1.0 / 0.51},
      {"   2    3 '1 '    3 1.1 0.9 3.0 0.5", BRANCH_KIND_FIXED_TAP, 0.0, 0.0},
      {"   2    3 '1 '    3 30.0 -30.0 100.0 50.0", BRANCH_KIND_PHASE_SHIFTER, 0.0, 0.0},
      {"   2    3 '1 '    3 1.1 0.9 1.0 1.0", BRANCH_KIND_TAP_CHANGER, 1.0 / 1.1, 1.0 / 0.9},
      {"   2    3 '1 '    3 1.1 0.9 0.0 0.0", BRANCH_KIND_FIXED_TAP, 1.0 / 1.1, 1.0 / 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::vector<std::string> f = rev26_file();
    f[16] = c.record;
    ASSERT_EQ(read_lines(f, 26), 0);
    const BRANCH_REC& r = BRANCH[find_branch(2, 3)];
    EXPECT_EQ(r.KIND, c.kind);
    const double tmin = c.tapmin_internal == 0.0 ? r.TAP : c.tapmin_internal;
    const double tmax = c.tapmax_internal == 0.0 ? r.TAP : c.tapmax_internal;
    EXPECT_NEAR(r.TAPMIN, tmin, 1e-12);
    EXPECT_NEAR(r.TAPMAX, tmax, 1e-12);
    if (c.kind == BRANCH_KIND_PHASE_SHIFTER) {
      EXPECT_NEAR(r.DEFMIN, -30.0 * M_PI / 180.0, 1e-12);
      EXPECT_NEAR(r.DEFMAX, 30.0 * M_PI / 180.0, 1e-12);
      EXPECT_NEAR(r.VMIN, 0.5, 1e-12);
      EXPECT_NEAR(r.VMAX, 1.0, 1e-12);
    }
  }
}

// ------------------------------------------------------------ revisions 28 and 30

// Buses 10, 20, 30 (230, 115, 13.8 kV) and 40 (230 kV); the transformer
// section is given by the caller.
std::vector<std::string> trafo_file(const std::vector<std::string>& transformers, int revision) {
  std::vector<std::string> f = {
      " 0, 100.0",
      "TRANSFORMER TEST",
      "",
      "  10 'HV          ' 230.0 3 0.0 0.0 2 3 1.0 0.0 1",
      "  20 'MV          ' 115.0 1 0.0 0.0 1 1 1.0 0.0 1",
      "  30 'LV          '  13.8 1 0.0 0.0 1 1 1.0 0.0 1",
      "  40 'HV2         ' 230.0 1 0.0 0.0 1 1 1.0 0.0 1",
      "0 / END OF BUS DATA",
      "0 / END OF LOAD DATA",
      "  10 '1 ' 0.0 0.0 100.0 -100.0 1.0",
      "0 / END OF GENERATOR DATA",
      "  10 40 '1 ' 0.01 0.1 0.0",
      "0 / END OF BRANCH DATA",
  };
  f.insert(f.end(), transformers.begin(), transformers.end());
  f.push_back("0 / END OF TRANSFORMER DATA");
  f.push_back("0 / END OF AREA DATA");
  f.push_back("0 / END OF TWO-TERMINAL DC DATA");
  if (revision >= 29) f.push_back("0 / END OF VSC DC DATA");
  f.push_back("0 / END OF SWITCHED SHUNT DATA");
  return f;  // the file stops after the switched shunts
}

// More swing buses than the swing list holds: the overflow is told, and
// the status it leaves (below an error) does not stop the read, so the
// branches and later sections are still stored and the units set up.
TEST_F(PsseRaw, AFullSwingListDoesNotStopTheRead) {
  const int swings = SWINGLIST_CAPACITY + 1;
  std::vector<std::string> f = {" 0, 100.0", "SWING LIST OVERFLOW", ""};
  for (int b = 1; b <= swings; ++b) f.push_back("  " + std::to_string(b) + " 'S' 230.0 3 0.0 0.0 1 1 1.0 0.0 1");
  f.push_back("  20000 'LOAD' 230.0 1 0.0 0.0 1 1 1.0 0.0 1");
  f.push_back("0 / END OF BUS DATA");
  f.push_back("0 / END OF LOAD DATA");
  for (int b = 1; b <= swings; ++b) f.push_back("  " + std::to_string(b) + " '1 ' 1.0 0.0 10.0 -10.0 1.0");
  f.push_back("0 / END OF GENERATOR DATA");
  f.push_back("  1 20000 '1 ' 0.01 0.1 0.0");
  f.push_back("0 / END OF BRANCH DATA");
  f.push_back("0 / END OF TRANSFORMER DATA");
  f.push_back("0 / END OF AREA DATA");
  f.push_back("0 / END OF TWO-TERMINAL DC DATA");
  f.push_back("0 / END OF VSC DC DATA");
  f.push_back("  20000 1 1.05 0.95 0 100.0 'SH1' 15.0 2 5.0 1 5.0");
  f.push_back("0 / END OF SWITCHED SHUNT DATA");
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  PRM_CONTROL_LOG = true;  // the overflow is told under the control log
  const int status = read_lines(f, 30, "swings.raw");
  PRM_CONTROL_LOG = false;
  EXPECT_LT(status, 7000);
  EXPECT_TRUE(message_seen("Error(Bus): Maximum Number of Swing/Isolated Buses (10000) exceeded."));
  EXPECT_EQ(BUS_COUNT(), swings + 1);
  EXPECT_EQ(GENUNIT_COUNT, swings);
  EXPECT_GT(find_branch(1, 20000), 0);
  EXPECT_EQ(SHUNT_COUNT, 1);
}

// Dynamic data names a unit's machine by bus and unit group, users of the
// format by bus and machine id: a unit's group is its id. An id that is no
// number from 1 to 99, or repeats one, takes the lowest number left on its
// bus and the reader says which.
TEST_F(PsseRaw, UnitGroupsFollowTheMachineIds) {
  std::vector<std::string> f = trafo_file({}, 30);
  const auto gens = std::find(f.begin(), f.end(), "0 / END OF GENERATOR DATA");
  f.insert(gens, {"  10 '3 ' 5.0 0.0 100.0 -100.0 1.0", "  10 'G1' 5.0 0.0 100.0 -100.0 1.0",
                  "  10 '03' 5.0 0.0 100.0 -100.0 1.0", "  10 '0 ' 5.0 0.0 100.0 -100.0 1.0",
                  "  40 '12' 5.0 0.0 90.0 -90.0 1.0"});
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ASSERT_EQ(read_lines(f, 30), 0);
  struct Want {
    int bus;
    const char* id;
    int group;
    bool told;
  } wants[] = {{10, "1 ", 1, false}, {10, "3 ", 3, false}, {10, "G1", 2, true},
               {10, "03", 4, true},  {10, "0 ", 5, true},  {40, "12", 12, false}};
  for (const Want& w : wants) {
    const int u = GEN_FIND_UNIT(EXTNUM{w.bus, 0}, FText<2>(w.id));
    ASSERT_GT(u, 0) << w.id;
    EXPECT_EQ(GENUNIT[u].GROUP, w.group) << w.bus << " '" << w.id << "'";
    char line[96];
    std::snprintf(line, sizeof line, "Warning(Gen): Unit '%s' at Bus %6d    is machine id %3d of the dynamic data", w.id,
                  w.bus, w.group);
    EXPECT_EQ(message_seen(line), w.told) << line;
  }
}

// Pair impedances 0.1 each give 0.05 in each star branch; star buses take
// 99916 and 99917, with the name and the area and zone of winding 1's bus.
TEST_F(PsseRaw, ThreeWindingStarEquivalent) {
  for (int revision : {28, 30}) {
    SCOPED_TRACE(revision);
    const std::string w = revision == 28 ? "1.0 0.0 0.0 100 100 100" : "1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0";
    const std::vector<std::string> t = {
        "  10 20 30 '1 ' 1 1 1 0.0 0.0 2 'STAR ONE    ' 1",
        " 0.0 0.1 100.0 0.0 0.1 100.0 0.0 0.1 100.0 1.01 -2.0",
        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0",
        w,
        w,
        "  40 20 30 '2 ' 1 1 1 0.0 0.0 2 'STAR TWO    ' 1",
        " 0.0 0.1 100.0 0.0 0.1 100.0 0.0 0.1 100.0",
        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0",
        w,
        w,
    };
    ASSERT_EQ(read_lines(trafo_file(t, revision), revision), 0);
    ASSERT_EQ(BUS_COUNT(), 6);
    const int s1 = bus(99916), s2 = bus(99917);
    ASSERT_GT(s1, 0);
    ASSERT_GT(s2, 0);
    EXPECT_TRUE(IS_TRUE(BUS[s1].STARPT));
    EXPECT_EQ(BUS[s1].NAME.str(), "STAR ONE    ");
    EXPECT_EQ(BUS[s1].AREA, 2);
    EXPECT_EQ(BUS[s1].ZONE, 3);
    EXPECT_DOUBLE_EQ(BUS[s1].UM, 1.01);
    EXPECT_NEAR(BUS[s1].UA * 180.0 / M_PI, -2.0, 1e-9);
    int group = 0;
    for (int winding = 1; winding <= 3; ++winding) {
      const int from = winding == 1 ? 10 : winding == 2 ? 20 : 30;
      const int k = find_branch(from, 99916);
      ASSERT_GT(k, 0) << winding;
      EXPECT_EQ(BRANCH[k].WINDING, winding);
      if (group == 0) group = BRANCH[k].STARREF;
      EXPECT_EQ(BRANCH[k].STARREF, group);
      EXPECT_NEAR(branch_x(k), 0.05, 1e-9);
      EXPECT_EQ(BRANCH[k].KIND, BRANCH_KIND_FIXED_TAP);
    }
    EXPECT_GT(group, 0);
    const int k2 = find_branch(40, 99917);
    ASSERT_GT(k2, 0);
    EXPECT_NE(BRANCH[k2].STARREF, group);
    EXPECT_EQ(BRANCH_COUNT, 7);
  }
}

// Switched shunt records of revisions 29 and 30: blocks left out read as
// empty; a revision 29 record may carry the participation percentage before
// its name.
TEST_F(PsseRaw, SwitchedShuntLayouts) {
  struct Case {
    const char* what;
    int revision;
    const char* record;
    int controlled;  // a controlling device without a controlled bus holds its own, a fixed one none
  } cases[] = {
      {"revision 29", 29, "  20 1 1.05 0.95 0 'SH1' 15.0 2 5.0 1 5.0", 20},
      {"revision 29 with a percentage", 29, "  20 1 1.05 0.95 0 100.0 'SH1' 15.0 2 5.0 1 5.0", 20},
      {"revision 30", 30, "  20 1 1.05 0.95 0 100.0 'SH1' 15.0 2 5.0 1 5.0", 20},
      {"revision 30, continuous control", 30, "  20 2 1.05 0.95 40 100.0 'SH1' 15.0 2 5.0 1 5.0", 40},
      {"revision 30, fixed", 30, "  20 0 1.05 0.95 0 100.0 'SH1' 15.0 2 5.0 1 5.0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> f = trafo_file({}, c.revision);
    f.insert(f.end() - 1, c.record);
    ASSERT_EQ(read_lines(f, c.revision), 0);
    ASSERT_EQ(SHUNT_COUNT, 1);
    const SHUNT_REC& s = SHUNT[1];
    EXPECT_EQ(s.SHTBUS.main, 20);
    EXPECT_NEAR(s.BOINIT, 0.15, 1e-12);
    int blocks = 0;
    for (int n : s.NB) blocks += n != 0 ? 1 : 0;
    EXPECT_EQ(blocks, 2);
    EXPECT_NEAR(s.BMAX, 0.15, 1e-12);
    EXPECT_EQ(s.CTRLBUS.main, c.controlled);
  }
}

// A bus of the file that already holds 99916 moves the star point on.
TEST_F(PsseRaw, StarPointSkipsNumbersInUse) {
  std::vector<std::string> f = trafo_file({"  10 20 30 '1 ' 1 1 1 0.0 0.0 2 'STAR        ' 1",
                                           " 0.0 0.1 100.0 0.0 0.1 100.0 0.0 0.1 100.0",
                                           " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0",
                                           " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0",
                                           " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0"},
                                          30);
  f.insert(f.begin() + 7, "99916 'TAKEN       ' 13.8 1 0.0 0.0 1 1 1.0 0.0 1");
  ASSERT_EQ(read_lines(f, 30), 0);
  EXPECT_FALSE(IS_TRUE(BUS[bus(99916)].STARPT));
  ASSERT_GT(bus(99917), 0);
  EXPECT_TRUE(IS_TRUE(BUS[bus(99917)].STARPT));
  EXPECT_GT(find_branch(30, 99917), 0);
}

// Two-winding records: winding voltages in kV, impedance on the winding
// base, load loss, tap control with a remote bus and the position clamp.
TEST_F(PsseRaw, TwoWindingCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    double r, x, ratio;
    int kind, controlled, side;
    double step;
  } cases[] = {
      {"ratios, no control",
       {"  10 40 0 '1 ' 1 1 1 0.0 -0.02 2 'A' 1", " 0.0 0.1 100.0", " 1.0 0.0 0.0 100 100 100 0", " 1.0 0.0"},
       0.0, 0.1, 1.0, BRANCH_KIND_FIXED_TAP, 0, 0, 0.0},
      {"winding voltages in kV",
       {"  10 20 0 '1 ' 2 1 1 0.0 0.0 2 'B' 1", " 0.0 0.1 100.0", " 230.0 230.0 0.0 100 100 100 0", " 115.0 115.0"},
       0.0, 0.1, 1.0, BRANCH_KIND_FIXED_TAP, 0, 0, 0.0},
      {"impedance on a 50 MVA winding base",
       {"  10 40 0 '1 ' 1 2 1 0.0 0.0 2 'C' 1", " 0.01 0.1 50.0", " 1.0 230.0 0.0 100 100 100 0", " 1.0 0.0"},
       0.02, 0.2, 1.0, BRANCH_KIND_FIXED_TAP, 0, 0, 0.0},
      {"tap control of remote bus 30 from side 1, one position",
       {"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'D' 1", " 0.0 0.1 100.0", " 1.02 0.0 0.0 100 100 100 1 -30 1.1 0.9 1.05 0.95 1",
        " 1.0 0.0"},
       0.0, 0.1, 1.02, BRANCH_KIND_TAP_CHANGER, 30, 1, 0.1},
      {"tap control, 150 positions",
       {"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'E' 1", " 0.0 0.1 100.0", " 1.0 0.0 0.0 100 100 100 1 20 1.1 0.9 1.05 0.95 150",
        " 1.0 0.0"},
       0.0, 0.1, 1.0, BRANCH_KIND_TAP_CHANGER, 20, 2, 0.2 / 99.0},
      // A zero the formulas would divide by: an infinite impedance or tap.
      {"impedance on a winding base given as 0: the system base",
       {"  10 40 0 '1 ' 1 2 1 0.0 0.0 2 'F' 1", " 0.01 0.1 0.0", " 1.0 230.0 0.0 100 100 100 0", " 1.0 0.0"},
       0.01, 0.1, 1.0, BRANCH_KIND_FIXED_TAP, 0, 0, 0.0},
      {"winding 2 voltage given as 0: no ratio from it",
       {"  10 20 0 '1 ' 2 1 1 0.0 0.0 2 'G' 1", " 0.0 0.1 100.0", " 230.0 230.0 0.0 100 100 100 0", " 0.0 115.0"},
       0.0, 0.1, 1.0, BRANCH_KIND_FIXED_TAP, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(read_lines(trafo_file(c.lines, 30), 30), 0);
    ASSERT_EQ(BRANCH_COUNT, 2);
    const int k = 2;
    EXPECT_NEAR(branch_r(k), c.r, 1e-9);
    EXPECT_NEAR(branch_x(k), c.x, 1e-9);
    EXPECT_NEAR(1.0 / BRANCH[k].TAP, c.ratio, 1e-12);
    EXPECT_EQ(BRANCH[k].KIND, c.kind);
    EXPECT_EQ(BRANCH[k].BC.main, c.controlled);
    if (c.controlled != 0) {
      EXPECT_EQ(BRANCH[k].SIDE, c.side);
    }
    EXPECT_NEAR(BRANCH[k].TAPSTEP, c.step, 1e-12);
  }
  // The magnetizing admittance of the first record sits at the to end.
  ASSERT_EQ(read_lines(trafo_file(cases[0].lines, 30), 30), 0);
  EXPECT_TRUE(IS_TRUE(BRANCH[2].SHTTST));
  EXPECT_DOUBLE_EQ(BRANCH[2].BSHTTO, -0.02);
  EXPECT_FALSE(IS_TRUE(BRANCH[2].SHTFST));
}

// Bus fields may name a bus by its name and base voltage, with a minus sign
// negating the number.
TEST_F(PsseRaw, BusFieldsByName) {
  std::vector<std::string> f = trafo_file({}, 29);
  f.insert(f.begin() + 8, "'MV          115.0' '1 ' 1 1 1 7.0 1.0");
  ASSERT_EQ(read_lines(f, 29), 0);
  EXPECT_NEAR(LOAD[bus(20)].PC, 0.07, 1e-12);
  EXPECT_EQ(RAW_BUS_FIELD("HV2"), 40);
  EXPECT_EQ(RAW_BUS_FIELD("-HV2         230.0"), -40);
  EXPECT_EQ(RAW_BUS_FIELD("HV2         115.0"), 0);
  EXPECT_EQ(RAW_BUS_FIELD("00040"), 40);
  EXPECT_EQ(RAW_BUS_FIELD(""), 0);
}

// Records at absent buses are left out and the read says so; so are DC links
// this build cannot hold.
TEST_F(PsseRaw, LeftOutRecordsAreNotSuccess) {
  struct Case {
    const char* what;
    int line;  // inserted before this 0-based index
    const char* record;
  } cases[] = {
      {"load at an absent bus", 8, "  77 '1 ' 1 1 1 5.0 1.0"},
      {"generator at an absent bus", 9, "  77 '1 ' 5.0 1.0"},
      {"branch to an absent bus", 12, "  10 77 '1 ' 0.01 0.1 0.0"},
      // Only the to bus may be negative (its end is the metered one): a
      // negative from bus names no bus.
      {"branch from a negative bus", 12, " -20 40 '1 ' 0.01 0.1 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> f = trafo_file({}, 30);
    f.insert(f.begin() + c.line, c.record);
    EXPECT_EQ(read_lines(f, 30), status::FOREIGN_RECORDS_SKIPPED);
    EXPECT_EQ(BUS_COUNT(), 4);
  }
  {
    // A negative to bus is the same bus, its end metered.
    std::vector<std::string> f = trafo_file({}, 30);
    f.insert(f.begin() + 12, "  20 -40 '1 ' 0.01 0.1 0.0");
    EXPECT_EQ(read_lines(f, 30), 0);
    EXPECT_NE(find_branch(20, 40), 0);
  }
  // A DC link whose inverter bus is absent.
  std::vector<std::string> f = trafo_file({}, 30);
  f.insert(f.begin() + 15, "   1 1 5.0 100.0 500.0 0.0 0.0 0.0 I 0.0 20 1.0");
  f.insert(f.begin() + 16, "  10 1 25.0 5.0 0.0 10.0 500.0 1.0 1.0 1.5 0.51 0.00625");
  f.insert(f.begin() + 17, "  77 1 25.0 5.0 0.0 10.0 500.0 1.0 1.0 1.5 0.51 0.00625");
  EXPECT_EQ(read_lines(f, 30), status::FOREIGN_RECORDS_SKIPPED);
  EXPECT_EQ(P1.count(), 0);
}

// ------------------------------------------------------------ damaged files

TEST_F(PsseRaw, DamagedFilesKeepTheCaseInMemory) {
  const std::vector<std::string> good = rev26_file();
  struct Case {
    const char* what;
    int line;          // 1-based line changed
    const char* text;  // its new text; "" drops the line and every one after it
    int reported;      // line number in the read-error message; 0: no message
  } cases[] = {
      // A header line that cannot be read ends the read without a message.
      {"letters in the base MVA", 1, " 0, 1O0.0 / revision 26 test", 0},
      {"file cut after its first title line", 3, "", 0},
      {"letters in a bus voltage", 5, "   2 'LOAD        ' 138.0 1  0.0 19.0 1 1 1.O0 -3.0 1", 5},
      {"letters in a load status", 9, "   2 '1 ' X 1 1 10.0", 9},
      {"file cut inside the load section", 10, "", 10},
      {"letters in a branch reactance", 14, "   2    3 '1 ' 0.0 0.O8", 14},
      {"area record without its name", 19, "   1     1   0.0   5.0", 19},
      {"file cut inside the area section", 20, "", 20},
      {"letters in a shunt block", 22, "   3 1 1.05 0.95 0 10.0 2 X", 22},
      {"zone record without its name", 27, "   1", 27},
      // Words that read as numbers but are none.
      {"not a number as a load", 9, "   2 '1 ' 1 1 1 NaN", 9},
      {"an infinite branch reactance", 14, "   2    3 '1 ' 0.0 inf", 14},
      {"a reactance with the exponent without its letter", 14, "   2    3 '1 ' 0.0 3+600", 14},
      {"a base MVA beyond the largest double", 1, " 0, 3e600 / revision 26 test", 0},
      {"not a number in a shunt block", 22, "   3 1 1.05 0.95 0 10.0 2 nan", 22},
      {"an infinite switched-shunt voltage", 22, "   3 1 Infinity 0.95 0 10.0 2 5.0", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(read_raw(std::string(KELVORA_TEST_DATA) + "/t_psse_case2.r29", 29), 0);
    const int branches_before = BRANCH_COUNT;
    const double x_before = branch_x(1);
    std::vector<std::string> lines = good;
    if (std::string(c.text).empty()) {
      lines.resize(static_cast<std::size_t>(c.line - 1));
    } else {
      lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    }
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_lines(lines, 26, "damaged.raw"), status::READ_ERROR);
    if (c.reported == 0) {
      EXPECT_FALSE(message_seen("Error(File)"));
    } else {
      char expected[80];
      std::snprintf(expected, sizeof expected, "Error(File): Error reading line%7d .Check file.", c.reported);
      EXPECT_TRUE(message_seen(expected)) << expected;
    }
    EXPECT_EQ(BUS_COUNT(), 10);
    EXPECT_EQ(BRANCH_COUNT, branches_before);
    EXPECT_DOUBLE_EQ(branch_x(1), x_before);
  }
  // A unit that cannot be read at all fails on its first line, a header
  // line: 7000 without a message.
  ui::MSGWIN_CLEAR();
  put_lines(scratch("unreadable.raw"), good);
  EXPECT_EQ(textcase::through_unit(scratch("unreadable.raw"), rt::OpenMode::WRITE,
                                   [](int unit, int& status) { RAW_READ_CASE(unit, 26, status); }),
            status::READ_ERROR);
  EXPECT_FALSE(message_seen("Error(File)"));
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// ------------------------------------------------------------ writer

int write_raw(const fs::path& path, int revision) {
  return textcase::through_unit(path, rt::OpenMode::WRITE,
                                [revision](int unit, int& status) { RAW_WRITE_CASE(unit, revision, status); });
}

// The tables a raw file carries, in the units of the file's columns.
struct Tables {
  struct B {
    EXTNUM num;
    std::string name;
    int type, area, zone, owner;
    bool in_service, star;
    double kv, v, a, g, b;
  };
  struct R {
    EXTNUM from, to, bc;
    std::string ckt, name;
    int kind, side, winding, group;
    bool closed;
    double r, x, bsh, tap, tapmin, tapmax, def, defmin, defmax, vmin, vmax, step, rate, gto, bto, length;
  };
  struct L {
    EXTNUM bus;
    std::string id;
    bool on;
    double p, q, fip, fzp, fiq, fzq;
  };
  struct G {
    EXTNUM bus;
    std::string id;
    bool on;
    double p, q, qmax, qmin, pmax, pmin, vset, mbase, partic;
  };
  struct S {
    EXTNUM bus;
    int mode;
    double vmax, vmin, bo;
    int nb0;
    double b0;
  };
  std::vector<B> buses;
  std::vector<R> branches;
  std::vector<L> loads;
  std::vector<G> gens;
  std::vector<S> shunts;
  std::vector<std::string> zones, owners;
  std::vector<std::string> area_names;
  std::vector<double> kept;  // the raw-only equipment tables, value by value
};

Tables tables() {
  Tables t;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    t.buses.push_back({b.NUM, b.NAME.str(), b.TB, b.AREA, b.ZONE, b.OWNER, IS_TRUE(b.STATUS), IS_TRUE(b.STARPT), b.KV,
                       b.UM, b.UA, b.GS, b.BS});
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    t.branches.push_back({r.FROMBUS, r.TOBUS, r.BC, r.CKT.str(), r.NAME.str(), r.KIND, r.SIDE, r.WINDING, r.STARREF,
                          IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT), branch_r(k), branch_x(k), r.BSH, r.TAP, r.TAPMIN,
                          r.TAPMAX, r.DEF, r.DEFMIN, r.DEFMAX, r.VMIN, r.VMAX, r.TAPSTEP, r.NORMAL, r.GSHTTO, r.BSHTTO,
                          r.LENGTH});
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    const LOADUNIT_REC& l = LOADUNIT[u];
    t.loads.push_back({l.BUS, l.ID.str(), IS_TRUE(l.STATUS), l.PL, l.QL, l.FIP, l.FZP, l.FIQ, l.FZQ});
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const GENUNIT_REC& g = GENUNIT[u];
    t.gens.push_back({g.BUS, g.ID.str(), IS_TRUE(g.STAT), g.PGEN, g.QGEN, g.QMAX, g.QMIN, g.PMAX, g.PMIN, g.VSET,
                      g.MVABASE, g.PARTIC});
  }
  for (int k = 1; k <= SHUNT_COUNT; ++k) {
    const SHUNT_REC& s = SHUNT[k];
    t.shunts.push_back({s.SHTBUS, s.MODEINIT, s.VMAX, s.VMIN, s.BO, s.NB[0], s.B[0]});
  }
  for (int i = 1; i <= ZONE_COUNT(); ++i) t.zones.push_back(std::to_string(ZONE[i].NUMBER) + ZONE[i].NAME.str());
  for (int i = 1; i <= OWN_COUNT(); ++i) t.owners.push_back(std::to_string(OWN[i].NUMBER) + OWN[i].NAME.str());
  for (int a = 1; a <= 5; ++a) t.area_names.push_back(AREA[a].NAME.str().substr(0, 10));
  auto& k = t.kept;
  k.push_back(ZTRAFOCTC.count());
  for (int i = 1; i <= ZTRAFOCTC.count(); ++i) {
    k.push_back(ZTRAFOCTC[i].NUMBER);
    k.insert(k.end(), ZTRAFOCTC[i].T.begin(), ZTRAFOCTC[i].T.end());
    k.insert(k.end(), ZTRAFOCTC[i].F.begin(), ZTRAFOCTC[i].F.end());
  }
  k.push_back(MTDC.count());
  for (int i = 1; i <= MTDC.count(); ++i) {
    k.insert(k.end(), MTDC[i].V.begin(), MTDC[i].V.end());
    k.push_back(MTDC[i].VCMOD);
    k.insert(k.end(), {double(MTDC[i].FIRSTCONV), double(MTDC[i].FIRSTBUS), double(MTDC[i].FIRSTLIN)});
  }
  for (int i = 1; i <= DCCONV.count(); ++i) {
    k.insert(k.end(), DCCONV[i].I.begin(), DCCONV[i].I.end());
    k.insert(k.end(), DCCONV[i].R.begin(), DCCONV[i].R.end());
    k.insert(k.end(), {DCCONV[i].R13, DCCONV[i].MARG, double(DCCONV[i].LAST)});
  }
  for (int i = 1; i <= DCBUS.count(); ++i) {
    k.insert(k.end(), DCBUS[i].I.begin(), DCBUS[i].I.end());
    for (char ch : DCBUS[i].NAME.c) k.push_back(ch);
    k.insert(k.end(), {double(DCBUS[i].I5), DCBUS[i].R, double(DCBUS[i].LAST)});
  }
  for (int i = 1; i <= DCLIN.count(); ++i) {
    k.insert(k.end(), {double(DCLIN[i].I[0]), double(DCLIN[i].I[1]), double(DCLIN[i].CKT.c[0]), DCLIN[i].R[0],
                       DCLIN[i].R[1]});
  }
  k.push_back(MSL.count());
  for (int i = 1; i <= MSL.count(); ++i) {
    k.insert(k.end(), {double(MSL[i].FROM.main), double(MSL[i].TO.main)});
    for (const auto& id : MSL[i].BIDS) k.insert(k.end(), {double(id.c[0]), double(id.c[1])});
    for (const auto& m : MSL[i].MID) k.push_back(m.main);
  }
  k.push_back(IAT.count());
  for (int i = 1; i <= IAT.count(); ++i) {
    k.insert(k.end(), {double(IAT[i].FROM), double(IAT[i].TO), double(IAT[i].ID.c[0]), IAT[i].MW});
  }
  k.push_back(P1.count());
  for (int i = 1; i <= P1.count(); ++i) {
    const DCPOLE_REC& p = P1[i];
    k.insert(k.end(), {double(p.RECBUS.main), double(p.INVBUS.main), double(p.MODE), p.RLINE, p.RCR, p.XCR, p.RCI,
                       p.XCI, p.VBASER, p.VBASEI, p.VD, p.ID, p.PD, p.VCCMIN, p.ALFAMAX, p.ALFAMIN, p.GAMAMAX,
                       p.GAMAMIN, p.TAPR, p.TAPMINR, p.TAPRMAXR, p.TAPI, p.TAPMINI, p.TAPRMAXI, p.TRR, p.TRI,
                       double(p.NCONV), double(p.POLE.c[0]), double(p.POLE.c[1])});
  }
  k.push_back(FACTS.count());
  for (int i = 1; i <= FACTS.count(); ++i) {
    k.insert(k.end(), {double(FACTS[i].NUMBER), double(FACTS[i].FROM.main), double(FACTS[i].TO.main),
                       double(FACTS[i].MODE), FACTS[i].R10, double(FACTS[i].LAST), FACTS[i].LINX, FACTS[i].SET1,
                       FACTS[i].SET2, double(FACTS[i].VSREF)});
    k.insert(k.end(), FACTS[i].R.begin(), FACTS[i].R.end());
  }
  k.push_back(VSCDC.count());
  for (int i = 1; i <= VSCDC.count(); ++i) {
    for (const std::string& line : VSCDC[i].LINES) {
      for (char ch : line) k.push_back(ch);
    }
  }
  return t;
}

void expect_same(const Tables& a, const Tables& b) {
  ASSERT_EQ(a.buses.size(), b.buses.size());
  for (std::size_t i = 0; i < a.buses.size(); ++i) {
    const auto &x = a.buses[i], &y = b.buses[i];
    SCOPED_TRACE("bus " + std::to_string(x.num.main));
    EXPECT_EQ(x.num, y.num);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.area, y.area);
    EXPECT_EQ(x.zone, y.zone);
    EXPECT_EQ(x.owner, y.owner);
    EXPECT_EQ(x.in_service, y.in_service);
    EXPECT_EQ(x.star, y.star);
    EXPECT_NEAR(x.kv, y.kv, 1e-4);
    EXPECT_NEAR(x.v, y.v, 1e-5);
    EXPECT_NEAR(x.a, y.a, 1e-4 / 57.0);
    EXPECT_NEAR(x.g, y.g, 1e-5);
    EXPECT_NEAR(x.b, y.b, 1e-5);
  }
  ASSERT_EQ(a.branches.size(), b.branches.size());
  for (std::size_t k = 0; k < a.branches.size(); ++k) {
    const auto &x = a.branches[k], &y = b.branches[k];
    SCOPED_TRACE("branch " + std::to_string(x.from.main) + "-" + std::to_string(x.to.main));
    EXPECT_EQ(x.from, y.from);
    EXPECT_EQ(x.to, y.to);
    EXPECT_EQ(x.bc, y.bc);
    EXPECT_EQ(x.ckt, y.ckt);
    EXPECT_EQ(x.kind, y.kind);
    if (x.bc.main != 0) {
      EXPECT_EQ(x.side, y.side);
    }
    EXPECT_EQ(x.winding, y.winding);
    EXPECT_EQ(x.group, y.group);
    EXPECT_EQ(x.closed, y.closed);
    EXPECT_NEAR(x.r, y.r, 2e-5);
    EXPECT_NEAR(x.x, y.x, 2e-5);
    EXPECT_NEAR(x.bsh, y.bsh, 1e-5);
    EXPECT_NEAR(x.tap, y.tap, 1e-5);
    EXPECT_NEAR(x.tapmin, y.tapmin, 1e-5);
    EXPECT_NEAR(std::min(x.tapmax, 1e3), std::min(y.tapmax, 1e3), 1e-5);
    EXPECT_NEAR(x.def, y.def, 1e-4);
    EXPECT_NEAR(x.defmin, y.defmin, 1e-4);
    EXPECT_NEAR(x.defmax, y.defmax, 1e-4);
    EXPECT_NEAR(x.vmin, y.vmin, 1e-5);
    EXPECT_NEAR(x.vmax, y.vmax, 1e-5);
    EXPECT_NEAR(x.step, y.step, 1e-4);
    EXPECT_NEAR(x.rate, y.rate, 0.05);
    EXPECT_NEAR(x.gto, y.gto, 1e-3);
    EXPECT_NEAR(x.bto, y.bto, 1e-3);
    EXPECT_NEAR(x.length, y.length, 0.005);
  }
  ASSERT_EQ(a.loads.size(), b.loads.size());
  for (std::size_t u = 0; u < a.loads.size(); ++u) {
    const auto &x = a.loads[u], &y = b.loads[u];
    EXPECT_EQ(x.bus, y.bus);
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.on, y.on);
    EXPECT_NEAR(x.p, y.p, 1e-5);
    EXPECT_NEAR(x.q, y.q, 1e-5);
    EXPECT_NEAR(x.fip, y.fip, 1e-4);
    EXPECT_NEAR(x.fzp, y.fzp, 1e-4);
    EXPECT_NEAR(x.fiq, y.fiq, 1e-4);
    EXPECT_NEAR(x.fzq, y.fzq, 1e-4);
  }
  ASSERT_EQ(a.gens.size(), b.gens.size());
  for (std::size_t u = 0; u < a.gens.size(); ++u) {
    const auto &x = a.gens[u], &y = b.gens[u];
    EXPECT_EQ(x.bus, y.bus);
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.on, y.on);
    EXPECT_NEAR(x.p, y.p, 1e-5);
    EXPECT_NEAR(x.q, y.q, 1e-5);
    EXPECT_NEAR(x.qmax, y.qmax, 1e-5);
    EXPECT_NEAR(x.qmin, y.qmin, 1e-5);
    EXPECT_NEAR(x.pmax, y.pmax, 1e-5);
    EXPECT_NEAR(x.pmin, y.pmin, 1e-5);
    EXPECT_NEAR(x.vset, y.vset, 1e-4);
    EXPECT_NEAR(x.mbase, y.mbase, 1e-3);
    EXPECT_NEAR(x.partic, y.partic, 0.05);
  }
  ASSERT_EQ(a.shunts.size(), b.shunts.size());
  for (std::size_t k = 0; k < a.shunts.size(); ++k) {
    const auto &x = a.shunts[k], &y = b.shunts[k];
    EXPECT_EQ(x.bus, y.bus);
    EXPECT_EQ(x.mode, y.mode);
    EXPECT_NEAR(x.vmax, y.vmax, 1e-5);
    EXPECT_NEAR(x.vmin, y.vmin, 1e-5);
    EXPECT_NEAR(x.bo, y.bo, 1e-4);
    EXPECT_EQ(x.nb0, y.nb0);
    EXPECT_NEAR(x.b0, y.b0, 1e-4);
  }
  EXPECT_EQ(a.zones, b.zones);
  EXPECT_EQ(a.owners, b.owners);
  EXPECT_EQ(a.area_names, b.area_names);
  ASSERT_EQ(a.kept.size(), b.kept.size());
  for (std::size_t i = 0; i < a.kept.size(); ++i) {
    EXPECT_NEAR(a.kept[i], b.kept[i], 1e-6 * std::max(1.0, std::fabs(a.kept[i]))) << "kept value " << i;
  }
}

std::vector<std::string> rev30_file() {
  const std::string w = "1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0";
  std::vector<std::string> f = trafo_file(
      {
          "  10 20 30 '1 ' 1 1 1 0.0 0.0 2 'STAR ONE    ' 1",
          " 0.001 0.1 100.0 0.002 0.12 100.0 0.003 0.14 100.0 1.01 -2.0",
          " 1.02 0.0 5.0 100 100 100 1 -20 1.1 0.9 1.04 1.0 33 0 0 0",
          w,
          " 0.98 0.0 0.0 50 60 70 0",
          "  10 40 0 '2 ' 1 1 1 0.001 -0.02 1 'PS          ' 1",
          " 0.0 0.05 100.0",
          " 1.0 0.0 10.0 300 300 300 3 0 30.0 -30.0 100.0 50.0 33 0 0 0",
          " 1.0 0.0",
          "  20 40 0 '1 ' 1 1 1 0.0 0.0 2 'TC          ' 1",
          " 0.002 0.08 100.0",
          " 1.025 0.0 0.0 150 150 150 1 40 1.1 0.9 1.05 0.95 33 0 0 0",
          " 1.0 0.0",
      },
      30);
  // Loads, a switched shunt and names.
  f.insert(f.begin() + 8, "  20 '1 ' 1 1 1 10.0 4.0 5.0 2.0 5.0 1.0 1");
  f.insert(f.begin() + 9, "  40 '2 ' 0 1 1 3.0 1.0");
  f.insert(f.end() - 1, "  30 1 1.05 0.95 0 100.0 'SH' 10.0 2 5.0 1 -3.0");
  // A two-terminal DC link: link 12, current control with compounding.
  const auto dc_end = std::find(f.begin(), f.end(), "0 / END OF TWO-TERMINAL DC DATA");
  f.insert(dc_end, {"  12, 2, 10.0, 500.0, 500.0, 400.0, 6.0, 0.1, 'I', 0.0, 20, 1.0",
                    "  10, 2, 90.0, 5.0, 0.5, 10.0, 500.0, 0.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0",
                    "  40, 2, 90.0, 15.0, 0.5, 10.0, 250.0, 2.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0"});
  // Equipment kept for the writer.
  const char* tail[] = {
      "   1, 0.9, 1.1, 1.0, 1.0, 1.1, 0.9",
      "0 / END OF IMPEDANCE CORRECTION DATA",
      "   1, 2, 2, 1, 1, 500, 0, 1",
      "  10, 2, 90.0, 5.0, 0.5, 10.0, 230.0, 1.0, 1.0, 1.1, 0.9, 0.00625, 100.0, 0.0, 0.0, 1",
      "  40, 2, 90.0, 15.0, 0.5, 10.0, 230.0, 1.0, 1.0, 1.1, 0.9, 0.00625, 495.0, 0.0, 0.15, 2",
      " 1, 10, 0, 1, A, 1, 0.5, 1",
      " 2, 40, 0, 1, B, 2, 0.5, 1",
      "   1, 2, 'C', 5.5, 0.0",
      "0 / END OF MULTI-TERMINAL DC DATA",
      "  10, 40, '&1', 20",
      "0 / END OF MULTI-SECTION LINE DATA",
      "   3 'ZONE C  '",
      "0 / END OF ZONE DATA",
      "   1, 2, 'A', 50.0",
      "0 / END OF INTER-AREA TRANSFER DATA",
      "   1 'OWNER A '",
      "0 / END OF OWNER DATA",
      "   1, 10, 40, 1, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 0, 10.0, 3",
      "0 / END OF FACTS DATA",
  };
  f.insert(f.end(), std::begin(tail), std::end(tail));
  return f;
}

// Each revision read, written in the same revision and read again gives
// the same tables.
TEST_F(PsseRaw, ReadWriteReadKeepsTheTables) {
  struct Case {
    const char* what;
    int revision;
    std::vector<std::string> lines;  // empty: the public nine-bus file
  } cases[] = {
      {"revision 26", 26, rev26_file()},
      {"revision 28", 28, trafo_file({"  10 20 30 '1 ' 1 1 1 0.0 0.0 2 'STAR        ' 1",
                                      " 0.0 0.1 100.0 0.0 0.1 100.0 0.0 0.1 100.0", " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0",
                                      " 1.0 0.0 0.0 100 100 100", " 1.0 0.0 0.0 100 100 100"},
                                     28)},
      {"revision 29, public nine-bus case", 29, {}},
      {"revision 30", 30, rev30_file()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lines.empty()) {
      ASSERT_EQ(read_raw(std::string(KELVORA_TEST_DATA) + "/t_psse_case2.r29", c.revision), 0);
    } else {
      ASSERT_EQ(read_lines(c.lines, c.revision), 0);
    }
    const Tables first = tables();
    const fs::path out = scratch("rwr.raw");
    ASSERT_EQ(write_raw(out, c.revision), 0);
    ASSERT_EQ(read_raw(out, c.revision), 0);
    expect_same(first, tables());
  }
}

// Files written by hand from the published record layouts, every section
// present in its fullest record form (owners on every record that has them,
// switched shunts of every control mode with remote buses and VSC names, a
// VSC DC line with four owners, multi-terminal DC with a real mode-switch
// voltage, nine dummy buses of a multi-section line, FACTS with their
// revision 30 fields). Each reads with nothing left out, solves, and writes
// back in its revision to a file that reads to the same tables.
TEST_F(PsseRaw, EverySectionFilesReadSolveAndWriteBack) {
  struct Case {
    const char* file;
    int revision;
    int buses, branches, shunts, vsc, facts_fields;
  } cases[] = {
      {"every_section.r30", 30, 10, 13, 7, 1, 19},
      {"every_section.r28", 28, 10, 13, 3, 0, 16},
      {"every_section.raw", 26, 9, 11, 3, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(KELVORA_TEST_FIXTURES) + "/raw/" + c.file;
    ASSERT_EQ(read_raw(path, c.revision), 0);
    EXPECT_EQ(BUS_COUNT(), c.buses);
    EXPECT_EQ(BRANCH_COUNT, c.branches);
    EXPECT_EQ(LOADUNIT_COUNT, 4);
    EXPECT_EQ(GENUNIT_COUNT, 2);
    EXPECT_EQ(SHUNT_COUNT, c.shunts);
    EXPECT_EQ(P1.count(), 1);
    EXPECT_EQ(VSCDC.count(), c.vsc);
    EXPECT_EQ(ZTRAFOCTC.count(), 2);
    EXPECT_EQ(MTDC.count(), 1);
    EXPECT_EQ(DCCONV.count(), 3);
    EXPECT_EQ(DCBUS.count(), 3);
    EXPECT_EQ(DCLIN.count(), 2);
    EXPECT_EQ(MSL.count(), 2);
    EXPECT_EQ(IAT.count(), 2);
    EXPECT_EQ(FACTS.count(), 2);
    EXPECT_EQ(OWN_COUNT(), 4);
    // Values the earlier reader lost or refused: the eighth block of a
    // shunt record past column 132, the real mode-switch voltage, the
    // current margin, a twelve-character DC bus name, the FACTS reactance.
    const SHUNT_REC& sh = SHUNT[2];
    EXPECT_EQ(sh.SHTBUS.main, 202);
    EXPECT_EQ(sh.NB[7], 2);
    EXPECT_NEAR(sh.B[7], -0.10, 1e-12);
    EXPECT_EQ(sh.CTRLBUS.main, 203);
    EXPECT_DOUBLE_EQ(MTDC[1].VCMOD, 450.0);
    EXPECT_EQ(MTDC[1].V[7], 302);
    EXPECT_DOUBLE_EQ(DCCONV[2].MARG, 0.15);
    EXPECT_DOUBLE_EQ(DCCONV[2].R13, 0.5);
    EXPECT_EQ(DCCONV[3].LAST, 2);
    EXPECT_EQ(DCBUS[3].NAME.str(), "DC-BUS-THREE");
    EXPECT_DOUBLE_EQ(FACTS[1].LINX, 0.05);
    EXPECT_EQ(FACTS[2].VSREF, c.facts_fields == 19 ? 1 : 0);
    if (c.revision == 30) {
      EXPECT_EQ(MSL[2].MID[8].main, 202);  // the ninth dummy bus
      EXPECT_EQ(VSCDC[1].LINES[0].substr(0, 10), "'VDCLINE1'");
      EXPECT_EQ(SHUNT[5].MODEINIT, 4);
    }
    const Tables first = tables();
    const fs::path out = scratch(std::string("every.") + fs::path(c.file).extension().string().substr(1));
    ASSERT_EQ(write_raw(out, c.revision), 0);
    ASSERT_EQ(read_raw(out, c.revision), 0);
    expect_same(first, tables());

    ASSERT_EQ(read_raw(path, c.revision), 0);
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    PF_START_ESTIMATE_ENTRY = nullptr;
    PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
    ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-8));
    EXPECT_EQ(PF_RESULT_CODE, 0);
  }
}

// A blank line in place of the multi-terminal DC section's end line ends
// that section only: the multi-section lines, zones, transfers, owners and
// FACTS devices after it are read. A blank line in a later section still
// ends the file there.
TEST_F(PsseRaw, BlankLineEndsTheMultiTerminalDcSectionOnly) {
  const std::vector<std::string> every = file_lines(std::string(KELVORA_TEST_FIXTURES) + "/raw/every_section.r30");
  struct Case {
    const char* what;
    const char* end_line;  // the end line replaced by a blank one
    int msl, iat, facts, owners;
  } cases[] = {
      {"multi-terminal DC", "0 / END OF MULTI-TERMINAL DC DATA", 2, 2, 2, 4},
      {"multi-section lines", "0 / END OF MULTI-SECTION LINE DATA", 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = every;
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(c.end_line, 0) == 0; });
    ASSERT_NE(at, lines.end());
    *at = "";
    ASSERT_EQ(read_lines(lines, 30, "blank_end.r30"), 0);
    EXPECT_EQ(MTDC.count(), 1);
    EXPECT_EQ(DCLIN.count(), 2);
    EXPECT_EQ(MSL.count(), c.msl);
    EXPECT_EQ(IAT.count(), c.iat);
    EXPECT_EQ(FACTS.count(), c.facts);
    if (c.owners > 0) {
      EXPECT_EQ(OWN_COUNT(), c.owners);
    }
  }
}

// Small per-unit values keep the digits public files give them when written
// back: a transformer's magnetizing admittance of a few 1e-4 and a machine's
// source and step-up impedances.
TEST_F(PsseRaw, SmallPerUnitValuesSurviveWriteAndRead) {
  std::vector<std::string> f = trafo_file({"  10 20 0 '1 ' 1 1 1 0.00021 -0.00012 2 'A' 1", " 0.0 0.1 100.0",
                                           " 1.0 0.0 0.0 100 100 100 0", " 1.0 0.0"},
                                          30);
  for (std::string& l : f) {
    if (l.rfind("  10 '1 '", 0) == 0) l = "  10 '1 ' 0.0 0.0 100.0 -100.0 1.0 0 100.0 0.0105 0.32125 0.00125 0.06255 1.0 1";
  }
  for (int revision : {26, 28, 30}) {
    SCOPED_TRACE(revision);
    ASSERT_EQ(read_lines(f, 30), 0);
    const fs::path out = scratch("small.raw");
    ASSERT_EQ(write_raw(out, revision), 0);
    ASSERT_EQ(read_raw(out, revision), 0);
    const int k = find_branch(10, 20);
    ASSERT_GT(k, 0);
    EXPECT_TRUE(IS_TRUE(BRANCH[k].SHTTST));
    EXPECT_NEAR(BRANCH[k].GSHTTO, 0.00021, 1e-12);
    EXPECT_NEAR(BRANCH[k].BSHTTO, -0.00012, 1e-12);
    ASSERT_EQ(GENUNIT_COUNT, 1);
    EXPECT_NEAR(GENUNIT[1].RSRC, 0.0105, 1e-12);
    EXPECT_NEAR(GENUNIT[1].XSRC, 0.32125, 1e-12);
    EXPECT_NEAR(GENUNIT[1].RT, 0.00125, 1e-12);
    EXPECT_NEAR(GENUNIT[1].XT, 0.06255, 1e-12);
  }
}

// Public cases give branch data to more decimals than the columns hold
// (ACTIVSg10k: a line of R 0.000035, X 0.001012 pu and 4085.13 MVA, a
// transformer of R 0.0000025 pu; a unit's set point of 1.04295 pu against
// four decimals), and a swing bus's voltage and angle are the case's
// reference: such records are written in full and read back to the values
// entered, while a record whose values fit keeps its columns.
TEST_F(PsseRaw, DigitsBeyondTheColumnsAreWrittenInFull) {
  std::vector<std::string> f = trafo_file({"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'A' 1", " 0.0000025 0.000146 100.0",
                                           " 1.03125 0.0 0.0 757.79 0 0 0", " 1.0 0.0"},
                                          30);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i].rfind("  10 'HV", 0) == 0) f[i] = "  10 'HV          ' 230.0 3 0.0 0.0 2 3 1.0429999 -49.407065 1";
    if (f[i].rfind("  10 '1 '", 0) == 0) f[i] = "  10 '1 ' 0.0 0.0 100.0 -100.0 1.04295";
    if (f[i].rfind("  10 40 '1 '", 0) == 0) {
      f[i] = "  10 40 '1 ' 0.000035 0.001012 0.45173 4085.13 0 0";
      f.insert(f.begin() + static_cast<std::ptrdiff_t>(i) + 1, "  20 30 '1 ' 0.01938 0.05917 0.0528 120.5 0 0");
      break;
    }
  }
  for (int revision : {26, 28, 30}) {
    SCOPED_TRACE(revision);
    ASSERT_EQ(read_lines(f, 30), 0);
    const fs::path out = scratch("digits.raw");
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_EQ(write_raw(out, revision), 0);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    int warnings = 0;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) warnings += l.find("finer than") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    bool fixed_line = false;
    for (const std::string& l : file_lines(out)) fixed_line = fixed_line || l.rfind("    20,    30,'1 ',  0.01938,", 0) == 0;
    EXPECT_TRUE(fixed_line);

    ASSERT_EQ(read_raw(out, revision), 0);
    const int line = find_branch(10, 40);
    ASSERT_GT(line, 0);
    EXPECT_NEAR(branch_r(line), 0.000035, 1e-17);
    EXPECT_NEAR(branch_x(line), 0.001012, 1e-16);
    EXPECT_NEAR(BRANCH[line].BSH, 0.45173, 1e-14);
    EXPECT_NEAR(BRANCH[line].NORMAL, 4085.13, 1e-10);
    const int trafo = find_branch(10, 20);
    ASSERT_GT(trafo, 0);
    EXPECT_NEAR(branch_r(trafo), 0.0000025, 1e-18);
    EXPECT_NEAR(branch_x(trafo), 0.000146, 1e-17);
    EXPECT_NEAR(1.0 / BRANCH[trafo].TAP, 1.03125, 1e-14);
    EXPECT_NEAR(BRANCH[trafo].NORMAL, 757.79, 1e-10);
    const int swing = bus(10);
    ASSERT_GT(swing, 0);
    EXPECT_NEAR(BUS[swing].UM, 1.0429999, 1e-15);
    EXPECT_NEAR(BUS[swing].UA, -49.407065 * DEG_TO_RAD, 1e-15);
    ASSERT_EQ(GENUNIT_COUNT, 1);
    EXPECT_NEAR(GENUNIT[1].VSET, 1.04295, 1e-15);
  }
}

// A phase shifter's angle and limits and a bus angle, on records written in
// full: within one unit in the last place after a save, then the same bits
// however often the case is saved again.
TEST_F(PsseRaw, AnglesWrittenInFullKeepTheirBitsThroughSaves) {
  const std::vector<std::string> shifter = {"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'P' 1", " 0.0 0.1 100.0",
                                            " 1.0 0.0 5.0 100 100 100 3 20 30.0 -30.0 50.0 40.0 33", " 1.0 0.0"};
  const auto ulp = [](double v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); };
  // Revision 26 records are read in fixed columns and never written in full.
  for (int revision : {28, 30}) {
    for (const double a : {0.123456789012345, -0.0031415926535897933, 1.0e-3 / 7.0}) {
      SCOPED_TRACE(testing::Message() << "revision " << revision << " angle " << a);
      ASSERT_EQ(read_lines(trafo_file(shifter, 30), 30), 0);
      int k = find_branch(10, 20);
      ASSERT_GT(k, 0);
      ASSERT_EQ(BRANCH[k].KIND, BRANCH_KIND_PHASE_SHIFTER);
      // A shunt and a rating too wide for their columns are written in full;
      // the bus angle, a solved state, keeps its F10.4 degrees beside them.
      BUS[2].UA = a;
      BUS[2].GS = 1e6;
      BRANCH[k].DEF = a / 2.0;
      BRANCH[k].DEFMIN = -0.4 - std::fabs(a);
      BRANCH[k].DEFMAX = 0.5 + std::fabs(a);
      BRANCH[k].NORMAL = 1e7;
      const double want[] = {a, a / 2.0, -0.4 - std::fabs(a), 0.5 + std::fabs(a)};
      std::vector<double> first;
      for (int save = 1; save <= 3; ++save) {
        const fs::path out = scratch("angles.raw");
        ASSERT_EQ(write_raw(out, revision), 0);
        ASSERT_EQ(read_raw(out, revision), 0);
        k = find_branch(10, 20);
        ASSERT_GT(k, 0);
        ASSERT_EQ(BUS[2].NUM.main, 20);
        const std::vector<double> got = {BUS[2].UA, BRANCH[k].DEF, BRANCH[k].DEFMIN, BRANCH[k].DEFMAX};
        for (std::size_t j = 0; j < got.size(); ++j) {
          if (save == 1) {
            EXPECT_LE(std::fabs(got[j] - want[j]), (j == 0 ? 0.5e-4 * DEG_TO_RAD : 0.0) + ulp(want[j])) << j;
          } else {
            EXPECT_EQ(got[j], first[j]) << "save " << save << " angle " << j;
          }
        }
        if (save == 1) first = got;
      }
    }
  }
}

// Values wider than the raw file's columns are written in full and read back.
TEST_F(PsseRaw, ValuesWiderThanTheirFieldsAreWrittenInFull) {
  ASSERT_EQ(read_raw(std::string(KELVORA_TEST_FIXTURES) + "/raw/every_section.r30", 30), 0);
  BRANCH_REC& b = BRANCH[1];
  const double r = 5000.0, x = 5000.0;
  b.G = r / (r * r + x * x);
  b.B = -x / (r * r + x * x);
  b.NORMAL = 1e7;
  const Tables first = tables();
  const fs::path out = scratch("wide.r30");
  ui::MSGWIN_CLEAR();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ASSERT_EQ(write_raw(out, 30), 0);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  int warnings = 0;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) warnings += l.find("too large") != std::string::npos ? 1 : 0;
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(message_seen("Warning(File): Values too large for their fields are written in full"));
  ASSERT_EQ(read_raw(out, 30), 0);
  expect_same(first, tables());
  EXPECT_NEAR(branch_r(1), r, 1e-9 * r);
  EXPECT_NEAR(branch_x(1), x, 1e-9 * x);
  EXPECT_EQ(BRANCH[1].NORMAL, 1e7);
}

// A multi-section line whose dummy buses have gaps: every bus after a gap is
// named in a warning of its own, and the record carries the first n positions
// (n the number of buses given), gaps included.
TEST_F(PsseRaw, MultiSectionGapsWarnForEveryBusOutOfOrder) {
  const std::string warning = "Warning(MSL): Data for MSL record  &2 not in order";
  struct Case {
    const char* what;
    std::array<int, 9> mid;
    int warnings;
    const char* rev30;  // the line written for revision 30
    const char* rev26;  // and for revision 26
  } cases[] = {
      {"no gap", {203, 204, 301, 0, 0, 0, 0, 0, 0}, 0,
       "   201,   202,'&2',   203,   204,   301,",
       "   201,   202,'&2','  ',   203,'  ',   204,'  ',   301,'  '"},
      {"second bus missing", {203, 0, 301, 0, 0, 0, 0, 0, 0}, 1,
       "   201,   202,'&2',   203,     0,",
       "   201,   202,'&2','  ',   203,'  ',     0,'  '"},
      {"two gaps", {203, 0, 301, 0, 401, 0, 0, 0, 0}, 2,
       "   201,   202,'&2',   203,     0,   301,",
       "   201,   202,'&2','  ',   203,'  ',     0,'  ',   301,'  '"},
      {"first bus missing", {0, 204, 301, 302, 0, 0, 0, 0, 0}, 3,
       "   201,   202,'&2',     0,   204,   301,",
       "   201,   202,'&2','  ',     0,'  ',   204,'  ',   301,'  '"},
  };
  for (const Case& c : cases) {
    for (const int revision : {30, 26}) {
      SCOPED_TRACE(std::string(c.what) + ", revision " + std::to_string(revision));
      ASSERT_EQ(read_raw(std::string(KELVORA_TEST_FIXTURES) + "/raw/every_section.r30", 30), 0);
      ASSERT_EQ(MSL.count(), 2);
      for (std::size_t j = 0; j < 9; ++j) MSL[2].MID[j] = EXTNUM{c.mid[j], 0};
      const fs::path out = scratch("gaps.raw");
      ui::MSGWIN_CLEAR();
      MSG_SUPPRESS_FLAG.store(L_FALSE);
      ASSERT_EQ(write_raw(out, revision), 0);
      MSG_SUPPRESS_FLAG.store(L_TRUE);
      int seen = 0;
      for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) seen += l.find(warning) != std::string::npos ? 1 : 0;
      EXPECT_EQ(seen, c.warnings);
      const std::string expected = revision == 30 ? c.rev30 : c.rev26;
      const std::vector<std::string> lines = file_lines(out);
      const auto at = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find(",'&2'") != std::string::npos; });
      ASSERT_NE(at, lines.end());
      EXPECT_EQ(*at, expected);
    }
  }
}

// The rev 30 case written: the three-winding record of five lines, the tap
// positions from the step, and the phase shifter's limits in degrees and MW.
TEST_F(PsseRaw, TransformerRecordsAsWritten) {
  ASSERT_EQ(read_lines(rev30_file(), 30), 0);
  struct Case {
    int revision;
    int winding2_values;
  } cases[] = {{28, 6}, {30, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    const fs::path out = scratch("trafo.raw");
    ASSERT_EQ(write_raw(out, c.revision), 0);
    const std::vector<std::string> lines = file_lines(out);
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find("BEGIN TRANSFORMER DATA") == std::string::npos) ++at;
    ASSERT_LT(at + 13, lines.size());
    // Three-winding record: buses 10, 20, 30 and the pair impedances.
    EXPECT_EQ(lines[at + 1].substr(0, 22), "    10,     20,     30");
    EXPECT_NE(lines[at + 2].find("  0.003000,   0.140000,    100.000,   1.01000,    -2.00000"), std::string::npos)
        << lines[at + 2];
    // Winding 1 controls bus 20 from side 1: written negative; its 33
    // positions come back from the step 0.2 / 33.
    EXPECT_NE(lines[at + 3].find("1,     -20,"), std::string::npos) << lines[at + 3];
    EXPECT_NE(lines[at + 3].find(" 33,  0,"), std::string::npos) << lines[at + 3];
    int commas = 0;
    for (char ch : lines[at + 4]) commas += ch == ',' ? 1 : 0;
    EXPECT_EQ(commas, c.winding2_values == 6 ? 6 : 15);
    if (c.winding2_values == 6) {
      EXPECT_EQ(lines[at + 4].substr(lines[at + 4].size() - 2), ", ");
    }
    // Phase shifter 10-40: limits 30 and -30 degrees, band 100 and 50 MW.
    EXPECT_EQ(lines[at + 6].substr(0, 22), "    10,     40,      0");
    EXPECT_NE(lines[at + 8].find("3,       0,  30.00000, -30.00000, 100.00000,  50.00000, 99,"), std::string::npos)
        << lines[at + 8];
    EXPECT_EQ(lines[at + 9], "  1.00000,   0.00000");
  }
}

// End lines exactly as a reader of the format expects them, for an empty
// case of each revision.
TEST_F(PsseRaw, EmptyCaseGivesTheEndLinesOfItsRevision) {
  RAW_KEPT_TABLES_CLEAR();
  CASE_SET_READ_SIZES(0, 0, 0, 0, 0, 0);
  int status = 0;
  NETWORK_ALLOCATE(status);
  ASSERT_EQ(status, 0);
  const std::vector<std::string> rev26 = {
      " 0  / END OF BUS DATA, BEGIN LOAD DATA",
      " 0  / END OF LOAD DATA, BEGIN GENERATOR DATA",
      " 0  / END OF GENERATOR DATA, BEGIN BRANCH DATA",
      " 0  / END OF BRANCH DATA, BEGIN TRANSFORMER ADJUSTMENT DATA",
      " 0  / END OF TRANSFORMER ADJUSTMENT DATA, BEGIN AREA DATA",
      " 0  / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA",
      " 0  / END OF TWO-TERMINAL DC DATA, BEGIN SWITCHED SHUNT DATA",
      " 0 / END OF SWITCHED SHUNT DATA, BEGIN IMPEDANCE CORRECTION DATA",
      " 0 / END OF IMPEDANCE CORRECTION DATA, BEGIN MULTI-TERMINAL DC DATA",
      " 0 / END OF MULTI-TERMINAL DC DATA, BEGIN MULTI-SECTION LINE DATA",
      " 0 / END OF MULTI-SECTION LINE DATA, BEGIN ZONE DATA",
      " 0 / END OF ZONE DATA, BEGIN INTER-AREA TRANSFER DATA",
      " 0 / END OF INTER-AREA TRANSFER DATA, BEGIN OWNER DATA",
      " 0 / END OF OWNER DATA, BEGIN FACTS CONTROL DEVICE DATA",
      " 0 / END OF FACTS CONTROL DEVICE DATA",
  };
  std::vector<std::string> rev30 = rev26;
  rev30[3] = " 0  / END OF BRANCH DATA, BEGIN TRANSFORMER DATA";
  rev30[4] = " 0  / END OF TRANSFORMER DATA, BEGIN AREA DATA";
  rev30[6] = " 0  / END OF TWO-TERMINAL DC DATA, BEGIN VSC DATA";
  rev30.insert(rev30.begin() + 7, " 0  / END OF VSC DATA, BEGIN SWITCHED SHUNT DATA");
  std::vector<std::string> rev28 = rev26;
  rev28[3] = rev30[3];
  rev28[4] = rev30[4];
  struct Case {
    int revision;
    const std::vector<std::string>* ends;
  } cases[] = {{26, &rev26}, {28, &rev28}, {29, &rev30}, {30, &rev30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    const fs::path out = scratch("empty.raw");
    ASSERT_EQ(write_raw(out, c.revision), 0);
    const std::vector<std::string> lines = file_lines(out);
    ASSERT_EQ(lines.size(), 3 + c.ends->size());
    EXPECT_EQ(lines[0], "     0   100.0");
    for (std::size_t k = 0; k < c.ends->size(); ++k) EXPECT_EQ(lines[3 + k], (*c.ends)[k]);
  }
}

// The title's halves are written from column 1, where the reader takes each
// as (A60): a save and a reopen give the title back whole. With a blank
// before each half, as (1X,A60) writes them, every reopen would push the
// title one place right and drop the last character of each half.
TEST_F(PsseRaw, TitleLinesReadBackAsWritten) {
  ASSERT_EQ(read_raw(std::string(KELVORA_TEST_DATA) + "/t_psse_case2.r29", 29), 0);
  const std::string first = "T1" + std::string(57, '-') + "!";
  const std::string second = "T2" + std::string(57, '=') + "#";
  CASE_TITLE = first + second;
  const fs::path out = scratch("title.r29");
  ASSERT_EQ(write_raw(out, 29), 0);
  std::vector<std::string> lines = file_lines(out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], first);
  EXPECT_EQ(lines[2], second);
  ASSERT_EQ(read_raw(out, 29), 0);
  EXPECT_EQ(CASE_TITLE.str(), first + second);

  // The same file with the halves one column to the right.
  lines[1] = " " + lines[1];
  lines[2] = " " + lines[2];
  ASSERT_EQ(read_lines(lines, 29, "title_shifted.r29"), 0);
  EXPECT_EQ(CASE_TITLE.str(), " " + first.substr(0, 59) + " " + second.substr(0, 59));
}

// A bus with a sub-number is written under 99998, in its own record and in
// every record that names it.
TEST_F(PsseRaw, SubNumberedBusGetsAPlainNumber) {
  ASSERT_EQ(read_lines(trafo_file({}, 30), 30), 0);
  int status = 0;
  BUS_DEFAULT_STAGED();
  BUS_WORK.NUM = EXTNUM{20, 1};
  BUS_WORK.NAME = "SPLIT";
  BUS_WORK.STATUS = L_TRUE;
  BUS_WORK.UM = 1.0;
  BUS_WORK.AREA = 1;
  BUS_WORK.ZONE = 1;
  BUS_STORE_STAGED(status);
  ASSERT_EQ(status, 0);
  // R 0.01 and X 0.1 pu fit the fixed columns, so the record keeps them.
  BRANCH_ADD_FROM_DATA(EXTNUM{20, 1}, EXTNUM{40, 0}, 0.01 / 0.0101, -0.1 / 0.0101, 1, BRANCH_KIND_LINE, 1, 1, 1, status);
  ASSERT_EQ(status, 0);
  BRANCH_LINK_ALL();
  const fs::path out = scratch("split.raw");
  ASSERT_EQ(write_raw(out, 30), 0);
  const std::vector<std::string> lines = file_lines(out);
  bool bus_line = false, branch_line = false;
  for (const std::string& l : lines) {
    if (l.rfind(" 99998,'SPLIT", 0) == 0) bus_line = true;
    if (l.rfind(" 99998,    40,'1 '", 0) == 0) branch_line = true;
  }
  EXPECT_TRUE(bus_line);
  EXPECT_TRUE(branch_line);
  ASSERT_EQ(read_raw(out, 30), 0);
  EXPECT_GT(bus(99998), 0);
  EXPECT_GT(find_branch(99998, 40), 0);
}

// Two-terminal DC records into the pole table.
TEST_F(PsseRaw, TwoTerminalDcLinks) {
  ASSERT_EQ(read_lines(rev30_file(), 30), 0);
  ASSERT_EQ(P1.count(), 1);
  const DCPOLE_REC& p = P1[1];
  EXPECT_EQ(p.POLE.str(), "12");
  EXPECT_EQ(p.RECBUS.main, 10);
  EXPECT_EQ(p.INVBUS.main, 40);
  // Compounding resistance 6 ohm on a 10 ohm line: current control at the
  // rectifier, 500 A as the order, no power order.
  EXPECT_EQ(p.MODE, DCLINK_MODE_CURRENT_REC);
  EXPECT_DOUBLE_EQ(p.PD, 0.0);
  EXPECT_NEAR(p.ID, 500.0 * 500.0 / (100.0 * 1000.0), 1e-12);
  // Ratio 0 read as 1: a 500 kV base; 10 ohm is 10 x 100 / 500^2 = 0.004 pu.
  EXPECT_DOUBLE_EQ(p.TRR, 1.0);
  EXPECT_DOUBLE_EQ(p.VBASER, 500.0);
  EXPECT_NEAR(p.XCR, 0.004, 1e-12);
  EXPECT_NEAR(p.RLINE, 10.0 * 100.0 / (500.0 * 500.0), 1e-12);
  // The inverter on its own base: 250 kV x 2.
  EXPECT_DOUBLE_EQ(p.VBASEI, 500.0);
  EXPECT_NEAR(p.XCI, 0.004, 1e-12);
  // Each converter is set at the minimum angle of its line (90 and 5
  // degrees at the rectifier, 90 and 15 at the inverter) and bounded by both.
  const double deg = M_PI / 180.0;
  const struct {
    const char* what;
    double value, expected;
  } angles[] = {
      {"ALFA", p.ALFA, 5.0 * deg},        {"ALFAS", p.ALFAS, 5.0 * deg},      {"ALFAMAX", p.ALFAMAX, 90.0 * deg},
      {"ALFAMIN", p.ALFAMIN, 5.0 * deg},  {"GAMA", p.GAMA, 15.0 * deg},       {"GAMAS", p.GAMAS, 15.0 * deg},
      {"GAMAMAX", p.GAMAMAX, 90.0 * deg}, {"GAMAMIN", p.GAMAMIN, 15.0 * deg},
  };
  for (const auto& a : angles) {
    SCOPED_TRACE(a.what);
    EXPECT_NEAR(a.value, a.expected, 1e-12);
  }
  // Mode switch at 400 kV of 500 kV.
  EXPECT_NEAR(p.VCCMIN, 0.8, 1e-12);

  // Written and read again, the converters keep their angle settings.
  {
    const fs::path out = scratch("dc_angles.raw");
    ASSERT_EQ(write_raw(out, 30), 0);
    ASSERT_EQ(read_raw(out, 30), 0);
    ASSERT_EQ(P1.count(), 1);
    EXPECT_NEAR(P1[1].ALFA, 5.0 * deg, 1e-9);
    EXPECT_NEAR(P1[1].GAMA, 15.0 * deg, 1e-9);
    EXPECT_NEAR(P1[1].ALFAMAX, 90.0 * deg, 1e-9);
    EXPECT_NEAR(P1[1].GAMAMAX, 90.0 * deg, 1e-9);
  }

  // A scheduled voltage other than the converter's base voltage: the
  // mode-switch voltage is still the file's kV on the 500 kV base, 300 / 500.
  {
    std::vector<std::string> g = rev30_file();
    for (std::string& l : g) {
      if (l.rfind("  12, 2, 10.0", 0) == 0) l = "  12, 2, 10.0, 500.0, 400.0, 300.0, 6.0, 0.1, 'I', 0.0, 20, 1.0";
    }
    ASSERT_EQ(read_lines(g, 30), 0);
    ASSERT_EQ(P1.count(), 1);
    EXPECT_NEAR(P1[1].VD, 400.0 / 500.0, 1e-12);
    EXPECT_NEAR(P1[1].VCCMIN, 300.0 / 500.0, 1e-12);
  }

  // Power control with a negative order and no compounding.
  std::vector<std::string> f = rev30_file();
  for (std::string& l : f) {
    if (l.rfind("  12, 2, 10.0", 0) == 0) l = "  12, 1, 10.0, -100.0, 500.0, 400.0, 0.0, 0.1, 'I', 0.0, 20, 1.0";
  }
  ASSERT_EQ(read_lines(f, 30), 0);
  EXPECT_EQ(P1[1].MODE, DCLINK_MODE_POWER_INV);
  EXPECT_NEAR(P1[1].PD, 1.0, 1e-12);
}

// A negative base voltage or ratio at a converter has an inverse like a
// positive one: the commutating impedance (over the base squared) and the
// base current are converted; only a zero base voltage leaves them 0.
TEST_F(PsseRaw, NegativeDcBasesConvertLikePositiveOnes) {
  struct Case {
    const char* what;
    const char* rectifier;  // fields 7 and 8: base voltage and ratio
    double vbase, rc, xc, ibase;
  };
  // 0.5 and 10 ohm on a 500 kV base and 100 MVA: 2e-4 and 0.004 pu.
  const Case cases[] = {
      {"negative base voltage", "  10, 2, 90.0, 5.0, 0.5, 10.0, -500.0, 0.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0",
       -500.0, 2e-4, 0.004, 100.0 / -500.0},
      {"negative ratio", "  10, 2, 90.0, 5.0, 0.5, 10.0, 250.0, -2.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0",
       -500.0, 2e-4, 0.004, 100.0 / 250.0},
      {"zero base voltage", "  10, 2, 90.0, 5.0, 0.5, 10.0, 0.0, 0.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0",
       0.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> f = rev30_file();
    for (std::string& l : f)
      if (l.rfind("  10, 2, 90.0, 5.0,", 0) == 0) {
        l = c.rectifier;
        break;
      }
    ASSERT_EQ(read_lines(f, 30), 0);
    ASSERT_EQ(P1.count(), 1);
    EXPECT_DOUBLE_EQ(P1[1].VBASER, c.vbase);
    EXPECT_NEAR(P1[1].RCR, c.rc, 1e-15);
    EXPECT_NEAR(P1[1].XCR, c.xc, 1e-15);
    EXPECT_NEAR(P1[1].IBASER, c.ibase, 1e-15);
  }

  // Written back, the current order (field 4) is in amperes on a base of
  // either sign; a zero base has no amperes and writes 0.
  struct Written {
    double vbase, id;
    double amperes;
  };
  for (const Written& c : {Written{500.0, 2.5, 500.0}, Written{-500.0, -2.5, 500.0}, Written{-250.0, 2.5, -1000.0},
                           Written{0.0, 2.5, 0.0}}) {
    SCOPED_TRACE(c.vbase);
    ASSERT_EQ(read_lines(rev30_file(), 30), 0);
    P1[1].VBASER = c.vbase;
    P1[1].ID = c.id;
    const fs::path out = scratch("dc_base.raw");
    ASSERT_EQ(write_raw(out, 30), 0);
    std::string field4;
    for (const std::string& l : file_lines(out))
      if (l.rfind("    12, 2,", 0) == 0) {
        std::stringstream fields(l);
        for (int k = 1; k <= 4; ++k) std::getline(fields, field4, ',');
      }
    ASSERT_FALSE(field4.empty());
    EXPECT_DOUBLE_EQ(std::stod(field4), c.amperes);
  }
}

// The mode-switch voltage goes back in the kV it was read in, whatever the
// scheduled voltage and the rectifier's base and ratio: written from the
// base of the AC side over the scheduled voltage it would drift on every
// save (400 kV at 525 kV scheduled on a 500 kV side came back as 380.95).
TEST_F(PsseRaw, ModeSwitchVoltageIsWrittenBackInTheKvRead) {
  struct Case {
    const char* what;
    const char* link;       // line 1: scheduled voltage (field 5) and mode switch (field 6)
    const char* rectifier;  // line 2: base voltage and ratio (fields 7 and 8)
    double kv;              // field 6 of the file
  };
  const Case cases[] = {
      {"scheduled at the base", "  12, 2, 10.0, 500.0, 500.0, 400.0, 6.0, 0.1, 'I', 0.0, 20, 1.0",
       "  10, 2, 90.0, 5.0, 0.5, 10.0, 500.0, 1.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0", 400.0},
      {"scheduled above, ratio below 1", "  12, 2, 10.0, 500.0, 525.0, 400.0, 6.0, 0.1, 'I', 0.0, 20, 1.0",
       "  10, 2, 90.0, 5.0, 0.5, 10.0, 500.0, 0.44, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0", 400.0},
      {"scheduled below, ratio 2", "  12, 2, 10.0, 500.0, 400.0, 300.0, 6.0, 0.1, 'I', 0.0, 20, 1.0",
       "  10, 2, 90.0, 5.0, 0.5, 10.0, 250.0, 2.0, 1.0, 1.5, 0.51, 0.00625, 0, 0, 0, '1 ', 0.0", 300.0},
  };
  const auto field6 = [](const fs::path& file) {
    std::string f;
    for (const std::string& l : file_lines(file))
      if (l.rfind("    12, 2,", 0) == 0) {
        std::stringstream fields(l);
        for (int k = 1; k <= 6; ++k) std::getline(fields, f, ',');
      }
    return f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> f = rev30_file();
    // The link's first line and its rectifier line right after it.
    const auto link = std::find_if(f.begin(), f.end(), [](const std::string& l) { return l.rfind("  12, 2, 10.0", 0) == 0; });
    ASSERT_TRUE(link != f.end() && link + 1 != f.end());
    *link = c.link;
    *(link + 1) = c.rectifier;
    ASSERT_EQ(read_lines(f, 30), 0);
    ASSERT_EQ(P1.count(), 1);
    const double switch_pu = P1[1].VCCMIN;
    const fs::path out = scratch("dc_switch.raw");
    ASSERT_EQ(write_raw(out, 30), 0);
    const std::string written = field6(out);
    ASSERT_FALSE(written.empty());
    EXPECT_DOUBLE_EQ(std::stod(written), c.kv);
    // Read again, the pole holds the same mode switch.
    ASSERT_EQ(read_raw(out, 30), 0);
    ASSERT_EQ(P1.count(), 1);
    EXPECT_NEAR(P1[1].VCCMIN, switch_pu, 1e-12);
  }
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// The nine-bus file carries a solved state (voltages and angles written by
// the program that exported it), with 150 degree shifts in its generator
// transformers; the run parameters are opened to them (the default allows
// 60 degrees). Solved from that state, the voltages and angles come back.
TEST_F(PsseRaw, NineBusSolvesToTheStateInTheFile) {
  PRM_SHIFT_MIN = -180.0;
  PRM_SHIFT_MAX = 180.0;
  ASSERT_EQ(read_raw(std::string(KELVORA_TEST_DATA) + "/t_psse_case2.r29", 29), 0);
  struct B {
    int n;
    double v, angle;
  } printed[] = {{1, 1.04, 0.0},          {2, 1.025, 8.7082},     {3, 1.025, 4.1856},
                 {4, 1.03870, 147.8191},  {5, 1.01852, 146.0461}, {6, 1.03535, 146.3131},
                 {7, 1.06277, 153.1267},  {8, 1.05410, 150.3322}, {9, 1.06969, 151.4775},
                 {10, 1.05999, 152.4213}};
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
  ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-8));
  EXPECT_EQ(PF_RESULT_CODE, 0);
  for (const B& b : printed) {
    const int i = bus(b.n);
    EXPECT_NEAR(BUS[i].UM, b.v, 0.0005) << "bus " << b.n;
    EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle, 0.01) << "bus " << b.n;
  }
  EXPECT_NEAR(GEN[bus(1)].PG * 100.0, 71.37, 0.05);
}

// A transformer's owner is the one its record gives (1 when the field is
// blank), for each winding of a three-winding record as for a two-winding
// one: a case saved and read back keeps it, so the second save of the IEEE
// 14-bus case, whose branches have owner 0, is the first again, in every
// revision (revision 26 also writes each transformer's control state, which
// a case read and not yet solved holds released).
TEST_F(PsseRaw, TransformerOwnerIsTheRecordsOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> record;
    int owner;
  } cases[] = {
      {"two windings, owner 0",
       {"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'T0          ' 1 0 1.0", " 0.0 0.1 100.0",
        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0", " 1.0 0.0"},
       0},
      {"two windings, owner 7",
       {"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'T7          ' 1 7 1.0", " 0.0 0.1 100.0",
        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0", " 1.0 0.0"},
       7},
      {"two windings, owner left out", {"  10 20 0 '1 ' 1 1 1 0.0 0.0 2 'T           ' 1", " 0.0 0.1 100.0",
                                        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0", " 1.0 0.0"},
       1},
      {"three windings, owner 0",
       {"  10 20 30 '1 ' 1 1 1 0.0 0.0 2 'STAR        ' 1 0 1.0", " 0.0 0.1 100.0 0.0 0.1 100.0 0.0 0.1 100.0",
        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0", " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0",
        " 1.0 0.0 0.0 100 100 100 0 0 1.1 0.9 1.1 0.9 33 0 0 0"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* pass : {"as read", "saved and read back"}) {
      SCOPED_TRACE(pass);
      if (std::string(pass) == "as read") {
        ASSERT_EQ(read_lines(trafo_file(c.record, 30), 30), 0);
      } else {
        ASSERT_EQ(write_raw(scratch("owner.r30"), 30), 0);
        ASSERT_EQ(read_raw(scratch("owner.r30"), 30), 0);
      }
      int transformers = 0;
      for (int k = 1; k <= BRANCH_COUNT; ++k) {
        if (BRANCH[k].KIND == BRANCH_KIND_LINE) continue;
        ++transformers;
        EXPECT_EQ(BRANCH[k].OWNER, c.owner) << BRANCH[k].FROMBUS.main << "-" << BRANCH[k].TOBUS.main;
      }
      EXPECT_EQ(transformers, c.record.size() == 4 ? 1 : 3);
    }
  }

  // Revision 26 writes each branch's control state too, which the IEEE
  // reader leaves released and the raw reader leaves unset: its second save
  // may differ there, and is left out.
  for (const int revision : {28, 29, 30}) {
    SCOPED_TRACE(revision);
    ASSERT_EQ(textcase::through_unit(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", rt::OpenMode::READ,
                                     [](int unit, int& status) { IEEE_CDF_READ(unit, status); }),
              0);
    const fs::path first = scratch("ieee14_first.raw"), second = scratch("ieee14_second.raw");
    ASSERT_EQ(write_raw(first, revision), 0);
    ASSERT_EQ(read_raw(first, revision), 0);
    ASSERT_EQ(write_raw(second, revision), 0);
    EXPECT_EQ(file_lines(first), file_lines(second));
  }
}

}  // namespace
}  // namespace kelvora
