// Infinite-bus operations outside the data file (default instances, voltage
// steps, removal, statuses) and the registry indices that infinite buses and
// motors keep when an entry before theirs goes, as when a machine is deleted.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"

namespace kelvora {
namespace {

class BinfOps : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    for (int b : {101, 102, 103}) bustest::add_bus(b, 0);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_FALSE;
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
  }
  void TearDown() override { DYN_REGISTRY_CLEAR(); }
  static void add_motor(int bus) {
    IMOTOR_TEMP = IMOTOR_REC{};
    IMOTOR_TEMP.bus = EXTNUM{bus, 0};
    IMOTOR_TEMP.id = 1;
    IMOTOR_REGISTER(5);
  }
  static void add_machine(int bus, int group) {
    const int i = BUS_FIND_INDEX(EXTNUM{bus, 0});
    const int u = bustest::give_unit(i, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = group;
    MAQ_TEMP = MAQ_REC{};
    MACH_POINT_AT_TEMP();
    MAQ_TEMP.Bus = EXTNUM{bus, 0};
    MAQ_TEMP.UnitGroup = group;
    MAQ_TEMP.SmType = 1;
    MAQ_TEMP.NStates = 4;
    int units = 0;
    LOGICAL on = L_TRUE;
    MACH_INIT_UNITS(i, units, on);
    SGEN_REGISTER();
  }
  // Each stored entry index names the instance's own registry entry.
  static void expect_indices_in_step() {
    for (int i = 1; i <= BINF_COUNT(); ++i) {
      const int d = BINF[i].din;
      ASSERT_GE(d, 1);
      ASSERT_LE(d, DIN_COUNT());
      EXPECT_EQ(DIN[d].category, DYN_CAT_IBUS) << i;
      EXPECT_EQ(DIN[d].instance, i);
      EXPECT_EQ(DIN[d].bus1, BINF[i].bus);
    }
    for (int i = 1; i <= IMOTOR_COUNT(); ++i) {
      const int d = IMOTOR[i].din;
      ASSERT_GE(d, 1);
      ASSERT_LE(d, DIN_COUNT());
      EXPECT_EQ(DIN[d].category, DYN_CAT_IMOT) << i;
      EXPECT_EQ(DIN[d].instance, i);
      EXPECT_EQ(DIN[d].bus1, IMOTOR[i].bus);
    }
  }
};

TEST_F(BinfOps, DeletingAMachineKeepsTheEntriesOfInfiniteBusesAndMotors) {
  add_machine(101, 1);
  BINF_ADD_DEFAULT(EXTNUM{102, 0});
  add_motor(103);
  add_machine(101, 2);
  BINF_ADD_DEFAULT(EXTNUM{103, 0});
  add_motor(102);
  ASSERT_EQ(MACH_COUNT(), 2);
  ASSERT_EQ(DIN_COUNT(), 6);
  ASSERT_NO_FATAL_FAILURE(expect_indices_in_step());
  MACH_DELETE(EXTNUM{101, 0}, 1);
  ASSERT_EQ(DIN_COUNT(), 5);
  ASSERT_NO_FATAL_FAILURE(expect_indices_in_step());
  // What the stored indices are used for reaches the right instance.
  BINF[2].Er = 1.0;
  BINF_VOLTAGE_STEP(2, 0.5, BINF[2].din);
  EXPECT_EQ(BINF[2].Er, 1.5);
  IMOTOR_SET_STATUS(2, L_TRUE);
  EXPECT_EQ(DIN[IMOTOR[2].din].out_of_service, L_TRUE);
  EXPECT_EQ(DIN[IMOTOR[1].din].out_of_service, L_FALSE);
  MACH_DELETE(EXTNUM{101, 2}, 1);  // no such bus: nothing moves
  ASSERT_EQ(DIN_COUNT(), 5);
  MACH_DELETE(EXTNUM{101, 0}, 2);
  ASSERT_EQ(DIN_COUNT(), 4);
  ASSERT_NO_FATAL_FAILURE(expect_indices_in_step());
}

TEST_F(BinfOps, DefaultInstancesStepAndGo) {
  BINF_ADD_DEFAULT(EXTNUM{101, 0});
  BINF_ADD_DEFAULT(EXTNUM{102, 0});
  add_motor(103);
  BINF_ADD_DEFAULT(EXTNUM{103, 0});
  ASSERT_EQ(BINF_COUNT(), 3);
  EXPECT_EQ(BINF[1].X, 0.00001);
  EXPECT_EQ(BINF[1].Fp, 1.0);
  EXPECT_EQ(BINF[1].Fq, 1.0);
  EXPECT_EQ(DIN[BINF[1].din].id, "1 ");
  // The default instance writes as it is: the whole generation, X on the system base.
  int arg = -1;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, BINF[1].din, arg);
  BINF_TEMP = BINF_REC{};
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, BINF[1].din, arg);
  EXPECT_EQ(BINF[1].X, 0.0001);  // the data line's minimum applies once it is read back
  EXPECT_EQ(BINF[1].Fp, 1.0);
  EXPECT_EQ(BINF[1].r, 1.0);

  // Steps: kind 1 scales the magnitude and keeps the angle; others add.
  BINF[2].Er = 0.9;
  BINF[2].Ei = 0.3;
  BINF_VOLTAGE_STEP(1, 10.0, BINF[2].din);
  const std::complex<double> e(BINF[2].Er, BINF[2].Ei);
  EXPECT_NEAR(std::abs(e), 1.1 * std::hypot(0.9, 0.3), 1e-15);
  EXPECT_NEAR(std::arg(e), std::atan2(0.3, 0.9), 1e-15);
  BINF_VOLTAGE_STEP(0, -0.05, BINF[2].din);
  EXPECT_NEAR(BINF[2].Er, 0.99 - 0.05, 1e-15);
  EXPECT_NEAR(BINF[2].Ei, 0.33 - 0.05, 1e-15);

  BINF_SET_ALL_STATUS(L_TRUE);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(DIN[BINF[i].din].out_of_service, L_TRUE);
  EXPECT_EQ(DIN[IMOTOR[1].din].out_of_service, L_FALSE);

  // Removal: the first, then by bus; the others keep their data and entries.
  const double er2 = BINF[2].Er;
  BINF_REMOVE(1);
  ASSERT_EQ(BINF_COUNT(), 2);
  EXPECT_EQ(BINF[1].bus, (EXTNUM{102, 0}));
  EXPECT_EQ(BINF[1].Er, er2);
  ASSERT_NO_FATAL_FAILURE(expect_indices_in_step());
  BINF_REMOVE_AT_BUS(EXTNUM{102, 0});
  BINF_REMOVE_AT_BUS(EXTNUM{101, 0});  // none there any more
  ASSERT_EQ(BINF_COUNT(), 1);
  EXPECT_EQ(BINF[1].bus, (EXTNUM{103, 0}));
  EXPECT_EQ(DIN_COUNT(), 2);
  ASSERT_NO_FATAL_FAILURE(expect_indices_in_step());
  EXPECT_TRUE(BINF_FIND_AT_BUS(EXTNUM{103, 0}));
  EXPECT_FALSE(BINF_FIND_AT_BUS(EXTNUM{102, 0}));
  std::string text;
  BINF_BUS_TEXT(1, text);
  EXPECT_NE(text.find("103"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
