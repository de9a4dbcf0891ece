// The state matrix of a classical machine against an infinite bus, built by
// the eigen set-up from the models' own Jacobian rows through the engine,
// against the closed-form linearisation of the swing equation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "pass_run.h"
#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/modal/state_matrix.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// Infinite bus (source reactance XB) at bus 101, the machine at bus 102 with
// a capacitor BS, a line of reactance XL between them; the power flow worked
// by hand. The network alone must be invertible: the capacitor grounds it.
class ModalSmib : public ::testing::Test {
 protected:
  static constexpr double XL = 0.3, XB = 0.1, P = 0.8, V2 = 1.02, BS = 0.4;

  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_FALSE;
    DYN_REGISTRY_CLEAR();
    theta = std::asin(P * XL / V2);
    v1 = 1.0;
    v2 = std::polar(V2, theta);
    const cplx i12 = (v1 - v2) / cplx(0.0, XL);
    s1 = v1 * std::conj(i12);
    // The machine feeds the line and takes what the capacitor gives.
    s2 = v2 * std::conj(-i12) - cplx(0.0, BS * V2 * V2);
    GEN[1].PG = s1.real();
    GEN[1].QG = s1.imag();
    GEN[2].PG = s2.real();
    GEN[2].QG = s2.imag();
    unit = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[unit].GROUP = 1;
    GENUNIT[unit].PGEN = s2.real();
    GENUNIT[unit].QGEN = s2.imag();
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
  }

  // The models from their data lines and the simulation arrays as a caller
  // of the set-up leaves them: allocated, network built, power-flow voltages.
  void build(const std::string& machine_line2, double extra_shunt = 0.0, double bs = BS) {
    passtest::read_record(BINF_TYPE, "  101 xx 100 100\n  0.1 100\n");
    ASSERT_EQ(DYN_STATUS, 0);
    passtest::read_record(SM01_TYPE, "  102 0 1 'GEN' /\n" + machine_line2 + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    ASSERT_EQ(status, 0);
    int next = 1;
    TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / XL);
    TDS_NET_ADD_SHUNT(2, extra_shunt, -1.0 / XL + bs);
    TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / XL, next);
    TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / XL, next);
    TDS_ALLOC_ALL(6, 2, 6, DIN_COUNT() + 1, status);
    ASSERT_EQ(status, 0);
    TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
    // Both step buffers hold the power-flow voltages, whichever is current.
    for (int pass = 0; pass < 2; ++pass) {
      TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
      TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
      TDS_SWAP_STEP_BUFFERS();
    }
  }

  double theta = 0.0;
  cplx v1, v2, s1, s2;
  int unit = 0;
};

TEST_F(ModalSmib, SwingModeIsTheClosedFormLinearisation) {
  struct Case {
    double h, d;
  };
  for (const Case c : {Case{3.5, 2.0}, Case{5.0, 0.0}, Case{2.0, 10.0}}) {
    SCOPED_TRACE(testing::Message() << "H " << c.h << " D " << c.d);
    SetUp();
    char line[80];
    std::snprintf(line, sizeof line, "  0.25 0.0 0 0.05 %.3f %.3f /", c.h, c.d);
    build(line);
    EigenStateResult r;
    int status = -1;
    const auto lines = testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(false, status, &r); });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(r.ns, 2);
    EXPECT_EQ(r.solver_error, 0);
    // 2H s^2 + (D + Pm) s + w0 K = 0 with K = E' Eb cos(d) / X12: E' and Eb
    // the machine's and the source's internal voltages, X12 the transfer
    // reactance of the T of X'd + Xt, the capacitor, and XL + XB. The
    // machine's damping has a floor of 0.001.
    const double xm = 0.3, xb = XL + XB, w0 = 376.9911184308;
    const double x12 = xm + xb - xm * xb * BS;
    const cplx e = v2 + cplx(0.0, xm) * std::conj(s2 / v2);
    const cplx eb = v1 + cplx(0.0, XB) * std::conj(s1 / v1);
    const double pm = s2.real();
    const double k = std::abs(e) * std::abs(eb) * std::cos(std::arg(e) - std::arg(eb)) / x12;
    const double d = std::max(c.d, 0.001);
    const double sigma = (d + pm) / (4.0 * c.h);
    const double wd = std::sqrt(w0 * k / (2.0 * c.h) - sigma * sigma);
    ASSERT_GT(r.wi[0], 0.0);
    EXPECT_NEAR(r.wr[0], -sigma, 1e-7 * wd);
    EXPECT_NEAR(r.wi[0], wd, 1e-7 * wd);
    EXPECT_EQ(r.wr[1], r.wr[0]);
    EXPECT_EQ(r.wi[1], -r.wi[0]);
    // The state matrix itself: speed row and angle row of the swing equation.
    const MAQ_REC& m = MAQ[1];
    ASSERT_EQ(r.states, (std::vector<int>{m.FirstState, m.AnglePos}));
    EXPECT_NEAR(r.a[0], -(d + pm) / (2.0 * c.h), 1e-9);
    EXPECT_NEAR(r.a[2], -k / (2.0 * c.h), 1e-9);
    EXPECT_NEAR(r.a[1], w0, 1e-9);
    EXPECT_NEAR(r.a[3], 0.0, 1e-12);
    // The table: two rows, frequency wd / 6.2832 and the damping ratio.
    ASSERT_GE(lines.size(), 11u);
    double re = 0, im = 0, f = 0, z = 0;
    ASSERT_EQ(std::sscanf(lines[6].c_str(), "%lf %lf %lf %lf", &re, &im, &f, &z), 4) << lines[6];
    EXPECT_NEAR(f, wd / 6.2832, 1e-4);
    EXPECT_NEAR(z, sigma / std::hypot(sigma, wd), 1e-5);
    EXPECT_EQ(lines[9], "  Eigenvalue Error Code : 0");
    TearDown();
  }
}

TEST_F(ModalSmib, InfiniteBusTakesItsIslandFromTheSearch) {
  // An island number left from an earlier case must not survive the set-up:
  // the infinite bus reads its island from this case's search, as the
  // machines do.
  build("  0.25 0.0 0 0.05 3.5 2.0 /");
  ASSERT_EQ(BINF_COUNT(), 1);
  BINF[1].island = 7;
  EigenStateResult r;
  int status = -1;
  testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(false, status, &r); });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(BINF[1].island, 1);
}

TEST_F(ModalSmib, NetworkWithoutAPathToGroundIsRefused) {
  // Without the capacitor the line between the two sources leaves the
  // network matrix singular on its own.
  s2 += cplx(0.0, BS * V2 * V2);
  GEN[2].QG = s2.imag();
  GENUNIT[unit].QGEN = s2.imag();
  build("  0.25 0.0 0 0.05 3.5 2.0 /", 0.0, 0.0);
  EigenStateResult r;
  int status = -1;
  const auto lines = testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(false, status, &r); });
  EXPECT_EQ(status, EIG_STATUS_SINGULAR_NETWORK);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Error(Eigen) Singular network matrix at bus", 0), 0u) << lines.back();
  for (const auto& l : lines) EXPECT_EQ(l.find("SYSTEM EIGENVALUE"), std::string::npos);
}

TEST_F(ModalSmib, GrossInitialMismatchWritesItsLineAndNoTable) {
  // A shunt of 1 pu at the machine's bus that the power flow did not see.
  build("  0.25 0.0 0 0.05 3.5 2.0 /", 1.0);
  EigenStateResult r;
  int status = -1;
  const auto lines = testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(false, status, &r); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.ns, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error(Eigen) Initialization mismatches");
  for (const auto& l : lines) EXPECT_EQ(l.find("SYSTEM EIGENVALUE"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
