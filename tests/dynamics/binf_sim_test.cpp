// The infinite bus in the simulation core through the model passes: zero
// residuals at the power-flow point, Jacobian rows and network couplings
// against finite differences, and a run that stays where it started.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../network/bus_fixture.h"
#include "one_bus_source.h"
#include "pass_run.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/passes.h"
#include "network/case_base.h"
#include "network/generator/gen.h"

namespace kelvora {
namespace {

class InfiniteBusSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(onebus::infinite_source());
    int status = -1;
    TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
    TDS_SET_ASSEMBLY_MODE(-1);
    TDS_JAC_CLEAR_ALL();
    TDS_SWAP_STEP_BUFFERS();
    TDS_SET_BUS_VOLTAGE_POLAR(1, v, angle);
    DYN_INIT_PASS(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(TDS_VAR_COUNT(), 2);
    // The bus load is the shunt that draws exactly what the source gives.
    const double vr = v * std::cos(angle), vi = v * std::sin(angle);
    const double ir = TDS_YN()[1], ii = TDS_YN()[2];
    const double v2 = vr * vr + vi * vi;
    TDS_NET_SET_SHUNT(1, (ir * vr + ii * vi) / v2, (ii * vr - ir * vi) / v2);
    // Listing pass, then the network analysis.
    TDS_JAC_RESET();
    TDS_MODEL_MARK_ENTRIES(1);
    int zero = 0;
    DYN_DISPATCH_DIN(DYN_MODE_JACOBIAN, 1, zero);
    TDS_MODEL_MARK_ENTRIES(2);
    TDS_SET_ASSEMBLY_MODE(0);
    TDS_NET_ANALYSE(status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
  }
  static void residuals() { passtest::residuals(); }
  const double v = 1.02, angle = 0.1;
};

TEST_F(InfiniteBusSim, StartsAtRestDeliveringItsShares) {
  residuals();
  EXPECT_NEAR(TDS.F[1], 0.0, 1e-14);
  EXPECT_NEAR(TDS.F[2], 0.0, 1e-14);
  EXPECT_NEAR(TDS.HR[1], 0.0, 1e-14);
  EXPECT_NEAR(TDS.HI[1], 0.0, 1e-14);
  // The power it injects is its share of the bus generation.
  const double vr = v * std::cos(angle), vi = v * std::sin(angle);
  const double ir = TDS_YN()[1], ii = TDS_YN()[2];
  EXPECT_NEAR(vr * ir + vi * ii, 0.75 * 1.2, 1e-14);
  EXPECT_NEAR(vi * ir - vr * ii, 0.4, 1e-14);
  EXPECT_NEAR(BINF_PLOT_VALUE(1, 1), 0.75 * 1.2, 1e-14);
  EXPECT_NEAR(BINF_PLOT_VALUE(1, 2), 0.4, 1e-14);
  EXPECT_EQ(BINF_PLOT_VALUE(1, 3), ir);
  EXPECT_EQ(BINF_PLOT_VALUE(1, 7), ii);  // every variable past the fourth reads Ii
  // |E - V| = X |I| with X on the system base.
  EXPECT_NEAR(std::hypot(BINF[1].Er - vr, BINF[1].Ei - vi), 0.1 * std::hypot(ir, ii), 1e-14);
}

TEST_F(InfiniteBusSim, JacobianAndCouplingsMatchFiniteDifferences) {
  passtest::expect_jacobian_matches_differences(1e-6);
}

TEST_F(InfiniteBusSim, OwnerOfAVariableIsItsRegistryEntry) {
  EXTNUM b1, b2;
  FText<2> id;
  int entry = 0, instance = 0, local = 0, part = 0, pos = 0;
  DIN_VARIABLE_OWNER(2, b1, b2, id, entry, instance, local, part, pos);
  EXPECT_EQ(entry, 1);
  EXPECT_EQ(instance, 1);
  EXPECT_EQ(local, 2);
  EXPECT_EQ(b1, (EXTNUM{101, 0}));
  EXPECT_EQ(id, "0 ");
  entry = 77;
  DIN_VARIABLE_OWNER(5, b1, b2, id, entry, instance, local, part, pos);
  EXPECT_EQ(entry, 77);  // not found: the entry is left
  EXPECT_EQ(b1, (EXTNUM{0, 0}));
}

TEST_F(InfiniteBusSim, InitialCheckReportsResidualsAndMismatches) {
  MSG_SUPPRESS_FLAG = L_FALSE;
  ui::MSGWIN_CLEAR();
  TDS_TERM_CODE = 0;
  int status = -1;
  DYN_CHECK_INITIAL(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(bustest::messages().empty());
  EXPECT_EQ(TDS_TERM_CODE, 0);
  // A source voltage a little off its equilibrium: warned; far off: an error.
  const double ei = BINF[1].Ei;
  BINF[1].Ei = ei + 0.0002;
  DYN_CHECK_INITIAL(status);
  ASSERT_FALSE(bustest::messages().empty());
  EXPECT_EQ(bustest::messages()[0],
            "Warning(Initialization): large derivative(  0.000) in IBUS at bus:   101    ID = 0  pos:  1");
  ui::MSGWIN_CLEAR();
  BINF[1].Ei = ei + 0.06;
  DYN_CHECK_INITIAL(status);
  EXPECT_EQ(bustest::messages()[0],
            "Error(Initialization): large derivative(  0.060) in IBUS at bus:   101    ID = 0  pos:  1");
  BINF[1].Ei = ei;
  // Bus mismatches: 0.4 pu warns, 0.6 pu also ends the run.
  for (double m : {0.4, 0.6}) {
    ui::MSGWIN_CLEAR();
    TDS_TERM_CODE = 0;
    const double g = TDS_NET.GMD[1];
    TDS_NET_ADD_SHUNT(1, m / v, 0.0);
    DYN_CHECK_INITIAL(status);
    TDS_NET.GMD[1] = g;
    ASSERT_EQ(bustest::messages().size(), 1u) << m;
    EXPECT_NE(bustest::messages()[0].find("Warning(Initialization): Mismatch("), std::string::npos);
    EXPECT_EQ(TDS_TERM_CODE, m > 0.5 ? -5 : 0) << m;
  }
}

// A run without events, in the run loop's order, stays where it started.
TEST_F(InfiniteBusSim, ARunWithoutEventsStaysWhereItStarted) {
  const passtest::Run r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_GT(r.steps, 0);
  EXPECT_LT(r.drift, 1e-8);
}

}  // namespace
}  // namespace kelvora
