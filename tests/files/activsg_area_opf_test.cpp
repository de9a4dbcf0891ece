// The loss minimum of a 1,289-bus cut of the public synthetic grid with its
// published ranges (many units too narrow for a reactive control, which the
// optimum holds; taps held): at 1e-8 pu the iteration once stalled near the
// optimum, its balance closing to 1e-7 and opening again while the barrier
// sat at its floor, and ran out of iterations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "../steady/opf_fixture.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "services/dispatch/case_files.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

// The case opened with default parameters, its flows from the published
// voltages; the swing's index.
int open_area_case() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  RUN_STOP_FLAG.store(L_FALSE);
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ACTIVSg10k_areas34_qlim.r30", network, true), 0);
  EXPECT_TRUE(network);
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  int swing = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 3 && NET_BUS_JOINED_IN_SERVICE(i)) swing = i;
  }
  return swing;
}

// At 1e-6, 1e-7 and 1e-8 pu, from the centred start and from the published
// point: converged; every bus balanced to the tolerance by the case's own
// flows at the optimum; every voltage, and every unit's reactive output,
// within its limits; the first-order conditions met (the bound multipliers'
// complementarity and the gradient of the Lagrangian with them, checked
// apart from the method's own test); and the swing's generation the same at
// every tolerance to the tolerance's share of the 1,289 balances.
TEST(ActivsgAreaOpf, LossMinimumReachesTightTolerancesWithNarrowUnitsAndTapsHeld) {
  for (const LOGICAL centred : {L_TRUE, L_FALSE}) {
    double tightest = 0.0;
    for (const double tol : {1e-8, 1e-7, 1e-6}) {
      SCOPED_TRACE(testing::Message() << (IS_TRUE(centred) ? "centred" : "published point") << ", tolerance " << tol);
      const int swing = open_area_case();
      ASSERT_GT(swing, 0);
      int narrow = 0;
      for (int i = 1; i <= BUS_COUNT(); ++i) {
        // Units whose reactive range is 0.02 pu or less (most of them none):
        // no reactive control, their outputs held.
        if (GEN[i].LIST > 0 && std::fabs(GEN[i].QMAX - GEN[i].QMIN) <= 0.02) ++narrow;
      }
      ASSERT_GT(narrow, 20);
      opftest::set_objective(OPF_TYPE_SWINGDISP, {{BUS[swing].NUM.main, 1.0}});
      OPF_BLOCK_TAPS = L_TRUE;
      OPF_CENTER_VARIABLES = centred;
      PRM_MISMATCH_TOL = tol;
      int s = 0;
      MSG_SUPPRESS_FLAG.store(L_FALSE);
      const std::vector<std::string> lines = testing_core::slave_lines([&] { OPF_RUN(s); });
      MSG_SUPPRESS_FLAG.store(L_TRUE);
      ASSERT_EQ(s, 0) << lines.back();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "OPF Converged..."), lines.end());
      int checked = 0;
      ASSERT_NO_FATAL_FAILURE(opftest::expect_optimum_within_limits(swing, tol, checked));
      ASSERT_GT(checked, 1000);
      const double pg = GEN[swing].PG;
      EXPECT_GE(pg, GEN[swing].PMIN - tol);
      EXPECT_LE(pg, GEN[swing].PMAX + tol);
      if (tol == 1e-8) {
        tightest = pg;
      } else {
        EXPECT_NEAR(pg, tightest, BUS_COUNT() * tol);
      }
    }
  }
  OPF_BLOCK_TAPS = L_FALSE;
  OPF_CENTER_VARIABLES = L_TRUE;
  PRM_MISMATCH_TOL = 0.001;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
}

}  // namespace
}  // namespace kelvora
