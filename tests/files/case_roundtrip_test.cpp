// A case saved by the user in any writable network format and opened again
// must be the case that was saved: every branch with its kind, tap, phase
// shift and owning area, and the same solution and area interchange.
// One small two-area case goes through every writer: a tie line that the
// raw file gives to the area of its from bus (the to bus written negative),
// a tie transformer, and two transformers of tiny impedance that feed a
// load bus each, one at an off-nominal ratio and one shifting the phase.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/psse/psse_raw_kept.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/groups/area.h"
#include "network/groups/owner.h"
#include "network/groups/zone.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora::filestest {
namespace {

// Areas: buses 1 and 2 in area 1, buses 3 to 6 in area 2. The start state
// of buses 5 and 6 is that of their tiny transformers (from a flat start
// the shift alone asks for 22 pu across 0.0008 pu).
constexpr const char* kTwoAreas = R"( 0,   100.00, 30, 0, 1, 60.00     / PSS/E-30 RAW
TWO AREAS, TIE LINE METERED AT ITS TO END
TINY TRANSFORMERS OFF NOMINAL AND SHIFTING
     1,'ONE         ', 138.0000,3,     0.000,     0.000,   1,   1,1.02000,   0.0000,   1
     2,'TWO         ', 138.0000,1,     0.000,     0.000,   1,   1,1.00000,   0.0000,   1
     3,'THREE       ', 138.0000,1,     0.000,     0.000,   2,   1,1.00000,   0.0000,   1
     4,'FOUR        ', 138.0000,1,     0.000,     0.000,   2,   1,1.00000,   0.0000,   1
     5,'FIVE        ', 138.0000,1,     0.000,     0.000,   2,   1,1.00000,  -1.0000,   1
     6,'SIX         ', 138.0000,1,     0.000,     0.000,   2,   1,0.95238,   0.0000,   1
0 / END OF BUS DATA, BEGIN LOAD DATA
     4,'1 ',1,   2,   1,    50.000,    10.000,     0.000,     0.000,     0.000,     0.000,   1
     5,'1 ',1,   2,   1,    30.000,     5.000,     0.000,     0.000,     0.000,     0.000,   1
     6,'1 ',1,   2,   1,    20.000,     5.000,     0.000,     0.000,     0.000,     0.000,   1
0 / END OF LOAD DATA, BEGIN GENERATOR DATA
     1,'1 ',    80.000,     0.000,   300.000,  -300.000,1.02000,     0,   100.000, 0.00000, 0.10000, 0.00000, 0.00000,1.00000,1,  100.0,   300.000,     0.000,   1,1.0000
0 / END OF GENERATOR DATA, BEGIN BRANCH DATA
     1,     2,'1 ', 0.01000, 0.10000, 0.02000,  250.00,  250.00,  250.00,  0.00000,  0.00000,  0.00000,  0.00000,1,   0.00,   1,1.0000
     2,    -3,'1 ', 0.01000, 0.10000, 0.02000,  250.00,  250.00,  250.00,  0.00000,  0.00000,  0.00000,  0.00000,1,   0.00,   1,1.0000
     3,     4,'1 ', 0.01000, 0.10000, 0.00000,  250.00,  250.00,  250.00,  0.00000,  0.00000,  0.00000,  0.00000,1,   0.00,   1,1.0000
0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA
     2,     4,     0,'1 ',1,1,1, 0.00000, 0.00000,2,'TIE-2-4     ',1,   1,1.0000
 0.00000, 0.05000,  100.00
1.00000,   0.000,   0.000,  200.00,  200.00,  200.00, 0,     0, 1.10000, 0.90000, 1.10000, 0.90000,  33, 0, 0.00000, 0.00000
1.00000,   0.000
     4,     6,     0,'1 ',1,1,1, 0.00000, 0.00000,2,'OFF-NOMINAL ',1,   1,1.0000
 0.00000, 0.00050,  100.00
1.05000,   0.000,   0.000,  200.00,  200.00,  200.00, 0,     0, 1.10000, 0.90000, 1.10000, 0.90000,  33, 0, 0.00000, 0.00000
1.00000,   0.000
     3,     5,     0,'1 ',1,1,1, 0.00000, 0.00000,2,'SHIFTER     ',1,   1,1.0000
 0.00000, 0.00080,  100.00
1.00000,   0.000,   1.000,  200.00,  200.00,  200.00, 0,     0, 1.10000, 0.90000, 1.10000, 0.90000,  33, 0, 0.00000, 0.00000
1.00000,   0.000
0 / END OF TRANSFORMER DATA, BEGIN AREA DATA
     1,     1,     0.000,    10.000,'AREA-ONE  '
     2,     0,     0.000,    10.000,'AREA-TWO  '
0 / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA
0 / END OF TWO-TERMINAL DC DATA, BEGIN VSC DC LINE DATA
0 / END OF VSC DC LINE DATA, BEGIN SWITCHED SHUNT DATA
0 / END OF SWITCHED SHUNT DATA, BEGIN IMPEDANCE CORRECTION DATA
0 / END OF IMPEDANCE CORRECTION DATA, BEGIN MULTI-TERMINAL DC DATA
0 / END OF MULTI-TERMINAL DC DATA, BEGIN MULTI-SECTION LINE DATA
0 / END OF MULTI-SECTION LINE DATA, BEGIN ZONE DATA
0 / END OF ZONE DATA, BEGIN INTER-AREA TRANSFER DATA
0 / END OF INTER-AREA TRANSFER DATA, BEGIN OWNER DATA
0 / END OF OWNER DATA, BEGIN FACTS CONTROL DEVICE DATA
0 / END OF FACTS CONTROL DEVICE DATA
)";

using BranchKey = std::tuple<int, int, std::string>;

struct BranchImage {
  int kind, area;
  double ratio, shift_deg;
};

std::map<BranchKey, BranchImage> branches() {
  std::map<BranchKey, BranchImage> m;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    m[{r.FROMBUS.main, r.TOBUS.main, r.CKT.str()}] = {r.KIND, r.BRAREA, r.TAP != 0.0 ? 1.0 / r.TAP : 0.0,
                                                       r.DEF * 57.29577951308232};
  }
  return m;
}

struct Solution {
  std::map<int, std::pair<double, double>> buses;  // number: magnitude, angle
  double interchange1 = 0.0, interchange2 = 0.0;
};

Solution solve() {
  int s = 0;
  PRM_MISMATCH_TOL = 1e-9;
  PF_RUN_QUIET(s);
  EXPECT_EQ(s, 0) << "not converged";
  Solution out;
  for (int i = 1; i <= BUS_COUNT(); ++i) out.buses[BUS[i].NUM.main] = {BUS[i].UM, BUS[i].UA};
  out.interchange1 = PF_AREA_INTERCHANGE(1);
  out.interchange2 = PF_AREA_INTERCHANGE(2);
  return out;
}

class CaseRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SET_PROCESS_MASTER(true);
    ui::MSGWIN_CLEAR();
    FILE_KINDS_CLEAR();
    source_ = temp_path("two_areas.r30");
    spill(source_, kTwoAreas);
  }
  void TearDown() override { PRM_MISMATCH_TOL = 0.001; }

  void open(const std::string& path) {
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path, network, true), 0) << path;
    ASSERT_TRUE(network) << path;
  }

  std::filesystem::path source_;
};

TEST_F(CaseRoundTrip, EveryWriterKeepsBranchesAreasAndTheSolution) {
  QuietMessages quiet;
  ASSERT_NO_FATAL_FAILURE(open(source_.string()));
  const std::map<BranchKey, BranchImage> original = branches();
  // As the file states them: the tie line "2, -3" belongs to the area of
  // bus 2, the tie transformer to the area of its winding 1 bus; the two
  // tiny transformers keep their ratio 1.05 and their 1 degree shift.
  ASSERT_EQ(original.size(), 6u);
  EXPECT_EQ(original.at({2, 3, "1 "}).area, 1);
  EXPECT_EQ(original.at({2, 4, "1 "}).area, 1);
  EXPECT_EQ(original.at({4, 6, "1 "}).kind, BRANCH_KIND_FIXED_TAP);
  EXPECT_NEAR(original.at({4, 6, "1 "}).ratio, 1.05, 1e-12);
  EXPECT_EQ(original.at({3, 5, "1 "}).kind, BRANCH_KIND_FIXED_TAP);
  EXPECT_NEAR(original.at({3, 5, "1 "}).shift_deg, -1.0, 1e-12);  // stored with the sign reversed
  const Solution solved = solve();
  // The ratio sets the voltage of bus 6 and the shift the angle of bus 5:
  // without either, they move by far more than the tolerances below.

  for (const char* ext : {"ntw", "sav", "r30", "r29", "r28", "raw", "iee", "pwf"}) {
    SCOPED_TRACE(ext);
    ASSERT_NO_FATAL_FAILURE(open(source_.string()));
    const std::string saved = temp_path(std::string("two_areas_saved.") + ext).string();
    int s = 0;
    CASE_FILE_SAVE(s, saved);
    ASSERT_EQ(s, 0);
    ASSERT_NO_FATAL_FAILURE(open(saved));

    const std::map<BranchKey, BranchImage> again = branches();
    ASSERT_EQ(again.size(), original.size());
    for (const auto& [key, b] : original) {
      SCOPED_TRACE(std::to_string(std::get<0>(key)) + "-" + std::to_string(std::get<1>(key)));
      ASSERT_EQ(again.count(key), 1u);
      const BranchImage& a = again.at(key);
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.area, b.area);
      EXPECT_NEAR(a.ratio, b.ratio, 1e-9);
      EXPECT_NEAR(a.shift_deg, b.shift_deg, 1e-9);
    }
    const Solution resolved = solve();
    // Across its tiny impedance each transformer sets its bus as an ideal
    // one would: bus 6 at the voltage of bus 4 over 1.05, bus 5 one degree
    // behind bus 3 (drops of at most 1e-4 pu and 0.02 degree).
    const double deg = 0.017453292519943295;
    EXPECT_NEAR(resolved.buses.at(6).first, resolved.buses.at(4).first / 1.05, 1e-4);
    EXPECT_NEAR(resolved.buses.at(5).second, resolved.buses.at(3).second - 1.0 * deg, 0.02 * deg);
    for (const auto& [number, vm] : solved.buses) {
      EXPECT_NEAR(resolved.buses.at(number).first, vm.first, 1e-8) << "bus " << number;
      EXPECT_NEAR(resolved.buses.at(number).second, vm.second, 1e-8) << "bus " << number;
    }
    EXPECT_NEAR(resolved.interchange1, solved.interchange1, 1e-8);
    EXPECT_NEAR(resolved.interchange2, solved.interchange2, 1e-8);
  }
}

// The public PSS/E sample case with winding 3011 of its three-winding
// transformer 3001-3002-3011 removed or opened by the user (opened, it
// leaves the swing bus 3011 in an island of its own). A removed
// winding leaves two transformers to the star bus, which the raw file must
// then hold as a bus; an opened one cannot be told by the three-winding
// record's one status (which the reader gives all three windings), so the
// windings go as two-winding transformers with their own statuses. Each
// revision reads back with nothing left out, every winding in its state,
// and solves as the case in memory does.
TEST_F(CaseRoundTrip, ThreeWindingTransformerRemovedOrOpenedWindingSurvivesRawSave) {
  QuietMessages quiet;
  const std::string sample = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  const auto branch_set = [] {
    std::map<BranchKey, int> m;
    for (int k = 1; k <= BRANCH_COUNT; ++k) ++m[{BRANCH[k].FROMBUS.main, BRANCH[k].TOBUS.main, BRANCH[k].CKT.str()}];
    return m;
  };
  const auto in_service = [](int from) {
    for (int k = 1; k <= BRANCH_COUNT; ++k)
      if (BRANCH[k].FROMBUS.main == from && BRANCH[k].TOBUS.main == 99918)
        return IS_TRUE(BRANCH[k].BRKF) && IS_TRUE(BRANCH[k].BRKT);
    return false;
  };
  for (const bool removed : {true, false}) {
  for (const char* ext : {"r30", "r29", "r28", "raw"}) {
    SCOPED_TRACE(std::string(ext) + (removed ? ", winding removed" : ", winding opened"));
    ASSERT_NO_FATAL_FAILURE(open(sample));
    int cut = 0;
    for (int k = 1; k <= BRANCH_COUNT; ++k)
      if (BRANCH[k].FROMBUS.main == 3011 && BRANCH[k].TOBUS.main == 99918) cut = k;
    ASSERT_GT(cut, 0);
    int s = 0;
    if (removed) {
      BRANCH_MARK(cut);
      CASE_DATA_CHECK(s);
      ASSERT_EQ(s, 0);
    } else {
      BRANCH[cut].BRKF = BRANCH[cut].BRKT = L_FALSE;
    }
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    const std::map<BranchKey, int> kept = branch_set();
    ASSERT_EQ(kept.count({3002, 99918, "1 "}), 1u);
    ASSERT_EQ(kept.count({3001, 99918, "1 "}), 1u);
    ASSERT_EQ(kept.count({3011, 99918, "1 "}), removed ? 0u : 1u);
    const std::string saved = temp_path(std::string("cut_winding.") + ext).string();
    CASE_FILE_SAVE(s, saved);
    ASSERT_EQ(s, 0);
    const Solution solved = solve();

    // Nothing left out: the read says so with a status of its own.
    ASSERT_NO_FATAL_FAILURE(open(saved));
    EXPECT_GT(BUS_FIND_INDEX(EXTNUM{99918, 0}), 0);
    EXPECT_EQ(branch_set(), kept);
    EXPECT_TRUE(in_service(3002));
    EXPECT_TRUE(in_service(3001));
    EXPECT_FALSE(in_service(3011));
    const Solution resolved = solve();
    for (const auto& [number, vm] : solved.buses) {
      ASSERT_EQ(resolved.buses.count(number), 1u) << "bus " << number;
      EXPECT_NEAR(resolved.buses.at(number).first, vm.first, 1e-6) << "bus " << number;
      EXPECT_NEAR(resolved.buses.at(number).second, vm.second, 1e-6) << "bus " << number;
    }
  }
  }
}

// The raw file equipment the network model does not use (FACTS devices,
// VSC and multi-terminal DC, multi-section lines, transfers, correction
// tables) is kept for a raw save of the case it came with. A binary case
// file does not carry it: opening another case's binary file must not leave
// the sample case's equipment to be saved with that case, while reading back
// the binary file written from the sample case (as the assessment runs read
// back the case they staged) keeps it.
TEST_F(CaseRoundTrip, RawEquipmentStaysWithItsOwnCaseThroughBinaryFiles) {
  QuietMessages quiet;
  const std::string sample = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  const auto kept = [] {
    return std::vector<int>{FACTS.count(), VSCDC.count(), MTDC.count(), MSL.count(), IAT.count(), ZTRAFOCTC.count()};
  };
  // As the sample file gives them: 2 FACTS devices, 2 VSC lines, 1
  // multi-terminal system, 1 multi-section line, 5 transfers, 2 tables.
  const std::vector<int> in_sample = {2, 2, 1, 1, 5, 2};
  const std::vector<int> none = {0, 0, 0, 0, 0, 0};

  ASSERT_NO_FATAL_FAILURE(open(source_.string()));
  const std::string other_sav = temp_path("two_areas.sav").string();
  int s = 0;
  CASE_FILE_SAVE(s, other_sav);
  ASSERT_EQ(s, 0);

  ASSERT_NO_FATAL_FAILURE(open(sample));
  ASSERT_EQ(kept(), in_sample);
  const std::string sample_sav = temp_path("sample.sav").string();
  CASE_FILE_SAVE(s, sample_sav);
  ASSERT_EQ(s, 0);

  // Another case's binary file, then a raw save of it.
  ASSERT_NO_FATAL_FAILURE(open(other_sav));
  EXPECT_EQ(kept(), none);
  const std::string other_raw = temp_path("two_areas_again.r30").string();
  CASE_FILE_SAVE(s, other_raw);
  ASSERT_EQ(s, 0);
  ASSERT_NO_FATAL_FAILURE(open(other_raw));
  EXPECT_EQ(kept(), none);
  EXPECT_EQ(BUS_COUNT(), 6);

  // The sample case's own binary file after a raw read of the sample.
  ASSERT_NO_FATAL_FAILURE(open(sample));
  CASE_FILE_SAVE(s, sample_sav);
  ASSERT_EQ(s, 0);
  ASSERT_NO_FATAL_FAILURE(open(sample_sav));
  EXPECT_EQ(kept(), in_sample);
  const std::string sample_raw = temp_path("sample_again.r30").string();
  CASE_FILE_SAVE(s, sample_raw);
  ASSERT_EQ(s, 0);
  ASSERT_NO_FATAL_FAILURE(open(sample_raw));
  EXPECT_EQ(kept(), in_sample);
}

// Names with an apostrophe, which a raw file gives doubled inside its
// quotes: every writer's file reads back, the name whole or with the
// apostrophe as a blank (the formats that quote names cannot hold it).
TEST_F(CaseRoundTrip, NamesWithApostrophesReadBackFromEveryWriter) {
  QuietMessages quiet;
  std::string text = kTwoAreas;
  const auto swap = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  swap("'AREA-ONE  '", "'AREA''ONE  '");
  swap("BEGIN ZONE DATA\n", "BEGIN ZONE DATA\n     1,'O''NEIL  '\n");
  swap("BEGIN OWNER DATA\n", "BEGIN OWNER DATA\n     1,'D''ARCY  '\n");
  const auto source = temp_path("apostrophes.r30");
  spill(source, text);
  ASSERT_NO_FATAL_FAILURE(open(source.string()));
  ASSERT_EQ(AREA[1].NAME.trimmed(), "AREA'ONE");
  ASSERT_EQ(ZONE[ZONE_INDEX_OF(1)].NAME.trimmed(), "O'NEIL");

  const auto same_or_blanked = [](const std::string& got, const std::string& expected) {
    std::string blanked = expected;
    std::replace(blanked.begin(), blanked.end(), '\'', ' ');
    return got == expected || got == blanked;
  };
  for (const char* ext : {"ntw", "sav", "r30", "r29", "r28", "raw", "iee", "pwf"}) {
    SCOPED_TRACE(ext);
    ASSERT_NO_FATAL_FAILURE(open(source.string()));
    const std::string saved = temp_path(std::string("apostrophes_saved.") + ext).string();
    int s = 0;
    CASE_FILE_SAVE(s, saved);
    ASSERT_EQ(s, 0);
    ASSERT_NO_FATAL_FAILURE(open(saved));
    EXPECT_TRUE(same_or_blanked(AREA[1].NAME.trimmed(), "AREA'ONE")) << AREA[1].NAME.trimmed();
    if (std::string(ext) != "pwf") {  // the Anarede format has no zone names
      const int z = ZONE_INDEX_OF(1);
      ASSERT_GT(z, 0);
      EXPECT_TRUE(same_or_blanked(ZONE[z].NAME.trimmed(), "O'NEIL")) << ZONE[z].NAME.trimmed();
    }
  }
}

// A transformer with charging and a from-end shunt (an IEEE or Anarede case
// may give transformers charging): the network file's transformer section
// has no charging field, and the case came back without it (0.03 pu off
// here).
// Every file kind whose records can hold these values solves as the case.
TEST_F(CaseRoundTrip, TransformerChargingAndEndShuntsSurviveTheFilesThatHoldThem) {
  QuietMessages quiet;
  const auto edit = [] {
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      BRANCH_REC& r = BRANCH[k];
      if (r.FROMBUS.main != 2 || r.TOBUS.main != 4) continue;
      r.BSH = 0.3;
      r.GSHTFR = 0.01;
      r.BSHTFR = 0.05;
      r.SHTFST = L_TRUE;
      int s = 0;
      BRANCH_VALIDATE(k, s);
      return s == 0;
    }
    return false;
  };
  ASSERT_NO_FATAL_FAILURE(open(source_.string()));
  ASSERT_TRUE(edit());
  const Solution solved = solve();
  ASSERT_NO_FATAL_FAILURE(open(source_.string()));
  const Solution plain = solve();
  EXPECT_GT(std::abs(plain.buses.at(4).first - solved.buses.at(4).first), 1e-3);  // the edit matters

  for (const char* ext : {"ntw", "sav", "raw", "iee"}) {
    SCOPED_TRACE(ext);
    ASSERT_NO_FATAL_FAILURE(open(source_.string()));
    ASSERT_TRUE(edit());
    const std::string saved = temp_path(std::string("charged.") + ext).string();
    int s = 0;
    CASE_FILE_SAVE(s, saved);
    ASSERT_EQ(s, 0);
    ASSERT_NO_FATAL_FAILURE(open(saved));
    const Solution resolved = solve();
    for (const auto& [number, vm] : solved.buses) {
      EXPECT_NEAR(resolved.buses.at(number).first, vm.first, 1e-8) << "bus " << number;
      EXPECT_NEAR(resolved.buses.at(number).second, vm.second, 1e-8) << "bus " << number;
    }
  }
}

// A transformer's magnetizing admittance switched out of service in the
// case (its to-end shunt off): a raw file holds it in the transformer record,
// which the reader puts back in service whenever it is not 0. Saved and read
// back, the case must solve as it did with the shunt out.
TEST_F(CaseRoundTrip, MagnetizingAdmittanceOutOfServiceStaysOutThroughRawFiles) {
  QuietMessages quiet;
  const auto edit = [](bool on) {
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      BRANCH_REC& r = BRANCH[k];
      if (r.FROMBUS.main != 2 || r.TOBUS.main != 4) continue;
      r.GSHTTO = 0.02;
      r.BSHTTO = -0.4;
      r.SHTTST = on ? L_TRUE : L_FALSE;
      int s = 0;
      BRANCH_VALIDATE(k, s);
      return s == 0;
    }
    return false;
  };
  ASSERT_NO_FATAL_FAILURE(open(source_.string()));
  ASSERT_TRUE(edit(false));
  const Solution off = solve();
  ASSERT_NO_FATAL_FAILURE(open(source_.string()));
  ASSERT_TRUE(edit(true));
  const Solution on = solve();
  EXPECT_GT(std::abs(on.buses.at(4).first - off.buses.at(4).first), 1e-3);  // the shunt matters

  for (const char* ext : {"r30", "r29", "r28", "raw", "ntw", "sav"}) {
    for (const bool in_service : {false, true}) {
      SCOPED_TRACE(std::string(ext) + (in_service ? ", in service" : ", out of service"));
      ASSERT_NO_FATAL_FAILURE(open(source_.string()));
      ASSERT_TRUE(edit(in_service));
      const std::string saved = temp_path(std::string("magnetizing.") + ext).string();
      int s = 0;
      CASE_FILE_SAVE(s, saved);
      ASSERT_EQ(s, 0);
      ASSERT_NO_FATAL_FAILURE(open(saved));
      const Solution resolved = solve();
      const Solution& expected = in_service ? on : off;
      for (const auto& [number, vm] : expected.buses) {
        EXPECT_NEAR(resolved.buses.at(number).first, vm.first, 1e-8) << "bus " << number;
        EXPECT_NEAR(resolved.buses.at(number).second, vm.second, 1e-8) << "bus " << number;
      }
    }
  }
}

// A transformer's charging and its from-end shunt have no field in the
// transformer records of revisions 28 to 30 (revision 26 writes transformers
// as branches, with both): saved there they are lost, and the user is told
// so instead of reading "Data Saved" alone. Revision 26 keeps them: the case
// read back solves as it did. The sample case, whose transformers hold the
// magnetizing admittance only, is saved without a word.
TEST_F(CaseRoundTrip, TransformerChargingThatRawRecordsCannotHoldIsReported) {
  const auto edit = [](double bsh, double from_b) {
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      BRANCH_REC& r = BRANCH[k];
      if (r.FROMBUS.main != 2 || r.TOBUS.main != 4) continue;
      r.BSH = bsh;
      r.BSHTFR = from_b;
      r.SHTFST = from_b != 0.0 ? L_TRUE : L_FALSE;
      int s = 0;
      BRANCH_VALIDATE(k, s);
      return s == 0;
    }
    return false;
  };
  const struct {
    double bsh, from_b;
  } edits[] = {{0.3, 0.0}, {0.0, 0.2}};
  for (const auto& e : edits) {
    {
      QuietMessages quiet;
      ASSERT_NO_FATAL_FAILURE(open(source_.string()));
      ASSERT_TRUE(edit(e.bsh, e.from_b));
    }
    const Solution edited = solve();
    for (const char* ext : {"r30", "r29", "r28", "raw"}) {
      SCOPED_TRACE(testing::Message() << ext << " charging " << e.bsh << " from-end shunt " << e.from_b);
      {
        QuietMessages quiet;
        ASSERT_NO_FATAL_FAILURE(open(source_.string()));
        ASSERT_TRUE(edit(e.bsh, e.from_b));
      }
      ui::MSGWIN_CLEAR();
      const std::string saved = temp_path(std::string("charging.") + ext).string();
      int s = 0;
      CASE_FILE_SAVE(s, saved);
      ASSERT_EQ(s, 0);
      const bool revision_26 = std::string(ext) == "raw";
      EXPECT_EQ(any_line_contains("1 transformers: charging or end shunts not written"), !revision_26);
      if (revision_26) {
        {
          QuietMessages quiet;
          ASSERT_NO_FATAL_FAILURE(open(saved));
        }
        const Solution resolved = solve();
        for (const auto& [number, vm] : edited.buses) {
          EXPECT_NEAR(resolved.buses.at(number).first, vm.first, 1e-8) << "bus " << number;
          EXPECT_NEAR(resolved.buses.at(number).second, vm.second, 1e-8) << "bus " << number;
        }
      }
    }
  }
  const std::string sample = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  for (const char* ext : {"r30", "r29", "r28"}) {
    SCOPED_TRACE(std::string("sample case, ") + ext);
    {
      QuietMessages quiet;
      ASSERT_NO_FATAL_FAILURE(open(sample));
    }
    ui::MSGWIN_CLEAR();
    int s = 0;
    CASE_FILE_SAVE(s, temp_path(std::string("sample_trafos.") + ext).string());
    ASSERT_EQ(s, 0);
    EXPECT_FALSE(any_line_contains("transformers: charging or end shunts not written"));
  }
}

// Everything of the sample case that a raw file of revision 28 or 30 holds
// comes back as it was: the network file written after the raw file is read
// again is the one written from the case as first read, byte for byte (the
// areas with their scheduled interchange and tolerance, every transformer
// with its magnetizing admittance, taps and limits, the buses, loads, units,
// shunts and DC links). Revision 29 cuts bus names to 8 characters.
TEST_F(CaseRoundTrip, SampleCaseThroughRawRevisionsWritesTheSameNetworkFile) {
  QuietMessages quiet;
  const std::string sample = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  ASSERT_NO_FATAL_FAILURE(open(sample));
  int s = 0;
  const std::filesystem::path first = temp_path("sample_first.ntw");
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  const std::string expected = slurp(first);
  ASSERT_NE(expected.find("    3,   301   ,  2900.000,    55.000,"), std::string::npos);  // area 3's schedule
  for (const char* ext : {"r30", "r28"}) {
    SCOPED_TRACE(ext);
    ASSERT_NO_FATAL_FAILURE(open(sample));
    const std::string raw = temp_path(std::string("sample_again.") + ext).string();
    CASE_FILE_SAVE(s, raw);
    ASSERT_EQ(s, 0);
    ASSERT_NO_FATAL_FAILURE(open(raw));
    const std::filesystem::path again = temp_path(std::string("sample_again_") + ext + ".ntw");
    CASE_FILE_SAVE(s, again.string());
    ASSERT_EQ(s, 0);
    EXPECT_TRUE(slurp(again) == expected);
  }
}

// The VSC DC lines of the sample case have no place in revision 26 and 28
// files: saved in those revisions they are left out, and the user is told.
TEST_F(CaseRoundTrip, VscLinesLeftOutOfOlderRevisionsAreReported) {
  const std::string sample = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  const struct {
    const char* ext;
    bool told;
  } cases[] = {{"raw", true}, {"r28", true}, {"r29", false}, {"r30", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    {
      QuietMessages quiet;
      ASSERT_NO_FATAL_FAILURE(open(sample));
    }
    ui::MSGWIN_CLEAR();
    int s = 0;
    CASE_FILE_SAVE(s, temp_path(std::string("vsc.") + c.ext).string());
    ASSERT_EQ(s, 0);
    EXPECT_EQ(any_line_contains("2 VSC DC lines not written"), c.told);
  }
}

}  // namespace
}  // namespace kelvora::filestest
