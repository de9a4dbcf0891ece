// DC-link section: engineering units in the file, per unit in the pole
// table, the scheduled end chosen by the compounding resistance, and a
// second write that keeps the bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/params.h"
#include "network/case_base.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "network/groups/zone.h"
#include "services/prm_file.h"
#include "steady/dclink.h"

namespace kelvora::filestest {
namespace {

// Pole 1: 25 ohm on a 500 kV base (0.01 pu on 100 MVA), 1000 MW, with a
// compounding resistance equal to the line's: scheduled at the rectifier.
// Pole 2: a 400 A current order (2 pu), compounding 0.4 of the line's: the
// inverter stays the scheduled end. Pole 2's ends have 6 and 12 bridges.
constexpr const char* kCase = R"( 1
 05/06/07        100.0
DC links
     1, 'ONE', 500.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     2, 'TWO', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0
 0
     1, '1', 0.0, 0.0, 999.0, -999.0, 1.0, 1, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 2000.0, 0.0, 1
 0
 0
     1, 2, '1', 0.01, 0.1, 0.0
     2, 3, '1', 0.01, 0.1, 0.0
 0
 0
 0
   1 ,  1,  1,  1,  25.0000,  1000.00,   500.00,     0.00,   0.0000,  25.00000
     1,    1, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
     2,    1, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
   2 ,  1,  1,  2,  25.0000,  -400.00,   500.00,     0.00,   0.0000,  10.00000
     2,    6, 15.00,  5.00,   0.0000,   5.0000,    500.0,  0.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
     3,   12, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
 0
 0
 0
 0
 0
)";

class NtwDclink : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    ui::MSGWIN_CLEAR();
    const auto in = temp_path("dclink.ntw");
    spill(in, kCase);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  }
};

TEST_F(NtwDclink, UnitsOfTheFileBecomePerUnitOfThePole) {
  ASSERT_EQ(DCPOLE_COUNT(), 2);
  const DCPOLE_REC& p = P1[1];
  EXPECT_EQ(p.MODE, DCLINK_MODE_POWER_REC);
  EXPECT_DOUBLE_EQ(p.VBASER, 500.0);
  EXPECT_NEAR(p.RLINE, 0.01, 1e-12);
  EXPECT_NEAR(p.PD, 10.0, 1e-12);
  EXPECT_NEAR(p.VD, 1.0, 1e-12);
  EXPECT_NEAR(p.XCR, 0.002, 1e-12);
  EXPECT_NEAR(p.ALFA, 15.0 * 0.017453292519944444, 1e-12);
  EXPECT_NEAR(p.ALFAMAX, 3.14159265359, 1e-9);  // 180 degrees: maxima are not carried
  EXPECT_NEAR(p.TAPMINR, 1.0 / 1.5, 1e-12);
  const DCPOLE_REC& q = P1[2];
  EXPECT_EQ(q.MODE, DCLINK_MODE_CURRENT_INV);  // 10 ohm is below half of 25
  EXPECT_NEAR(q.ID, 2.0, 1e-12);               // 400 A, sign dropped
  EXPECT_EQ(q.PD, 0.0);
  EXPECT_EQ(q.TRR, 1.0);    // ratio 0 is read as 1
  EXPECT_EQ(q.NCONV, 6);    // the rectifier's bridges are kept
  EXPECT_TRUE(any_line_contains("Warning(hvdc): No. of converters differ."));
}

TEST_F(NtwDclink, WrittenInTheFileUnitsAndTheSecondWriteKeepsTheBytes) {
  int s = 0;
  const auto first = temp_path("dclink_1.ntw");
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  const std::string text = slurp(first);
  EXPECT_NE(text.find("   1 ,  1,  1,  1,  25.0000,   1000.00,    500.00,"), std::string::npos) << text;
  EXPECT_NE(text.find(",    0.0000,  25.00000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   2 ,  1,  1,  2,  25.0000,    400.00,"), std::string::npos) << text;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, true), 0);
  EXPECT_EQ(P1[1].MODE, DCLINK_MODE_POWER_REC);
  EXPECT_NEAR(P1[2].ID, 2.0, 1e-9);
  const auto second = temp_path("dclink_2.ntw");
  CASE_FILE_SAVE(s, second.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(slurp(first), slurp(second));
}

// Pole identifiers are texts: 0 and a letter are written and read back as
// poles, and only the terminator ends the section.
TEST_F(NtwDclink, PoleIdentifiersZeroAndLettersReadBack) {
  P1[1].POLE = "0";
  P1[2].POLE = "A";
  int s = 0;
  const auto path = temp_path("dclink_ids.ntw");
  CASE_FILE_SAVE(s, path.string());
  ASSERT_EQ(s, 0);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
  ASSERT_EQ(DCPOLE_COUNT(), 2);
  EXPECT_EQ(P1[1].POLE.trimmed(), "0");
  EXPECT_EQ(P1[2].POLE.trimmed(), "A");
  EXPECT_EQ(ZONE_COUNT(), 1);  // the sections after the links read as they were written
}

// A pole with ground return (50 ohm of electrodes beside its 25 ohm line,
// as an Anarede DC network gives it) saved in a format that has no field
// for the ground: the file carries the loop's resistance as the line's, so
// that the case read back solves to the same DC circuit.
TEST_F(NtwDclink, GroundReturnTravelsInTheLineResistance) {
  for (const char* ext : {"ntw", "raw"}) {
    SCOPED_TRACE(ext);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(temp_path("dclink.ntw").string(), network, true), 0);
    P1[1].RGROUND = 0.02;
    int s = 0;
    HVDC_DC_NETWORK_SOLVE(0, s);
    ASSERT_EQ(s, 0);
    const DCPOLE_REC before = P1[1];
    // 75 ohm on the 500 kV, 100 MVA base, by hand.
    EXPECT_NEAR(before.PREC + before.PINV, 0.03 * before.IDC * before.IDC, 1e-12);
    const auto path = temp_path(std::string("dclink_ground.") + ext);
    CASE_FILE_SAVE(s, path.string());
    ASSERT_EQ(s, 0);
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
    ASSERT_GE(DCPOLE_COUNT(), 1);
    EXPECT_NEAR(P1[1].RLINE + P1[1].RGROUND, 0.03, 1e-8);
    HVDC_DC_NETWORK_SOLVE(0, s);
    ASSERT_EQ(s, 0);
    const DCPOLE_REC& after = P1[1];
    EXPECT_EQ(after.MODE, before.MODE);
    EXPECT_NEAR(after.IDC, before.IDC, 1e-6);
    EXPECT_NEAR(after.VDR, before.VDR, 1e-6);
    EXPECT_NEAR(after.VDI, before.VDI, 1e-6);
    EXPECT_NEAR(after.PREC, before.PREC, 1e-6);
    EXPECT_NEAR(after.PINV, before.PINV, 1e-6);
  }
}

// Converter lines whose base AC voltage is 0: the quotients over that base
// (base currents, commutating impedances on the DC base, the mode-switch
// voltage) are stored as 0 instead of as infinities or NaN, so the pole
// holds finite values and the case still saves as a binary case file.
TEST_F(NtwDclink, ZeroBaseAcVoltageLeavesThePoleFinite) {
  std::string text = kCase;
  const std::string rec =
      "     1,    1, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,";
  const std::string inv =
      "     2,    1, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,";
  ASSERT_NE(text.find(rec), std::string::npos);
  ASSERT_NE(text.find(inv), std::string::npos);
  text.replace(text.find(rec), rec.size(), "     1,    1, 15.00,  5.00,   1.0000,   5.0000,      0.0,  1.00000,");
  text.replace(text.find(inv), inv.size(), "     2,    1, 18.00, 15.00, .1000E+01, .5000E+01,      0.0,  1.00000,");
  const auto in = temp_path("dclink_zero_base.ntw");
  spill(in, text);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  ASSERT_GE(DCPOLE_COUNT(), 1);
  const DCPOLE_REC& p = P1[1];
  EXPECT_DOUBLE_EQ(p.VBASER, 0.0);
  for (const double v : {p.IBASER, p.IBASEI, p.VCCMIN, p.XCR, p.RCR, p.XCI, p.RCI}) {
    EXPECT_TRUE(std::isfinite(v)) << v;
  }
  int s = 0;
  CASE_FILE_SAVE(s, temp_path("dclink_zero_base.sav").string());
  EXPECT_EQ(s, 0);
}

}  // namespace
}  // namespace kelvora::filestest
