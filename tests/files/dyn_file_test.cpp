// The dynamic data file: every built model type read, written and read back;
// damaged lines reported with their line numbers; a failed read leaves the
// models that were loaded before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/criteria.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "network/branch/branch.h"
#include "network/shunt/shunt.h"
#include "network/case_base.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "../dynamics/refused_types.h"

namespace kelvora {
namespace {

using filestest::any_line_contains;
using filestest::spill;
using filestest::temp_path;

const char* kModels =
    "BINF\n"
    "   101   'ONE' 60.0 0.0\n"
    "  0.0123456789 50.0\n"
    "IM01\n"
    "  102  2  xx  35.5\n"
    "  0.0131313 3.8765432 0.2345678 1.1712345 1.4567891 2.25 12.5\n"
    " -999 /\n"
    " -999 /\n";
const char* kCriteria =
    " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 T 70.0 130.0 101 102 103\n"
    " -999 /\n";

class DynFile : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    for (int b : {101, 102, 103}) bustest::add_bus(b, 0);
    SYSTEM_MVA_BASE = 100.0;
    TDS_CRITERIA = TDS_CRITERIA_REC{};
    DYN_REGISTRY_CLEAR();
    FILE_KIND_MARK_LOADED("PFD");
    ui::MSGWIN_CLEAR();
    // Other suites of the process may have silenced the message lines.
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
  }
  int open(const std::string& name, const std::string& text) {
    const auto path = temp_path(name);
    spill(path, text);
    bool network_read = false;
    return CASE_FILE_OPEN_NAMED(path.string(), network_read, true);
  }
  int save(const std::string& name) {
    int status = 0;
    CASE_FILE_SAVE(status, temp_path(name).string());
    return status;
  }
};

TEST_F(DynFile, EveryBuiltTypeReadsWritesAndReadsBack) {
  ASSERT_EQ(open("models.dyn", std::string(kModels) + kCriteria), 0);
  ASSERT_EQ(BINF_COUNT(), 1);
  ASSERT_EQ(IMOTOR_COUNT(), 1);
  ASSERT_EQ(DIN_COUNT(), 2);
  EXPECT_TRUE(FILE_KIND_LOADED("DYN"));
  // Conversions by hand: r = 100/50, X on the system base, shares as fractions.
  EXPECT_NEAR(BINF[1].r, 2.0, 1e-15);
  EXPECT_NEAR(BINF[1].X, 0.0246913578, 1e-15);
  EXPECT_NEAR(BINF[1].Fp, 0.6, 1e-15);
  EXPECT_NEAR(BINF[1].Fq, 1.0, 1e-15);  // 0 takes the whole generation
  EXPECT_EQ(DIN[1].type, BINF_TYPE);
  EXPECT_EQ(DIN[1].category, DYN_CAT_IBUS);
  EXPECT_EQ(DIN[2].id, "2 ");
  const double r = 100.0 / 12.5;
  EXPECT_NEAR(IMOTOR[1].X, 3.8765432 * r, 1e-12);
  EXPECT_NEAR(IMOTOR[1].M, 2.0 * 1.4567891 / r, 1e-12);
  EXPECT_NEAR(IMOTOR[1].Fp, 0.355, 1e-15);
  EXPECT_EQ(IMOTOR[1].id, 2);
  EXPECT_EQ(TDS_CRITERIA.on[3], L_FALSE);
  EXPECT_EQ(TDS_CRITERIA.low_v_limit, 0.75);
  // No machine carries the angle references: criterion 8 is off, no error.
  EXPECT_EQ(TDS_CRITERIA.on[8], L_FALSE);
  EXPECT_EQ(TDS_CRITERIA.angle_off, L_TRUE);

  const BINF_REC binf = BINF[1];
  const IMOTOR_REC motor = IMOTOR[1];
  const TDS_CRITERIA_REC criteria = TDS_CRITERIA;
  ASSERT_EQ(save("written.dyn"), 0);
  DYN_REGISTRY_CLEAR();
  TDS_CRITERIA = TDS_CRITERIA_REC{};
  ASSERT_EQ(open("written.dyn", filestest::slurp(temp_path("written.dyn"))), 0);
  ASSERT_EQ(BINF_COUNT(), 1);
  ASSERT_EQ(IMOTOR_COUNT(), 1);
  for (int k = 0; k < DYN_MAX_FIELDS; ++k) {
    EXPECT_NEAR(BINF[1].entered.v[k], binf.entered.v[k], 1e-7) << k;
    EXPECT_NEAR(IMOTOR[1].entered.v[k], motor.entered.v[k], 1e-7) << k;
  }
  EXPECT_NEAR(BINF[1].X, binf.X, 1e-7);
  EXPECT_NEAR(IMOTOR[1].X, motor.X, 1e-7);
  EXPECT_NEAR(IMOTOR[1].M, motor.M, 1e-7);
  EXPECT_NEAR(IMOTOR[1].Tl, motor.Tl, 1e-7);
  EXPECT_EQ(BINF[1].bus, binf.bus);
  EXPECT_EQ(IMOTOR[1].bus, motor.bus);
  EXPECT_EQ(IMOTOR[1].id, 2);
  EXPECT_EQ(TDS_CRITERIA.damping, criteria.damping);
  EXPECT_EQ(TDS_CRITERIA.angle_bus[2], (EXTNUM{103, 0}));
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(TDS_CRITERIA.on[k], criteria.on[k]) << k;
}

// Classical machines: two units of group 1 on bus 101 halve Scale; a line
// ended early by "/" keeps the defaults; the written file reads back to the
// same records, and writing it again gives the same text.
TEST_F(DynFile, ClassicalMachinesReadWriteAndReadBack) {
  for (int k = 0; k < 3; ++k) {
    const int u = bustest::give_unit(1, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = k < 2 ? 1 : 2;
    GENUNIT[u].PGEN = 0.5;
    if (k > 0) GENUNIT[u - 1].NEXT = u;
  }
  GEN[1].LIST = GENUNIT_COUNT - 2;
  const std::string text =
      "SM01\n"
      "  101 0 1 'ONE' /\n"
      "  0.2512345 0.0031234 250.0 0.0512345 4.1234567 0.0 /\n"
      "SM01\n"
      "  102 0 3 xx /\n"
      "  0.0 0.0 0 0.1 5.0 /\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  ASSERT_EQ(open("sm01.dyn", text), 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  const MAQ_REC& a = MAQ[1];
  EXPECT_EQ(a.NUnits, 2);
  EXPECT_DOUBLE_EQ(a.Scale, 100.0 / 500.0);
  EXPECT_DOUBLE_EQ(a.Xld, (0.2512345 + 0.0512345) * 0.2);
  EXPECT_DOUBLE_EQ(a.Xq, a.Xld);
  EXPECT_DOUBLE_EQ(a.TwoH, 2.0 * 4.1234567 / 0.2);
  EXPECT_DOUBLE_EQ(a.D, 0.001);  // D 0 is raised to 0.001 on the system base
  EXPECT_EQ(DIN[a.DinIndex].id, "1 ");
  // Xld 0 becomes 0.001; Base 0 is the system base; no unit: one, out of service.
  const MAQ_REC& b = MAQ[2];
  EXPECT_DOUBLE_EQ(b.MvaBase, 100.0);
  EXPECT_DOUBLE_EQ(b.Xld, 0.001 + 0.1);
  EXPECT_TRUE(any_line_contains("Synchr.Machines:   2"));

  const MAQ_REC first = MAQ[1], second = MAQ[2];
  ASSERT_EQ(save("sm01_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("sm01_written.dyn"));
  // D is written in machine units: 0.001 x Scale.
  EXPECT_NE(written.find("   4.1234567       0.0002000 /"), std::string::npos) << written;
  // (1X,A9,2(1X,I3),1X,A12): the placeholder " xx " at the right of its 12 columns.
  EXPECT_NE(written.find("    101      0   1          xx /"), std::string::npos) << written;
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("sm01_written.dyn", written), 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  for (const auto& [now, was] : {std::pair{MAQ[1], first}, std::pair{MAQ[2], second}}) {
    EXPECT_EQ(now.Bus, was.Bus);
    EXPECT_EQ(now.UnitGroup, was.UnitGroup);
    EXPECT_NEAR(now.Xld, was.Xld, 1e-7);
    EXPECT_NEAR(now.Ra, was.Ra, 1e-7);
    EXPECT_NEAR(now.Xt, was.Xt, 1e-7);
    EXPECT_NEAR(now.TwoH, was.TwoH, 1e-7);
    EXPECT_NEAR(now.D, was.D, 1e-7);
    EXPECT_EQ(now.MvaBase, was.MvaBase);
  }
  ASSERT_EQ(save("sm01_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("sm01_again.dyn")), written);
}

// Machine values that no simulation can run with are refused as the file is
// read, the message naming the model, the bus, the unit and the parameter;
// the machines after them are read.
TEST_F(DynFile, MachineValuesNoRunCanUseAreRefusedNamingMachineBusAndParameter) {
  const std::string good = "SM01\n  102 0 1 xx /\n  0.2 0 100 0 5 2 /\n";
  const std::string sm05 = "SM05\n  101 0 0 0 101 0 0 0 0 0 4 xx xx\n  1.8 0.3 0.25 1.7 0.55 0.24 0.003 100 0.15 0.05 "
                           "6.1 0.05 0.5 H 1.2 0.07 0.1 0.4 /\n";
  const struct {
    std::string machine;
    int status;
    const char* said;
  } cases[] = {
      // The swing equation divides by 2H: an inertia of 0 is refused, a
      // negative one divides by nothing and is read (the small-inertia
      // check warns of it).
      {"SM01\n  101 0 1 xx /\n  0.25 0 100 0 0 2.0 /\n", status::DATA_ERROR,
       "Error(SM01): Machine at Bus 101 unit 1: H = 0 must be a number other than 0. Machine refused."},
      {"SM01\n  101 0 1 xx /\n  0.25 0 100 0 -3 2.0 /\n", 0, "Synchr.Machines:   2"},
      {"SM01\n  101 0 1 xx /\n  NaN 0 100 0 5 2.0 /\n", status::DATA_ERROR,
       "Error(SM01): Machine at Bus 101 unit 1: Xld = nan is no usable number. Machine refused."},
      {"SM01\n  101 0 1 xx /\n  0.25 0 1e308 0 5 2.0 /\n", status::DATA_ERROR,
       "Error(SM01): Machine at Bus 101 unit 1: Base = 1e+308 is no usable number. Machine refused."},
      // A negative base divides by nothing either.
      {"SM01\n  101 0 1 xx /\n  0.25 0 -100 0 5 2.0 /\n", 0, "Synchr.Machines:   2"},
      {sm05.substr(0, sm05.find(" H ")) + " 0 " + sm05.substr(sm05.find(" H ") + 3), status::DATA_ERROR,
       "Error(SM05): Machine at Bus 101 unit 4: H = 0 must be a number other than 0. Machine refused."},
      {sm05.substr(0, sm05.find(" H ")) + " 1e300 " + sm05.substr(sm05.find(" H ") + 3), status::DATA_ERROR,
       "Error(SM05): Machine at Bus 101 unit 4: H = 1e+300 is no usable number. Machine refused."},
      // A value is refused only when its square overflows (1.34e154): an
      // inertia of 1e12 s stands for a machine no disturbance moves.
      {sm05.substr(0, sm05.find(" H ")) + " 1e12 " + sm05.substr(sm05.find(" H ") + 3), 0, "Synchr.Machines:   2"},
      {"SM01\n  101 0 1 xx /\n  0.25 0 1.35e154 0 5 2.0 /\n", status::DATA_ERROR,
       "Error(SM01): Machine at Bus 101 unit 1: Base = 1.35e+154 is no usable number. Machine refused."},
      // A base of 0 stands for the system base: no refusal.
      {"SM01\n  101 0 1 xx /\n  0.25 0 0 0 5 2.0 /\n", 0, "Synchr.Machines:   2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(open("refused.dyn", c.machine + good + " -999 /\n -999 /\n" + std::string(kCriteria)), c.status);
    EXPECT_TRUE(any_line_contains(c.said)) << ::testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
    ASSERT_EQ(MACH_COUNT(), c.status == 0 ? 2 : 1);
    EXPECT_EQ(MAQ[MACH_COUNT()].Bus, (EXTNUM{102, 0}));
  }
}

// The controllers a machine carries are held to the machine's rule: an
// IEEE type 1 exciter (AVR12) whose gain or time constants square to no
// number refuses the machine, naming the value; a negative gain, which no
// check of the type calls invalid, is read as given.
TEST_F(DynFile, ExciterValuesNoRunCanUseRefuseTheirMachine) {
  const std::string good = "SM01\n  102 0 1 xx /\n  0.2 0 100 0 5 2 /\n";
  const auto with_exciter = [](const std::string& line) {
    return "SM02\n  101 12 0 0 101 0 0 0 0 0 1 xx xx\n  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /\n" + line +
           "\n";
  };
  const struct {
    const char* line;
    int status;
    const char* said;
  } cases[] = {
      {"  1e300 0.06 1.5 -1.5 0 0.5 0.1 1 3.1 0.33 2.3 0.1 /", status::DATA_ERROR,
       "Error(AVR12): Machine at Bus 101 unit 1: Ka = 1e+300 is no usable number. Machine refused."},
      {"  50 1e300 1.5 -1.5 0 0.5 0.1 1 3.1 0.33 2.3 0.1 /", status::DATA_ERROR,
       "Error(AVR12): Machine at Bus 101 unit 1: Ta = 1e+300 is no usable number. Machine refused."},
      {"  50 0.06 1.5 -1.5 0 1e300 0.1 1 3.1 0.33 2.3 0.1 /", status::DATA_ERROR,
       "Error(AVR12): Machine at Bus 101 unit 1: Te = 1e+300 is no usable number. Machine refused."},
      {"  -50 0.06 1.5 -1.5 0 0.5 0.1 1 3.1 0.33 2.3 0.1 /", 0, "Synchr.Machines:   2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(open("exciter_refused.dyn", with_exciter(c.line) + good + " -999 /\n -999 /\n" + std::string(kCriteria)),
              c.status);
    EXPECT_TRUE(any_line_contains(c.said)) << ::testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
    ASSERT_EQ(MACH_COUNT(), c.status == 0 ? 2 : 1);
    EXPECT_EQ(MAQ[MACH_COUNT()].Bus, (EXTNUM{102, 0}));
  }
}

// A relay whose settings no relay can use is refused by its line in the
// file, as a machine is: the relays before and after it are read, and the
// message names the relay, the line and the value.
TEST_F(DynFile, RelaySettingsNoRelayCanUseAreRefusedByTheirLine) {
  const std::string text = "PROT12\n  3 101 0.8 0.5 0.02 0.1 0.05\n"
                           "PROT12\n  4 101 1e308 1e308 1e308 1e308 1e308\n"
                           "STV24\n 24 102 0 0 0 0 0 0 0 0\n"
                           "STV24\n 25 102 2.05 0.25 0 0 138000 120 600 5\n"
                           " -999 /\n -999 /\n" + std::string(kCriteria);
  EXPECT_EQ(open("relays_refused.dyn", text), status::DATA_ERROR);
  EXPECT_TRUE(any_line_contains(
      "Error(PROT12): Protection 4 at line 4: value 3 of its line = 1e+308 is no usable number. Relay refused."));
  // A volts-per-hertz relay of tap and ratios 0 divides by none of them: it
  // is read as given.
  EXPECT_FALSE(any_line_contains("Error(STV24)"));
  ASSERT_EQ(PROT_COUNT(), 3);
  EXPECT_EQ(PROTC[1].number, 3);
  EXPECT_EQ(PROTC[2].number, 24);
  EXPECT_EQ(PROTC[3].number, 25);
}

// The detailed machines: every parameter of every line comes back to 7
// decimals through a written file, and a second write gives the same text.
TEST_F(DynFile, DetailedMachinesReadWriteAndReadBack) {
  const int u = bustest::give_unit(1, 9.0, -9.0, 2.0);
  GENUNIT[u].GROUP = 1;
  const std::string text =
      "SM02\n"
      "  101 0 0 0 101 0.0123456 0.0234567 0.0345678 0 0 1 'ONE' 'ONE' /\n"
      "  1.8123456 0.3123456 1.7123456 0.0031234 0 0.1512345 0.0512345 6.1234567 3.5123456 1.2345678 0.0212345 "
      "6.1234567 /\n"
      "SM03\n"
      "  102 0 0 0 102 0 0 0 0 0 2 xx xx\n"
      "  1.8123456 0.3123456 1.7123456 0.5512345 0.0031234 250.0 0.1512345 0.0512345 6.1234567 0.5123456 "
      "3.5123456 1.2345678 0.0212345 6.1234567 /\n"
      "SM04\n"
      "  103 0 0 0 103 0 0 0 0 0 3 xx xx /\n"
      "  1.8123456 0.3123456 0.2512345 1.7123456 0.5512345 0.2412345 0.0031234 0 0.1512345 0.0512345 6.1234567 "
      "0.0512345 0.5123456 3.5123456 1.2345678 0.0712345 0.0212345 6.1234567 /\n"
      "SM05\n"
      "  101 0 0 0 101 0 0 0 0 0 4 xx xx\n"
      "  1.8123456 0.3123456 0.2512345 1.7123456 0.5512345 0.2412345 0.0031234 0 0.1512345 0.0512345 6.1234567 "
      "0.0512345 0.5123456 3.5123456 1.2345678 0.0712345 0.1012345 0.4012345 /\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  ASSERT_EQ(open("detailed.dyn", text), 0);
  ASSERT_EQ(MACH_COUNT(), 4);
  EXPECT_EQ(MAQ[1].SmType, 2);
  EXPECT_EQ(MAQ[4].SmType, 5);
  // Stored forms by hand: reactances with Xt on the system base (SM03 on 250 MVA).
  EXPECT_DOUBLE_EQ(MAQ[1].Xd, 1.8123456 + 0.0512345);
  EXPECT_DOUBLE_EQ(MAQ[2].Xlq, (0.5512345 + 0.0512345) * 0.4);
  EXPECT_DOUBLE_EQ(MAQ[2].TwoH, 2.0 * 3.5123456 / 0.4);
  EXPECT_DOUBLE_EQ(MAQ[3].Xlq, 0.5512345);  // SM04 keeps X'q as read
  EXPECT_DOUBLE_EQ(MAQ[4].S12, 0.4012345);
  EXPECT_NEAR(MAQ[4].SatB, 5.0 * std::log(0.4012345 / 0.1012345), 1e-14);
  EXPECT_DOUBLE_EQ(MAQ[1].LineRc, 0.0123456);
  std::vector<MAQ_REC> before;
  for (int s = 1; s <= 4; ++s) before.push_back(MAQ[s]);
  ASSERT_EQ(save("detailed_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("detailed_written.dyn"));
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("detailed_written.dyn", written), 0);
  ASSERT_EQ(MACH_COUNT(), 4);
  for (int s = 1; s <= 4; ++s) {
    const MAQ_REC& a = MAQ[s];
    const MAQ_REC& b = before[static_cast<std::size_t>(s - 1)];
    EXPECT_EQ(a.SmType, b.SmType);
    EXPECT_EQ(a.Bus, b.Bus);
    EXPECT_EQ(a.CtrlBus, b.CtrlBus);
    EXPECT_EQ(a.UnitGroup, b.UnitGroup);
    for (double MAQ_REC::*f : {&MAQ_REC::Xd, &MAQ_REC::Xld, &MAQ_REC::Xlld, &MAQ_REC::Xq, &MAQ_REC::Xlq,
                               &MAQ_REC::Xllq, &MAQ_REC::Ra, &MAQ_REC::Xl, &MAQ_REC::Xt, &MAQ_REC::Tld,
                               &MAQ_REC::Tlld, &MAQ_REC::Tlq, &MAQ_REC::Tllq, &MAQ_REC::TwoH, &MAQ_REC::D,
                               &MAQ_REC::SatA, &MAQ_REC::SatB, &MAQ_REC::S10, &MAQ_REC::S12, &MAQ_REC::MvaBase,
                               &MAQ_REC::LineRc, &MAQ_REC::LineXc, &MAQ_REC::LineTr})
      EXPECT_NEAR(a.*f, b.*f, 1e-7) << s;
  }
  ASSERT_EQ(save("detailed_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("detailed_again.dyn")), written);
}

// A machine with an exciter and a stabiliser: their lines follow the machine
// line in the file, are written back in the same order and read back to the
// same values; a blocked exciter is written all the same, and the
// stabiliser's gain of the wrong sign for its input is written as corrected.
TEST_F(DynFile, ExcitersAndStabilisersReadWriteAndReadBack) {
  const int u = bustest::give_unit(1, 9.0, -9.0, 2.0);
  GENUNIT[u].GROUP = 1;
  const std::string text =
      "SM02\n"
      "  101 1 1 0 101 0.0123456 0.0234567 0.0345678 0 0 1 'ONE' 'ONE' /\n"
      "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /\n"
      "  123.4567891 0.0512345 -4.2 6.1234567 /\n"
      "  0.1512345 0.2212345 0.0151234 0.3912345 0.5012345 0.0112345 0 5.3312345 -0.1 0.1 3 /\n"
      "SM02\n"
      "  102 1 0 0 102 0 0 0 0 0 1 xx xx /\n"
      "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /\n"
      "  /\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  const int u2 = bustest::give_unit(2, 9.0, -9.0, 2.0);
  GENUNIT[u2].GROUP = 1;
  ASSERT_EQ(open("exciters.dyn", text), 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  EXPECT_EQ(REGT.at(1).Type, 1);
  EXPECT_DOUBLE_EQ(REGT.at(1).P[1], 123.4567891);
  EXPECT_DOUBLE_EQ(REGT.at(2).P[1], 50.0);  // " /": the defaults
  EXPECT_EQ(PSS.at(1).Type, 1);
  EXPECT_EQ(PSS.at(2).Type, 0);
  EXPECT_DOUBLE_EQ(PSS.at(1).P[8], -5.3312345);  // electrical power: negative
  EXPECT_DOUBLE_EQ(PSS.at(1).P[12], -5.3312345);
  const REGT_REC avr1 = REGT.at(1);
  const PSS_REC pss1 = PSS.at(1);
  AVR_SET_ALL_SLOTS(L_TRUE);
  ASSERT_EQ(save("exciters_written.dyn"), 0);
  AVR_SET_ALL_SLOTS(L_FALSE);
  const std::string written = filestest::slurp(temp_path("exciters_written.dyn"));
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("exciters_written.dyn", written), 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  for (int j = 1; j <= 4; ++j) EXPECT_NEAR(REGT.at(1).P[j], avr1.P[j], 1e-7) << j;
  for (int j = 1; j <= 12; ++j) EXPECT_NEAR(PSS.at(1).P[j], pss1.P[j], 1e-7) << j;
  EXPECT_EQ(PSS.at(1).IWork1, 3);
  EXPECT_DOUBLE_EQ(PSS.at(1).P[8], -5.3312345);
  EXPECT_NEAR(MAQ[1].LineTr, 0.0345678, 1e-12);
  ASSERT_EQ(save("exciters_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("exciters_again.dyn")), written);
}

// A machine's stabiliser and both limiters follow its exciter line in the
// file, are written in that order and read back to the written digits; the
// stabiliser's bus fields are written as the machine's bus.
TEST_F(DynFile, StabiliserAndLimitersReadWriteAndReadBack) {
  const int u = bustest::give_unit(1, 9.0, -9.0, 2.0);
  GENUNIT[u].GROUP = 1;
  const std::string text =
      "SM02\n"
      "  101 1 5 0 101 0 0 0 2 2 1 'ONE' 'ONE' /\n"
      "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /\n"
      "  50 0.05 -5 5 /\n"
      "  3 77 4 78 5.25 -2.5 0.8 0 0 2.5 0.1 0.2 0.3 0.4 0.5 0 0.1 -0.1 0.05 0 /\n"
      "  0.5 2 3.1234567 0.1 0 10 0.2 2 /\n"
      "  150.25 90 1.15 /\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  ASSERT_EQ(open("limiters.dyn", text), 0);
  ASSERT_EQ(MACH_COUNT(), 1);
  ASSERT_EQ(PSS.at(1).Type, 5);
  ASSERT_EQ(UEL.at(1).Type, 2);
  ASSERT_EQ(OEL.at(1).Type, 2);
  EXPECT_EQ(PSS.at(1).IWork1, 3);
  EXPECT_EQ(PSS.at(1).IWork2, 4);
  EXPECT_DOUBLE_EQ(UEL.at(1).P[1], 3.1234567);
  EXPECT_DOUBLE_EQ(OEL.at(1).P[9], 150.25);
  EXPECT_DOUBLE_EQ(OEL.at(1).P[2], 100.0);  // the default after the "/"
  const PSS_REC pss = PSS.at(1);
  const UEL_REC uel = UEL.at(1);
  const OEL_REC oel = OEL.at(1);
  ASSERT_EQ(save("limiters_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("limiters_written.dyn"));
  EXPECT_NE(written.find(" 3    101     4    101 "), std::string::npos) << written;
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("limiters_written.dyn", written), 0);
  ASSERT_EQ(MACH_COUNT(), 1);
  for (int j = 1; j <= 24; ++j) EXPECT_NEAR(PSS.at(1).P[j], pss.P[j], 1e-7) << j;
  for (int j = 1; j <= 10; ++j) EXPECT_NEAR(UEL.at(1).P[j], uel.P[j], 1e-7) << j;
  for (int j = 1; j <= 16; ++j) EXPECT_NEAR(OEL.at(1).P[j], oel.P[j], 1e-7) << j;
  ASSERT_EQ(save("limiters_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("limiters_again.dyn")), written);
}

// Corrections of the detailed lines and the governor types they accept.
TEST_F(DynFile, DetailedMachineCorrectionsAndShafts) {
  const std::string text =
      "SM05\n"
      "  101 0 0 0 101 0 0 0 0 0 1 xx xx\n"
      "  0.00005 0.3 0.25 1.7 0.55 0.25 0 0 0.00005 0.05 0 -1 0.5 3.5 -1.0 0.07 0.1 0.4 /\n"
      "SM03\n"
      "  101 0 0 0 101 0 0 0 0 0 2 xx xx\n"
      "  1.8 0.3 1.7 0.55 0 0 0.15 0 6 0.5 3.5 0 0 0 /\n"
      "SM03\n"
      "  101 0 0 -1 101 0 0 0 0 0 3 xx xx\n"
      "  1.8 0.3 1.7 0.55 0 0 0.15 0 6 0.5 3.5 0 0 0 /\n"
      "SM04\n"
      "  102 0 0 -1 102 0 0 0 0 0 1 xx xx /\n"
      "  1.8 0.3 0.25 1.7 0.55 0.25 0 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0 0 /\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  EXPECT_EQ(open("corrections.dyn", text), status::MODEL_INIT_FAILED);
  ASSERT_EQ(MACH_COUNT(), 4);
  const MAQ_REC& m = MAQ[1];
  EXPECT_TRUE(any_line_contains("Error(SM05): Xd   invalid at Bus   101   . Changed to default"));
  EXPECT_DOUBLE_EQ(m.Xd, 0.0001 + 0.05);  // raised
  EXPECT_DOUBLE_EQ(m.Xl, 0.00005 + 0.05);  // only negative values are forced
  EXPECT_DOUBLE_EQ(m.Tld, 0.001);          // 0 becomes 0.001
  EXPECT_DOUBLE_EQ(m.Tlld, 0.001);         // so does a negative one, with an error
  EXPECT_DOUBLE_EQ(m.D, -1.0);             // SM05 takes any damping
  EXPECT_DOUBLE_EQ(MAQ[2].D, 0.001);       // SM03 raises it to 0.001
  EXPECT_EQ(MAQ[3].GovType, -1);           // SM03: the low-pressure shaft of slot 2
  EXPECT_TRUE(any_line_contains("Error(SM04): Synchr. Machine at bus   102    does not accept negative HP/LP"));
  EXPECT_EQ(MAQ[4].GovType, -1);  // registered all the same
}

// Governor lines follow their machines through a written file: the values
// come back to 7 decimals (a short line with its defaults), and writing
// again gives the same text.
TEST_F(DynFile, GovernorLinesReadWriteAndReadBack) {
  const std::string text =
      "SM01\n"
      "  101 9 1 xx /\n"
      "  0.25 0 0 0 3 0 /\n"
      "  0.0412345678 0.25 1.123456789 -0.05 1.5 4.75 /\n"
      "SM01\n"
      "  102 0 1 xx /\n"
      "  0.3 0 0 0 4 0 /\n"
      "SM01\n"
      "  103 9 1 xx /\n"
      "  0.3 0 0 0 4 0 /\n"
      "  0.06 0.4\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  ASSERT_EQ(open("gov09.dyn", text), 0);
  ASSERT_EQ(MACH_COUNT(), 3);
  EXPECT_EQ(REGV(1).Type, 9);
  EXPECT_EQ(REGV(2).Type, 0);
  EXPECT_EQ(REGV(3).Type, 9);
  EXPECT_DOUBLE_EQ(REGV(3).P[2], 0.4);
  EXPECT_DOUBLE_EQ(REGV(3).P[6], 6.0);  // default
  const REGV_REC first = REGV(1), third = REGV(3);
  ASSERT_EQ(save("gov09_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("gov09_written.dyn"));
  // F15.7 wherever it keeps the value; the two values it would cut, whole.
  EXPECT_NE(written.find("   0.0412345678       0.2500000     1.123456789      -0.0500000       1.5000000       4.7500000 /"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("      0.0600000       0.4000000       1.0000000       0.0000000       2.0000000       6.0000000 /"),
            std::string::npos)
      << written;
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("gov09_written.dyn", written), 0);
  ASSERT_EQ(MACH_COUNT(), 3);
  EXPECT_EQ(REGV(2).Type, 0);
  for (int j = 1; j <= 6; ++j) {
    EXPECT_EQ(REGV(1).P[j], first.P[j]) << j;
    EXPECT_EQ(REGV(3).P[j], third.P[j]) << j;
  }
  ASSERT_EQ(save("gov09_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("gov09_again.dyn")), written);
}

// A machine whose governor type does not exist is kept without a governor;
// the governor's lines are passed over and the next record reads. A type of
// the family reads with its machine.
TEST_F(DynFile, AMachineWithAGovernorTypeThatDoesNotExistIsKeptWithoutIt) {
  const std::string text =
      "SM01\n"
      "  101 17 1 xx /\n"
      "  0.25 0 0 0 3 0 /\n"
      "  1.0 2.0 3.0 /\n"
      "SM01\n"
      "  101 3 2 xx /\n"
      "  0.25 0 0 0 3 0 /\n"
      "  1.1 0.5 2.0 0.3 2 0.05 0.3 -0.15 0.15 0.01 1 0.05 0 1 0 0 /\n"
      "BINF\n"
      "  102 xx 0 0\n"
      "  0.1 0\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  EXPECT_EQ(open("gov.dyn", text), status::DATA_ERROR);
  EXPECT_TRUE(any_line_contains("Error(Reg Vel.): Specified model:  17, at bus    101   , does not exist."));
  EXPECT_FALSE(any_line_contains("Unknown model keyword"));
  ASSERT_EQ(MACH_COUNT(), 2);
  EXPECT_EQ(MAQ[1].GovType, 17);
  EXPECT_EQ(REGV(1).Type, 0);
  EXPECT_EQ(REGV(2).Type, 3);
  EXPECT_DOUBLE_EQ(REGV(2).P[1], 1.1);
  EXPECT_EQ(BINF_COUNT(), 1);
}

TEST_F(DynFile, ADamagedLineFailsTheReadAndKeepsThePreviousModels) {
  ASSERT_EQ(open("good.dyn", std::string(kModels) + kCriteria), 0);
  ui::MSGWIN_CLEAR();
  const std::string damaged =
      "IM01\n"
      "  103  1  xx  50\n"
      "  0.01 abc 0.2\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  EXPECT_EQ(open("damaged.dyn", damaged), status::READ_ERROR);
  EXPECT_TRUE(any_line_contains("Error(IndMotor): Incorrect parameters for    103"));
  // The model's own message says what failed; the reader adds none.
  EXPECT_FALSE(any_line_contains("Error(Dyn)"));
  // The models of the good file are all still there, chains included.
  EXPECT_EQ(BINF_COUNT(), 1);
  EXPECT_EQ(IMOTOR_COUNT(), 1);
  EXPECT_EQ(IMOTOR[1].bus, (EXTNUM{102, 0}));
  EXPECT_EQ(DIN_COUNT(), 2);
  int entry = 0;
  EXPECT_TRUE(DIN_FIND_ON_BUS(EXTNUM{102, 0}, DYN_CAT_IMOT, 2, entry));
  EXPECT_EQ(entry, 2);
  EXPECT_EQ(TDS_CRITERIA.low_v_limit, 0.75);
}

// "nan", "inf" and "-inf" read as numbers but no model can run on them: a
// record holding one in a parameter is refused as a record that does not
// read, with its keyword line, and the models loaded before stay. The same
// record with a finite value in that place reads, and the value is stored.
TEST_F(DynFile, ANonFiniteModelParameterIsRefusedWithItsLine) {
  // One record of each kind; "@" is the parameter under test.
  const struct {
    const char* kind;
    std::string record;
    const char* said;
    double (*stored)();  // where the finite value lands, converted as the model stores it
    double finite;       // the finite value written in place of "@"
    double expected;
  } cases[] = {
      {"machine line with its transducer", "SM02\n  102 0 0 0 102 @ 0.02 0.03 0 0 1 xx xx /\n"
                                          "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /\n",
       "Error(SM02    ): Incorrect parameters for    102", [] { return MAQ[1].LineRc; }, 0.0125, 0.0125},
      {"exciter", "SM02\n  101 1 0 0 101 0 0 0 0 0 1 xx xx /\n"
                  "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /\n  @ 0.05 -4.2 6.1 /\n",
       "Incorrect parameters for    101", [] { return REGT.at(1).P[1]; }, 123.5, 123.5},
      {"governor", "SM01\n  101 9 1 xx /\n  0.25 0 0 0 3 0 /\n  0.04 @ 1.1 -0.05 1.5 4.75 /\n",
       "Incorrect parameters for    101", [] { return REGV(1).P[2]; }, 0.375, 0.375},
      {"relay", "STV24\n 24 101 @ 0.25 0 0 138000 120 600 5\n", "Incorrect parameters for", [] {
         return PROT_COUNT() == 1 ? PROTC[1].R[5] : -1.0;  // the pickup, second item after the bus
       },
       2.125, 2.125},
      // Motor reactance 2.5 on 12.5 MVA: 2.5 * 100 / 12.5 on the system base.
      {"layout-read motor", "IM01\n  102  2  xx  35.5\n  0.0131313 @ 0.2345678 1.1712345 1.4567891 2.25 12.5\n",
       "Error(IndMotor): Incorrect parameters for    102", [] { return IMOTOR_COUNT() == 1 ? IMOTOR[1].X : -1.0; }, 2.5,
       20.0},
      {"hand-parsed compensator", "SVC02\n  102 xx 50\n 1.05 0.95 1.5 1 0.5 @\n", "Incorrect parameters for    102",
       [] { return SVC_COUNT() == 1 ? CE[1].BTop : -1.0; }, 0.625, 0.625},
  };
  // The compensator switches the shunt device of its bus.
  SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
  SHUNT_TEMP.SHTBUS = EXTNUM{102, 0};
  int added = 0;
  SHUNT_ADD_FROM_TEMP(added);
  ASSERT_EQ(added, 0);
  // An infinite bus on lines 1 to 3: the record under test starts on line 4.
  const std::string before = "BINF\n   103   xx 60.0 0.0\n  0.0123456789 50.0\n";
  const std::string after = " -999 /\n -999 /\n" + std::string(kCriteria);
  auto with = [](std::string record, const std::string& value) {
    record.replace(record.find('@'), 1, value);
    return record;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const char* bad : {"nan", "inf", "-inf", "NaN", "Infinity", "1e999"}) {
      SCOPED_TRACE(bad);
      DYN_REGISTRY_CLEAR();
      ASSERT_EQ(open("finite_before.dyn", std::string(kModels) + kCriteria), 0);
      ui::MSGWIN_CLEAR();
      EXPECT_EQ(open("non_finite.dyn", before + with(c.record, bad) + after), status::READ_ERROR);
      EXPECT_TRUE(any_line_contains(c.said)) << ::testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
      EXPECT_FALSE(any_line_contains("Error(Dyn)")) << ::testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
      // The models of the file read before are still the loaded ones.
      EXPECT_EQ(DIN_COUNT(), 2);
      EXPECT_EQ(IMOTOR_COUNT(), 1);
      EXPECT_EQ(BINF[1].bus, (EXTNUM{101, 0}));
      EXPECT_EQ(MACH_COUNT(), 0);
    }
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    std::ostringstream finite;
    finite.precision(17);
    finite << c.finite;
    EXPECT_EQ(open("finite.dyn", before + with(c.record, finite.str()) + after), 0)
        << ::testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
    EXPECT_DOUBLE_EQ(c.stored(), c.expected);
  }
}

// The criteria line's reals: a NaN or infinite limit, time or damping would
// make its criterion never (or always) trip. Each is refused as a line that
// cannot be parsed, and the models and criteria read before stay.
TEST_F(DynFile, ANonFiniteCriterionIsRefusedAndTheCriteriaKept) {
  const std::string good = kCriteria;
  // Items of the line by position: 1 low-voltage limit, 6 high-voltage
  // time, 19 damping, 22 angle after the fault.
  auto with = [&good](int item, const std::string& value) {
    std::istringstream in(good.substr(0, good.find('\n')));
    std::vector<std::string> items;
    for (std::string w; in >> w;) items.push_back(w);
    items.at(static_cast<std::size_t>(item)) = value;
    std::string line;
    for (const std::string& w : items) line += " " + w;
    return line + good.substr(good.find('\n'));
  };
  for (const int item : {1, 6, 19, 22}) {
    for (const char* bad : {"nan", "inf", "-inf", "NaN", "Infinity", "1e999"}) {
      SCOPED_TRACE(testing::Message() << "item " << item << " " << bad);
      DYN_REGISTRY_CLEAR();
      TDS_CRITERIA = TDS_CRITERIA_REC{};
      ASSERT_EQ(open("criteria_before.dyn", std::string(kModels) + kCriteria), 0);
      ui::MSGWIN_CLEAR();
      EXPECT_EQ(open("criteria_non_finite.dyn", std::string(kModels) + with(item, bad)), status::READ_ERROR);
      EXPECT_TRUE(any_line_contains("Error(Criteria): Wrong format"))
          << ::testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
      EXPECT_EQ(DIN_COUNT(), 2);
      EXPECT_EQ(TDS_CRITERIA.low_v_limit, 0.75);
      EXPECT_EQ(TDS_CRITERIA.high_v_time, 0.25);
      EXPECT_EQ(TDS_CRITERIA.damping, 0.3);
      EXPECT_EQ(TDS_CRITERIA.angle_after, 130.0);
    }
  }
  // The same items finite are read as written.
  ASSERT_EQ(open("criteria_finite.dyn", std::string(kModels) + with(1, "0.8125")), 0);
  EXPECT_EQ(TDS_CRITERIA.low_v_limit, 0.8125);
  ASSERT_EQ(open("criteria_finite.dyn", std::string(kModels) + with(19, "0.0625")), 0);
  EXPECT_EQ(TDS_CRITERIA.damping, 0.0625);
}

// Relays on buses, one of them over several lines, among the other models:
// counted in the summary, written after them, read back to the same
// records, written again to the same text; a failed read keeps them.
// The compensators and the wind generator on three lines and a switched
// shunt device: read, written and read back to the same records, and the
// second written file equal to the first.
TEST_F(DynFile, CompensatorsAndWindGeneratorReadWriteAndReadBack) {
  const EXTNUM b1{101, 0}, b2{102, 0}, b3{103, 0};
  ASSERT_TRUE(bustest::add_triangle_and_shunt(b1, b2, b3));
  const std::string text =
      std::string("SVC02\n"
                  "  102 xx 50\n"
                  " 1.05 0.95 1.5 1 0.5 0.125\n"
                  "CSC02\n"
                  "  101 102 1 101 103 1 102 103 0 xx xx\n"
                  " 0.5 1 0.05 0.02 0.05 0.12 0.11 0.02 0.5 0.005 1 0.1 0.123456789 10 20 0.5 1 0.1 10 0 1 0.3\n"
                  "CSC04\n"
                  "  102 103 1 101 103 1 101 102 1 xx xx\n"
                  " 0.05 0.1 0.2 0.1 0.3 0.15 1 2 0.25 1 5 0.5 0.05 0.1 2 3 0.5 0.05 0.02 5 4 0.01 0.005 0 0.04"
                  " 0.12 0.02 0.1 1 3 2 1 0 1 0 1\n"
                  "WGEN01\n"
                  "  103 10 xx\n"
                  " 33 30 /\n"
                  " -999 /\n -999 /\n") +
      kCriteria;
  ASSERT_EQ(open("devices.dyn", text), 0);
  ASSERT_EQ(SVC_COUNT(), 1);
  ASSERT_EQ(TCSC_COUNT(), 2);
  ASSERT_EQ(WGEN_COUNT(), 1);
  EXPECT_TRUE(any_line_contains("Wind Generators:   1"));
  {
    // The summary counts the families in their fixed order: one wind
    // generator, one compensator and two series compensators in this file.
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    const auto head = std::find(lines.begin(), lines.end(), "Dynamic Models Read");
    ASSERT_NE(head, lines.end());
    const auto rule = std::find_if(head, lines.end(), [](const std::string& l) { return l.rfind("____", 0) == 0; });
    const std::vector<std::string> summary(head + 1, rule);
    EXPECT_EQ(summary, (std::vector<std::string>{"Wind Generators:   1", "Static VAR Comp:   1", "TCSC           :   2"}));
  }
  EXPECT_EQ(CE[1].BTop, 0.125);
  EXPECT_EQ(CSC(1).type, 42);
  EXPECT_EQ(CSC(1).ckt3, "1 ");
  EXPECT_EQ(CSC(2).type, 44);
  EXPECT_EQ(WGEN[1].Kb, 56.6);  // a default
  const CE_REC svc = CE[1];
  const CSC_REC csc[2] = {CSC(1), CSC(2)};
  const WGEN_REC wgen = WGEN[1];

  ASSERT_EQ(save("devices_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("devices_written.dyn"));
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("devices_written.dyn", written), 0);
  ASSERT_EQ(SVC_COUNT(), 1);
  ASSERT_EQ(TCSC_COUNT(), 2);
  ASSERT_EQ(WGEN_COUNT(), 1);
  for (auto [x, y] : {std::pair{svc.Fq, CE[1].Fq}, {svc.Vmax, CE[1].Vmax}, {svc.Vmin, CE[1].Vmin},
                      {svc.PThi, CE[1].PThi}, {svc.PTlo, CE[1].PTlo}, {svc.BTcl, CE[1].BTcl},
                      {svc.BTop, CE[1].BTop}})
    EXPECT_EQ(x, y);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(CSC(i).type, csc[i - 1].type);
    for (int k = 1; k <= CSC_PARAMS; ++k) EXPECT_EQ(CSC(i).P[k], csc[i - 1].P[k]) << i << "," << k;
  }
  EXPECT_EQ(WGEN[1].ID, wgen.ID);
  for (auto [x, y] : {std::pair{wgen.Base, WGEN[1].Base}, {wgen.Pnom, WGEN[1].Pnom}, {wgen.Vw, WGEN[1].Vw},
                      {wgen.Kar, WGEN[1].Kar}})
    EXPECT_EQ(x, y);
  ASSERT_EQ(save("devices_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("devices_again.dyn")), written);
}

TEST_F(DynFile, RelaysReadWriteAndReadBack) {
  const std::string text = std::string(
                               "BINF\n"
                               "   101   'ONE' 60.0 0.0\n"
                               "  0.0123456789 50.0\n"
                               "PROT12\n"
                               " 3 102 0.8 0.5 0.02 0.1 0.05\n"
                               "PROT04\n"
                               " 102 4 UFLS 2 1 1\n"
                               " 0 20 -0.6 0.995 0.5 0.0625 59.5 0.25 59 0 58 0 57 0\n"
                               " 1 33.3333333 0 0.995 0.5 0.0625 59.0 1.5 58.5 0.5 58 0.2 57 0.1\n"
                               "PROT14\n"
                               " 14 103 59.5 59 0.25 0.7 0.0625 0.125 0.0625\n"
                               "STV24\n"
                               " 24 101 2.05 0.25 0 0 138000 120 600 5\n"
                               " -999 /\n -999 /\n") +
                           kCriteria;
  ASSERT_EQ(open("relays.dyn", text), 0);
  ASSERT_EQ(PROT_COUNT(), 4);
  EXPECT_TRUE(any_line_contains("Protections    :   4"));
  EXPECT_EQ(PROTC[1].type, 112);
  EXPECT_EQ(PROTC[2].type, 104);
  EXPECT_EQ(PROTC[2].name, FText<6>("UFLS"));
  EXPECT_EQ(PROTC[3].type, 114);
  EXPECT_EQ(PROTC[4].type, 164);
  EXPECT_EQ(PEXT2PINT[24], 4);
  std::vector<PROT_REC> first;
  for (int k = 1; k <= 4; ++k) first.push_back(PROTC[k]);

  ASSERT_EQ(save("relays_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("relays_written.dyn"));
  // Relays come after the other models and before the end of the section.
  EXPECT_LT(written.find("BINF"), written.find(" PROT12"));
  EXPECT_LT(written.find(" STV24"), written.find(" -999 /"));
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("relays_written.dyn", written), 0);
  ASSERT_EQ(PROT_COUNT(), 4);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const PROT_REC& now = PROTC[k];
    const PROT_REC& was = first[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(now.type, was.type);
    EXPECT_EQ(now.number, was.number);
    EXPECT_EQ(now.bus1, was.bus1);
    EXPECT_EQ(now.bus2, was.bus2);
    EXPECT_EQ(now.name, was.name);
    for (int j = 0; j < PROT_REALS; ++j) EXPECT_DOUBLE_EQ(now.R[j], was.R[j]) << j;
    for (int j = 0; j < PROT_INTS; ++j) EXPECT_EQ(now.I[j], was.I[j]) << j;
  }
  ASSERT_EQ(save("relays_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("relays_again.dyn")), written);

  // A file that fails leaves the relays of the one before.
  const std::string damaged = "PROT12\n 5 102 0.8 abc 0.02 0.1 0.05\n -999 /\n -999 /\n" + std::string(kCriteria);
  EXPECT_EQ(open("relays_damaged.dyn", damaged), status::READ_ERROR);
  EXPECT_TRUE(any_line_contains("Error(PROT12  ): Incorrect parameters for      5"));
  ASSERT_EQ(PROT_COUNT(), 4);
  EXPECT_EQ(PEXT2PINT[24], 4);
  EXPECT_EQ(PEXT2PINT[5], 0);
  EXPECT_EQ(PROTC[4].type, 164);
}

// The longest keywords have nine characters: the distance and out-of-step
// relays of the SEL311C read from a file, and read back from the file
// written of them.
TEST_F(DynFile, NineCharacterRelayKeywordsReadWriteAndReadBack) {
  BRANCH[bustest::add_branch(EXTNUM{101, 0}, EXTNUM{102, 0})].CKT = "1 ";
  bustest::link_all();
  const std::string relays =
      "SEL311C21\n 41 101 102 1 25 90 0.02 0.05 100000 100 1000 1\n"
      "SEL311C68\n 48 101 102 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1\n"
      "SEL311C78\n 49 102 101 1 90 60 60 100 100 30 30 80 80 0.05 0.5 1 0.02 0.05 100000 100 1000 1\n";
  ASSERT_EQ(open("sel311c.dyn", relays + " -999 /\n -999 /\n" + kCriteria), 0);
  EXPECT_FALSE(any_line_contains("Unknown model keyword"));
  ASSERT_EQ(PROT_COUNT(), 3);
  EXPECT_EQ(PROTC[1].type, 156);
  EXPECT_EQ(PROTC[2].type, 160);
  EXPECT_EQ(PROTC[3].type, 160);
  ASSERT_EQ(save("sel311c_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("sel311c_written.dyn"));
  EXPECT_NE(written.find("SEL311C21"), std::string::npos);
  DYN_REGISTRY_CLEAR();
  ui::MSGWIN_CLEAR();
  ASSERT_EQ(open("sel311c_written.dyn", written), 0);
  EXPECT_FALSE(any_line_contains("Unknown model keyword"));
  ASSERT_EQ(PROT_COUNT(), 3);
  EXPECT_EQ(PROTC[1].type, 156);
  EXPECT_EQ(PROTC[2].number, 48);
  EXPECT_EQ(PROTC[3].number, 49);
}

// Crossing-time relays whose window holds no time (Tmin >= Tmax) never
// trip, but files carry them: every one is stored, as entered, without a
// message, and written back the same.
TEST_F(DynFile, RelaysWithAnEmptyTimeWindowAreKeptAndWrittenBack) {
  BRANCH[bustest::add_branch(EXTNUM{101, 0}, EXTNUM{102, 0})].CKT = "1 ";
  bustest::link_all();
  const std::string relays =
      "PROT10\n 34 101 102 1 0 0.5 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05\n"
      "PROT10\n 36 101 102 1 0 0.8 0.2 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05\n"
      "PROT10\n 37 101 102 1 0 0.05 0.5 0.6 90 1 0 -0.6 90 -1 0 0.3 90 0.8 0 -0.3 90 -0.8 0 0.02 0.05\n"
      "PROT06\n 35 OOS6 101 102 1 0 0 0 0 0 0 0 0 0 1 1 0 0.3 0.3 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 "
      "0.3 90 -0.8 0\n"
      "PROT06\n 38 OOS8 101 102 1 0 0 0 0 0 0 0 0 0 1 1 0 0.9 0.1 0.05 0.1 -0.6 90 1 0 0.6 90 -1 0 -0.3 90 0.8 0 "
      "0.3 90 -0.8 0\n";
  ASSERT_EQ(open("empty_window.dyn", relays + " -999 /\n -999 /\n" + kCriteria), 0);
  ASSERT_EQ(PROT_COUNT(), 5);
  // Read without a message: such a relay simply never trips.
  EXPECT_FALSE(any_line_contains("not less than"));
  std::vector<PROT_REC> first;
  for (int k = 1; k <= 5; ++k) first.push_back(PROTC[k]);
  // Tmin and Tmax (T1 and T2) as entered.
  EXPECT_EQ(PROTC[2].R[1], 0.8);
  EXPECT_EQ(PROTC[2].R[2], 0.2);
  EXPECT_EQ(PROTC[5].R[1], 0.9);
  EXPECT_EQ(PROTC[5].R[2], 0.1);

  ASSERT_EQ(save("empty_window_written.dyn"), 0);
  const std::string written = filestest::slurp(temp_path("empty_window_written.dyn"));
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(open("empty_window_written.dyn", written), 0);
  ASSERT_EQ(PROT_COUNT(), 5);
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const PROT_REC& now = PROTC[k];
    const PROT_REC& was = first[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(now.type, was.type);
    EXPECT_EQ(now.number, was.number);
    EXPECT_EQ(now.name, was.name);
    for (int j = 0; j < PROT_REALS; ++j) EXPECT_DOUBLE_EQ(now.R[j], was.R[j]) << j;
    for (int j = 0; j < PROT_INTS; ++j) EXPECT_EQ(now.I[j], was.I[j]) << j;
  }
  ASSERT_EQ(save("empty_window_again.dyn"), 0);
  EXPECT_EQ(filestest::slurp(temp_path("empty_window_again.dyn")), written);
}

TEST_F(DynFile, LoadSectionReadsWritesAndReadsBackAndSurvivesAFailedRead) {
  const std::string loads =
      "  101  B  1 30 40 20 10\n"
      "  0 S 2 0.123456789 0.3 0.5 0.1 0.2 0.7 1.5 -0.8 0 1.3 2 0 1.5 2.5\n"
      "  1 a 1 100 100 0 0\n"
      " -999 /\n";
  const std::string models(kModels, std::string(kModels).size() - 8);  // without the load section's end
  ASSERT_EQ(open("loads.dyn", models + loads + kCriteria), 0);
  ASSERT_EQ(LOADIN_COUNT, 3);
  EXPECT_EQ(LOADIN[2].type, 'S');
  EXPECT_EQ(LOADIN[3].type, 'A');
  const std::vector<LOADM_REC> read(&LOADIN[1], &LOADIN[1] + 3);
  ASSERT_EQ(save("loads_written.dyn"), 0);
  DYN_REGISTRY_CLEAR();
  ASSERT_EQ(LOADIN_COUNT, 0);
  ASSERT_EQ(open("loads_written.dyn", filestest::slurp(temp_path("loads_written.dyn"))), 0);
  ASSERT_EQ(LOADIN_COUNT, 3);
  for (int k = 1; k <= 3; ++k) {
    const LOADM_REC& r = LOADIN[k];
    const LOADM_REC& w = read[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(r.bus, w.bus) << k;
    EXPECT_EQ(r.type, w.type) << k;
    EXPECT_EQ(r.model, w.model) << k;
    EXPECT_EQ(r.Kp, w.Kp) << k;
    EXPECT_EQ(r.Kq, w.Kq) << k;
    EXPECT_EQ(r.Ep, w.Ep) << k;
    EXPECT_EQ(r.Eq, w.Eq) << k;
    EXPECT_EQ(r.Kfp, w.Kfp) << k;
    EXPECT_EQ(r.Kfq, w.Kfq) << k;
  }
  // A file that fails leaves these load records in place.
  EXPECT_EQ(open("broken.dyn", models + "  101 B 1 10 10 0 0\n"), status::READ_ERROR);
  ASSERT_EQ(LOADIN_COUNT, 3);
  EXPECT_EQ(LOADIN[2].Kp, read[1].Kp);
}

// A load line with a non-finite share or exponent is passed over as an
// unreadable load line is, and the lines after it are read.
TEST_F(DynFile, ALoadLineWithANonFiniteValueIsPassedOver) {
  const std::string models(kModels, std::string(kModels).size() - 8);  // without the load section's end
  for (const char* line : {"  101  B  1 nan 40 20 10\n", "  101  B  1 30 40 20 -inf\n",
                           "  0 S 2 0.1 0.3 0.5 0.1 0.2 0.7 1.5 -0.8 0 1.3 inf 0 1.5 2.5\n"}) {
    SCOPED_TRACE(line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    ASSERT_EQ(open("load_nan.dyn", models + line + "  102  B  1 30 40 20 10\n -999 /\n" + kCriteria), 0);
    EXPECT_TRUE(any_line_contains("Error(LoadM): Unable to read data. Check Format"));
    ASSERT_EQ(LOADIN_COUNT, 1);
    EXPECT_EQ(LOADIN[1].bus, (EXTNUM{102, 0}));
    EXPECT_DOUBLE_EQ(LOADIN[1].Kp[0], 0.3);  // 30 % as a fraction
    for (double k : LOADIN[1].Kp) EXPECT_TRUE(std::isfinite(k));
  }
}

TEST_F(DynFile, CorrectionsAndUnknownRecordsDoNotEndTheModelSection) {
  // A type not in this build, while one is left.
  const DynModelType* refused = refusedtest::any_type();
  const std::string refused_record =
      refused != nullptr ? std::string(refused->keyword) + "\n  101 1 xx 1.0 2.0\n" : std::string();
  const std::string text =
      "IM01\n"
      "  101  1  xx  50\n"
      "  0.01 -3.0 0.2 1.0 1.0 2.0 10.0\n"
      "FOO12\n"
      "  1 2 3\n"
      "  4 5 6\n" + refused_record +
      "BINF\n"
      "  102 xx 0 0\n"
      "  0.1 0\n"
      " -999 /\n -999 /\n" + std::string(kCriteria);
  // The worst correction is the file's status; the data are kept.
  EXPECT_EQ(open("mixed.dyn", text), status::PARAM_DEFAULTED);
  EXPECT_TRUE(any_line_contains("Unknown model keyword FOO12 at line 4"));
  // Every type is built: none is refused by name.
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(IMOTOR_COUNT(), 1);
  EXPECT_EQ(IMOTOR[1].X, 0.0);  // corrected, and reading went on
  ASSERT_EQ(BINF_COUNT(), 1);
  EXPECT_EQ(BINF[1].X, 0.1);
  EXPECT_TRUE(FILE_KIND_LOADED("DYN"));
}

TEST_F(DynFile, SectionAndCriteriaFailures) {
  struct Case {
    const char* text;
    int status;
    const char* message;
  } cases[] = {
      {"BINF\n  101 xx 0 0\n", status::READ_ERROR, "End of File. Data for"},
      {"BINF\n  101 xx 0 0\n  0.1 0\n", status::READ_ERROR, "Error(Dyn): Model data incorrect. Check format."},
      {" -999 /\n -999 /\n T 0.8\n -999 /\n", 1, "Error(General): No dynamic model was found."},
      {"BINF\n  101 xx 0 0\n  0.1 0\n -999 /\n -999 /\n", status::READ_ERROR,
       "Error(Criteria): Unable to read data"},
      {"BINF\n  101 xx 0 0\n  0.1 0\n -999 /\n -999 /\n T 0.8 xyz\n", status::READ_ERROR,
       "Error(Criteria): Wrong format"},
  };
  for (const Case& k : cases) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(open("bad.dyn", k.text), k.status) << k.text;
    EXPECT_TRUE(any_line_contains(k.message)) << k.text;
    EXPECT_EQ(DIN_COUNT(), 0) << k.text;
  }
}

TEST_F(DynFile, AShortCriteriaLineKeepsTheLaterValues) {
  TDS_CRITERIA.max_v_limit = 1.25;
  TDS_CRITERIA.angle_during = 66.0;
  const std::string text = std::string("BINF\n  101 xx 0 0\n  0.1 0\n -999 /\n -999 /\n") +
                           " T 0.7 0.1 13.8 T 1.1 0.3 138.0 T 0.5\n -999 /\n";
  ASSERT_EQ(open("short.dyn", text), 0);
  EXPECT_EQ(TDS_CRITERIA.min_v_limit, 0.5);
  EXPECT_EQ(TDS_CRITERIA.max_v_limit, 1.25);
  EXPECT_EQ(TDS_CRITERIA.angle_during, 66.0);
  for (int k : {4, 5, 6, 7, 8}) EXPECT_EQ(TDS_CRITERIA.on[k], L_FALSE) << k;
  EXPECT_EQ(TDS_CRITERIA.on[3], L_TRUE);
}

// The opener's last line says how the read ended; only a file whose models
// now stand is the remembered dynamic data file.
TEST_F(DynFile, TheOpenerSaysHowTheReadEndedAndRemembersOnlyAFileItKept) {
  const char* kOk = "Dynamic data is ok.";
  const char* kParams = "Dynamic models parameters errors, check above messages!";
  const char* kUnread = "Error(File): Reading dynamic file.";
  const std::string unknown_governor =
      "SM01\n  101 17 1 xx /\n  0.25 0 0 0 3 0 /\n  1.0 2.0 3.0 /\n"
      "BINF\n  102 xx 0 0\n  0.1 0\n -999 /\n -999 /\n" + std::string(kCriteria);
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* line;  // the closing line, or nullptr for none of the three
    bool remembered;
  };
  const Case cases[] = {
      {"clean.dyn", std::string(kModels) + kCriteria, 0, kOk, true},
      {"governor.dyn", unknown_governor, status::DATA_ERROR, kParams, true},
      {"unreadable.dyn", "BINF\n  101 xx 0 0\n  0.1 abc\n -999 /\n -999 /\n" + std::string(kCriteria),
       status::READ_ERROR, kUnread, false},
      {"nomodel.dyn", " -999 /\n -999 /\n T 0.8\n -999 /\n", 1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open("before.dyn", std::string(kModels) + kCriteria), 0);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(open(c.name, c.text), c.status);
    for (const char* line : {kOk, kParams, kUnread}) {
      bool shown = false;
      for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) shown = shown || l == line;
      EXPECT_EQ(shown, c.line != nullptr && std::string(c.line) == line) << line;
    }
    EXPECT_EQ(FILE_KIND_NAME("DYN").trimmed(), temp_path(c.remembered ? c.name : "before.dyn").string());
    EXPECT_TRUE(FILE_KIND_LOADED("DYN"));
  }
}

// "Data input not completed!" closes a read that ended severe; a file that
// stopped on an input error has been named by its reader's own lines. In a
// working file set every member that fails says it, and a severe member's
// status then also ends the set's own read with it.
TEST_F(DynFile, OnlyASevereEndSaysTheInputWasNotCompleted) {
  const char* kNotCompleted = "Error(file): Data input not completed!";
  const std::string unknown_governor =
      "SM01\n  101 17 1 xx /\n  0.25 0 0 0 3 0 /\n  1.0 2.0 3.0 /\n"
      "BINF\n  102 xx 0 0\n  0.1 0\n -999 /\n -999 /\n" + std::string(kCriteria);
  // One induction motor more than its table holds.
  std::string motors;
  for (int k = 0; k <= IMOTOR_CAPACITY; ++k)
    motors += "IM01\n  102  2  xx  35.5\n  0.0131313 3.8765432 0.2345678 1.1712345 1.4567891 2.25 12.5\n";
  struct Case {
    const char* name;
    std::string text;
    int status;
    int said_alone;  // opened by itself
    int said_in_set; // opened as the one member of a working file set
  };
  const Case cases[] = {
      {"clean.dyn", std::string(kModels) + kCriteria, 0, 0, 0},
      {"nomodel.dyn", " -999 /\n -999 /\n T 0.8\n -999 /\n", 1, 0, 1},
      {"governor.dyn", unknown_governor, status::DATA_ERROR, 0, 1},
      {"unreadable.dyn", "BINF\n  101 xx 0 0\n  0.1 abc\n -999 /\n -999 /\n" + std::string(kCriteria),
       status::READ_ERROR, 0, 1},
      {"motors.dyn", motors + " -999 /\n -999 /\n" + kCriteria, status::CAPACITY, 1, 2},
  };
  auto said = [&] {
    int n = 0;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) n += l.find(kNotCompleted) != std::string::npos ? 1 : 0;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(open(c.name, c.text), c.status);
    EXPECT_EQ(said(), c.said_alone);

    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    const auto set = temp_path("one_member.wfs");
    spill(set, temp_path(c.name).string() + "\n");
    bool network_read = false;
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(set.string(), network_read, true), c.status);
    EXPECT_EQ(said(), c.said_in_set);
  }
}

}  // namespace
}  // namespace kelvora
