// Evaluation and recording on the solved IEEE 14-bus case: branch flows
// against the loss computed here from the solved voltages and the file's
// branch data, angles in degrees, limit marks, variables and their statuses.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "files/case_network.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "udt_test_support.h"
#include "../fixtures/cdf_cards.h"
#include "../fixtures/newton_solve.h"

namespace kelvora::reportstest {
namespace {

using testcdf::FileBranch;

// The branch card of the public file, read here on its own.
FileBranch file_branch(int from, int to) {
  for (const FileBranch& br : testcdf::read_data_cards("ieee14cdf.iee").branches) {
    if (br.from == from && br.to == to) return br;
  }
  ADD_FAILURE() << "no branch " << from << "-" << to;
  return {};
}

class UdtIeee14 : public UserDefined {
 protected:
  void SetUp() override {
    UserDefined::SetUp();
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_DETAIL_FLAG.store(L_FALSE);
    RUN_STOP_FLAG.store(L_FALSE);
    RUN_HOLD_FLAG.store(L_FALSE);
    PF_START_ESTIMATE_ENTRY = nullptr;
    PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
    const int unit = rt::UNIT_FREE(20);
    ASSERT_EQ(rt::UNIT_OPEN(unit, std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", rt::OpenMode::READ), rt::IOSTAT_OK);
    int status = -1;
    IEEE_CDF_READ(unit, status);
    rt::UNIT_CLOSE(unit);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(testsolve::build_and_solve_newton(1e-9));
    ASSERT_EQ(PF_RESULT_CODE, 0);
    ui::MSGWIN_CLEAR();
  }

  static int bus(int n) { return BUS_FIND_INDEX(EXTNUM{n, 0}); }

  // Defines tables from cards and rebuilds the matrix, as the script does.
  static void define(const std::vector<std::string>& cards) {
    for (const auto& [card, result] : feed_table_cards(cards)) ASSERT_GE(result, 1) << card;
    int status = 0;
    UDT_MATRIX_RESET(status);
    ASSERT_EQ(status, 0);
  }

  static void variables(const std::vector<std::string>& cards) {
    int type = 0;
    for (const std::string& card : cards) {
      UDV_REC v;
      const int r = UDV_PARSE_VAR_CARD(card, v, true);
      if (r == 1) {
        type = v.TYPE;
        continue;
      }
      UDVCP_REC c;
      ASSERT_GE(UDV_PARSE_COMPONENT_CARD(type, card, c, true), 1) << card;
    }
  }

  // Index of the column titled `title` in table t.
  static int column(int t, const std::string& title) {
    for (int c = UDT[t].FIRST; c > 0; c = UDTCOL[c].NEXT)
      if (UDTCOL[c].TITLE.trimmed() == title) return c;
    ADD_FAILURE() << title;
    return 0;
  }

  static const UDT_CELL& cell(int row, int c) { return UDTMATRIX(row, c); }
};

TEST_F(UdtIeee14, BothEndFlowsOfALineAddUpToItsLoss) {
  define({"UDT FLOWS MIX", "PFLOW 1 2 1", "PFLOW 2 1 1", "QFLOW 1 2 1", "SFLOW 1 2 1", "IPU 1 2 1", "END"});
  int row = 0;
  FText<10> name;
  UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
  ASSERT_EQ(row, 1);
  const double p12 = cell(1, column(1, "P_1-2#1")).VALUE;
  const double p21 = cell(1, column(1, "P_2-1#1")).VALUE;
  const double q12 = cell(1, column(1, "Q_1-2#1")).VALUE;

  // Series loss of the pi model from the solved end voltages: charging is
  // lossless, so P12 + P21 = R |V1 - V2|^2 / (R^2 + X^2).
  const FileBranch br = file_branch(1, 2);
  const std::complex<double> v1 = std::polar(BUS[bus(1)].UM, BUS[bus(1)].UA);
  const std::complex<double> v2 = std::polar(BUS[bus(2)].UM, BUS[bus(2)].UA);
  const double loss = br.r * std::norm(v1 - v2) / (br.r * br.r + br.x * br.x) * SYSTEM_MVA_BASE;
  EXPECT_NEAR(p12 + p21, loss, 1e-6);
  // Published solution of the case: 156.88 MW leave bus 1, 152.59 MW arrive at bus 2.
  EXPECT_NEAR(p12, 156.88, 0.05);
  EXPECT_NEAR(p21, -152.59, 0.05);
  EXPECT_NEAR(p12 + p21, 4.30, 0.02);

  // S, and the current in pu from S over the bus voltage.
  const std::complex<double> ys = 1.0 / std::complex<double>(br.r, br.x);
  const std::complex<double> i12 = (v1 - v2) * ys + v1 * std::complex<double>(0.0, br.b / 2.0);
  const std::complex<double> s12 = v1 * std::conj(i12) * SYSTEM_MVA_BASE;
  EXPECT_NEAR(p12, s12.real(), 1e-6);
  EXPECT_NEAR(q12, s12.imag(), 1e-6);
  EXPECT_NEAR(cell(1, column(1, "S_1-2#1")).VALUE, std::abs(s12), 1e-6);
  EXPECT_NEAR(cell(1, column(1, "I_1-2#1")).VALUE, std::abs(i12), 1e-8);
  EXPECT_EQ(cell(1, column(1, "P_1-2#1")).STATE, UDT_CELL_RECORDED);
}

TEST_F(UdtIeee14, VariableOfBothEndsIsTheLineLoss) {
  variables({"UDV LOSS12 PFLOW", "1 2 1", "2 1 1", "END",
             "UDV GEN PG", "2", "999", "END",
             "UDV GENR PG", "999", "2", "END",
             "UDV EMPTY QG", "END",
             "UDV NOCKT PFLOW", "1 2 7", "END",
             "UDV MINUSLD PL", "3 -1", "END",
             "UDV NOSHUNT QSHT", "9", "END"});
  define({"UDT VARS UDV", "LOSS12", "GEN", "GENR", "EMPTY", "NOCKT", "MINUSLD", "NOSHUNT", "GONE", "END"});
  int row = 0;
  FText<10> name;
  UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
  const FileBranch br = file_branch(1, 2);
  const std::complex<double> v1 = std::polar(BUS[bus(1)].UM, BUS[bus(1)].UA);
  const std::complex<double> v2 = std::polar(BUS[bus(2)].UM, BUS[bus(2)].UA);
  const double loss = br.r * std::norm(v1 - v2) / (br.r * br.r + br.x * br.x) * SYSTEM_MVA_BASE;

  struct Expect {
    const char* title;
    double value;
    int state;
  };
  // Bus 2 generates 40 MW and bus 3 draws 94.2 MW in the file.
  const Expect cases[] = {
      {"LOSS12", loss, UDT_CELL_RECORDED},  {"GEN", 40.0, UDT_CELL_INCOMPLETE},
      {"GENR", 40.0, UDT_CELL_RECORDED},    {"EMPTY", 0.0, UDT_CELL_NOT_FOUND},
      {"NOCKT", 0.0, UDT_CELL_NOT_FOUND},   {"MINUSLD", -94.2, UDT_CELL_RECORDED},
      {"NOSHUNT", 0.0, UDT_CELL_RECORDED},  {"GONE", 0.0, UDT_CELL_NOT_FOUND},
  };
  for (const Expect& e : cases) {
    const UDT_CELL& c = cell(1, column(1, e.title));
    EXPECT_NEAR(c.VALUE, e.value, 1e-6) << e.title;
    EXPECT_EQ(c.STATE, e.state) << e.title;
  }
  EXPECT_EQ(UDV[UDV_FIND_BY_NAME(FText<10>("GEN"))].STATUS, UDV_EVAL_INCOMPLETE);
  // The incomplete variable is shown with its "?" mark.
  EXPECT_EQ(UDT_CELL_TEXT(1, column(1, "GEN")).trimmed(), "        40.0 ?");
}

TEST_F(UdtIeee14, CurrentAtAZeroVoltageBusCountsButAddsNothing) {
  variables({"UDV I PFLOW", "END", "UDV IZ IPU", "1 2 1", "END"});
  BUS[bus(1)].UM = 0.0;
  UDV_EVAL_STATIC();
  const UDV_REC& v = UDV[UDV_FIND_BY_NAME(FText<10>("IZ"))];
  EXPECT_EQ(v.STATUS, UDV_EVAL_ALL);
  EXPECT_DOUBLE_EQ(v.VALUE, 0.0);
  EXPECT_EQ(UDV[UDV_FIND_BY_NAME(FText<10>("I"))].STATUS, UDV_EVAL_NONE);
}

TEST_F(UdtIeee14, AnglesAreDegreesOnThePowerFlowState) {
  define({"UDT ANG VANG", "4", "5 -1", "END"});
  BUS[bus(4)].UA = 0.1;
  BUS[bus(5)].UA = 0.1;
  int row = 0;
  FText<10> name("ANGLES");
  UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
  EXPECT_NEAR(cell(1, column(1, "ANG_4")).VALUE, 5.7296, 5e-5);
  EXPECT_NEAR(cell(1, column(1, "ANG_5")).VALUE, -5.7296, 5e-5);
  EXPECT_EQ(UDT_CELL_TEXT(1, column(1, "ANG_4")).trimmed(), "         5.7");
}

TEST_F(UdtIeee14, LimitMarksFollowTheColumnLimits) {
  define({"UDT V VPU", "4 1 0.95 1.05", "5 1 0.95 1.05", "7 1 0.95 1.05", "9", "10 1 0.95", "11 1 0 1.05",
          "END"});
  struct Case {
    int bus;
    double v;
    int mark;
  };
  const Case cases[] = {
      {4, 1.06, 1}, {5, 0.94, -1}, {7, 1.00, 0},  // both limits
      {9, 1.50, 0},                               // no limits never mark
      {10, 1.00, 0}, {10, 0.90, -1},              // lower limit only
      {11, 1.00, 0}, {11, 1.10, 1},               // upper limit only
  };
  for (const Case& c : cases) {
    BUS[bus(c.bus)].UM = c.v;
    int row = 0;
    FText<10> name;
    UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
    EXPECT_EQ(cell(row, column(1, "V_" + std::to_string(c.bus))).MARK, c.mark) << c.bus << " at " << c.v;
  }
  EXPECT_EQ(UDT_CELL_TEXT(1, column(1, "V_4")).view(), "       1.060+           ");
  EXPECT_EQ(UDT_CELL_TEXT(2, column(1, "V_5")).view(), "       0.940-           ");
}

TEST_F(UdtIeee14, BusQuantitiesWithFactorsAndMissingBuses) {
  // A second PG column of bus 2 would repeat the title: the negative one
  // lives in a table of its own.
  define({"UDT MIXED MIX", "PG 2", "QL 3", "SL 3", "PL 3", "VPU 3", "QSHT 9", "VPU 77", "END", "UDT NEG PG", "2 -1",
          "END"});
  int row = 0;
  FText<10> name;
  UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
  // Load of bus 3 in the file: 94.2 MW, 19.0 Mvar; bus 2 generates 40 MW.
  EXPECT_NEAR(cell(1, column(1, "PG_2")).VALUE, 40.0, 1e-9);
  EXPECT_NEAR(cell(1, column(2, "PG_2")).VALUE, -40.0, 1e-9);
  EXPECT_NEAR(cell(1, column(1, "QL_3")).VALUE, 19.0, 1e-9);
  EXPECT_NEAR(cell(1, column(1, "SL_3")).VALUE, std::hypot(94.2, 19.0), 1e-9);
  EXPECT_NEAR(cell(1, column(1, "V_3")).VALUE, 1.010, 1e-9);  // its set voltage
  EXPECT_EQ(cell(1, column(1, "QSH_9")).STATE, UDT_CELL_RECORDED);
  EXPECT_EQ(cell(1, column(1, "V_77")).STATE, UDT_CELL_NOT_FOUND);
  EXPECT_EQ(UDT_CELL_TEXT(1, column(1, "V_77")).trimmed(), "Not found");

  // A bus taken out of service is not found in the next row, and the
  // column keeps its previous value.
  BUS[bus(3)].STATUS = L_FALSE;
  row = 0;
  UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(cell(2, column(1, "V_3")).STATE, UDT_CELL_NOT_FOUND);
  EXPECT_NEAR(cell(2, column(1, "V_3")).VALUE, 1.010, 1e-9);
}

TEST_F(UdtIeee14, ShuntMvarIsTheDeviceSusceptanceAtTheBusVoltage) {
  SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
  SHUNT_TEMP.SHTBUS = EXTNUM{9, 0};
  SHUNT_TEMP.CTRLBUS = EXTNUM{9, 0};
  int status = 0;
  SHUNT_ADD_FROM_TEMP(status);
  ASSERT_EQ(status, 0);
  const int k = SHUNT_INDEX_AT_BUS(EXTNUM{9, 0});
  ASSERT_GT(k, 0);
  SHUNT[k].BO = 0.25;
  SHUNT[k].STATUS = L_TRUE;
  BUS[bus(9)].UM = 1.04;
  define({"UDT SH QSHT", "9", "9 -2 0", "END"});  // the second repeats the title: dropped
  variables({"UDV SH QSHT", "9 2", "END"});
  int row = 0;
  FText<10> name;
  UDT_RECORD_CASE(UDT_KIND_BASE, row, true, name);
  EXPECT_NEAR(cell(1, column(1, "QSH_9")).VALUE, 0.25 * 1.04 * 1.04 * 100.0, 1e-9);
  EXPECT_EQ(UDTCOL_COUNT, 1);
  EXPECT_NEAR(UDV[1].VALUE, 2.0 * 0.25 * 1.04 * 1.04 * 100.0, 1e-9);
}

}  // namespace
}  // namespace kelvora::reportstest
