// A two-terminal DC link inside the Newton power flow: a four-bus AC system
// with the link in parallel to a weak AC tie, solved in every control mode,
// with a converter tap held at its limit (so the converter powers depend on
// the AC voltages and their sensitivities enter the Jacobian), and with
// capacitor-commutated converters.

#include <gtest/gtest.h>

#include <cmath>

#include "dclink_fixture.h"

namespace kelvora {
namespace {

void release_store() {
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

struct Case {
  const char* name;
  int mode;
  double tapmin_ratio, tapmax_ratio;  // converter tap ratio range
  double xc;                          // series capacitors, ohm per bridge
  bool tap_at_limit;                  // the rectifier tap ends at a limit
};

TEST(DclinkNewton, TwoTerminalCaseSolvesInEveryMode) {
  const Case cases[] = {
      {"power at the inverter", 1, 0.8, 1.2, 0.0, false},
      {"current at the inverter", 2, 0.8, 1.2, 0.0, false},
      {"power at the rectifier", 3, 0.8, 1.2, 0.0, false},
      {"current at the rectifier", 4, 0.8, 1.2, 0.0, false},
      {"power at the inverter, taps held", 1, 0.95, 1.05, 0.0, true},
      {"current at the rectifier, taps held", 4, 0.95, 1.05, 0.0, true},
      {"capacitor-commutated, power at the inverter", 1, 0.8, 1.2, 10.0, false},
      {"capacitor-commutated, current at the rectifier", 4, 0.8, 1.2, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dctest::PoleData d;
    d.rec = 2;
    d.inv = 3;
    d.mode = c.mode;
    d.pd_mw = 200.0;
    d.id_a = 400.0;   // 2 pu
    d.tapmin_ratio = c.tapmin_ratio;
    d.tapmax_ratio = c.tapmax_ratio;
    d.xrccc = d.xiccc = c.xc;
    const int k = dctest::two_terminal_case(d);
    PRM_MISMATCH_TOL = 1e-8;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    // With the DC terms in the Jacobian the iteration stays quadratic.
    EXPECT_LE(PF_RESULT_ITERATIONS, 7);

    const DCPOLE_REC& p = P1[k];
    EXPECT_NEAR(p.PREC + p.PINV, p.RLINE * p.IDC * p.IDC, 1e-8);
    if (c.mode == 1) {
      EXPECT_NEAR(p.VDI * p.IDC, 2.0, 1e-8);
    }
    if (c.mode == 3) {
      EXPECT_NEAR(p.VDR * p.IDC, 2.0, 1e-8);
    }
    if (c.mode == 2 || c.mode == 4) {
      EXPECT_NEAR(p.IDC, 2.0, 1e-8);
    }
    if (c.tap_at_limit) {
      EXPECT_TRUE(p.TAPR == P1[k].TAPMINR || p.TAPR == P1[k].TAPRMAXR);
      double sum = 0.0;
      for (double v : DSDV[k].d) sum += std::fabs(v);
      EXPECT_GT(sum, 0.01);
    }

    // The converter powers in the buses' terms belong to the solved voltages:
    // a fresh DC solution there gives the same powers, and every bus balances.
    const double prec = p.PREC, qrec = p.QREC, pinv = p.PINV, qinv = p.QINV;
    HVDC_DC_NETWORK_SOLVE(0);
    EXPECT_NEAR(P1[k].PREC, prec, 1e-7);
    EXPECT_NEAR(P1[k].QREC, qrec, 1e-7);
    EXPECT_NEAR(P1[k].PINV, pinv, 1e-7);
    EXPECT_NEAR(P1[k].QINV, qinv, 1e-7);
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    for (int b = 2; b <= 3; ++b) {
      EXPECT_NEAR(PF_BUS_P_MISMATCH(b), 0.0, 1e-6) << "bus " << b;
      EXPECT_NEAR(PF_BUS_Q_MISMATCH(b), 0.0, 1e-6) << "bus " << b;
    }
    EXPECT_DOUBLE_EQ(BUS[2].PSCHED, P1[k].PREC);
    EXPECT_DOUBLE_EQ(BUS[3].PSCHED, P1[k].PINV);
    release_store();
  }
}

}  // namespace
}  // namespace kelvora
