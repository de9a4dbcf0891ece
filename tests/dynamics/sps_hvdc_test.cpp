// Scheme blocks measuring a dynamic DC link: on the two-terminal case with a
// 200 MW pole between buses 2 and 3, the block named rectifier first reads
// the link at rest at the power-flow point of its pole, follows the
// blocking of the pole, and a block naming the inverter first reads nothing.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../steady/dclink_fixture.h"
#include "core/run_flags.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/sps/sps.h"
#include "files/sps/sps_file.h"
#include "pass_run.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

class SpsHvdc : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reading a scheme leaves the fields its keywords do not set as an
    // earlier file left them (a block naming no link keeps its output):
    // this test starts from empty block records.
    for (int k = 1; k <= SPS_CMD_CAPACITY; ++k) CMD(k) = CMD_REC{};
    dctest::PoleData d;
    d.rec = 2;
    d.inv = 3;
    d.mode = 1;
    d.pd_mw = 200.0;
    pole_ = dctest::two_terminal_case(d, true);
    tol_ = PRM_MISMATCH_TOL;
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(
        HVDC01_TYPE, "  2  3  1 1 1 0.5968 10 500 xx xx\n 50 1.5 5 90 0.002\n"
                     " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10\n 50 1.5 95 15 0.002 0 0.1\n"
                     " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10\n"));
    ASSERT_NO_FATAL_FAILURE(passtest::add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES(), [] { DYN_GEN_TO_SHUNT(); }));
  }
  void TearDown() override {
    SPS_RESET();
    SPS_READ_FINISH();
    passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    DCPOLE_FREE(st);
    PRM_MISMATCH_TOL = tol_;
  }
  static int read_text(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / ("kelvora_sps_hvdc_" + std::to_string(::getpid()) + ".sps");
    std::ofstream(path) << text;
    EXPECT_EQ(rt::UNIT_OPEN(79, path, rt::OpenMode::READ), 0);
    int status = -1;
    SPS_DATA_READ(79, status);
    rt::UNIT_CLOSE(79);
    std::filesystem::remove(path);
    return status;
  }
  int pole_ = 0;
  double tol_ = 0.0;
};

TEST_F(SpsHvdc, LinkQuantitiesAndBlocking) {
  ui::MSGWIN_CLEAR();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ASSERT_EQ(read_text("SPS DC\n"
                      "  PR = HVDC(2, 3, 1, PRET)\n"
                      "  QR = HVDC(2, 3, 1, QRET)\n"
                      "  ID = HVDC(2, 3, 1, ID)\n"
                      "  BL = HVDC(2, 3, 1, BLOCK)\n"
                      "  RV = HVDC(3, 2, 1, PRET)\n"
                      "END\n"),
            0);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  // Naming the inverter first finds no pole in that orientation.
  bool warned = false;
  for (const std::string& m : ui::MSGWIN_LINES_SNAPSHOT()) warned |= m.rfind("Warning(SPS): No hvdc model at      3", 0) == 0;
  EXPECT_TRUE(warned);
  ASSERT_GT(pole_, 0);
  const int h = HVDC_FIND_BY_ID(pole_);
  ASSERT_GT(h, 0);
  TDS_INTEG.h = 0.0;
  SPS_INIT_ALL();
  // At rest the link draws at the rectifier what the power flow of its pole
  // gave: the 200 MW held at the inverter plus the line losses.
  EXPECT_NEAR(CMD(1).ANAOUT, P1[pole_].PREC, 1e-6);
  EXPECT_GT(CMD(1).ANAOUT, 2.0);
  EXPECT_NEAR(CMD(2).ANAOUT, P1[pole_].QREC, 1e-6);
  EXPECT_EQ(CMD(3).ANAOUT, HVDC_GET_ID(h));
  EXPECT_GT(CMD(3).ANAOUT, 0.0);
  EXPECT_EQ(CMD(4).LOGOUT, 0.0);
  EXPECT_EQ(CMD(4).ANAOUT, 0.0);
  EXPECT_EQ(CMD(5).ANAOUT, 0.0);
  HVDC_BLOCK(h);
  TDS_INTEG.h = 0.01;
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(4).LOGOUT, 1.0);
  EXPECT_EQ(CMD(4).ANAOUT, 0.0);
  EXPECT_EQ(CMD(5).ANAOUT, 0.0);
}

}  // namespace
}  // namespace kelvora
