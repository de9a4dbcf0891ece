// Kundur's two-area system (Power System Stability and Control, Example
// 12.6): four round-rotor subtransient machines with manual excitation, the
// loads as constant admittances. The textbook reports one inter-area mode
// near 0.55 Hz and a local mode in each area near 1.1 Hz.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "pass_run.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/modal/state_matrix.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/net_refresh.h"
#include "network/branch/branch.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "numerics/eigen_rg.h"
#include "platform/rt/rt.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"

namespace kelvora {
namespace {

int unit_group_of_bus(int number) {
  for (int u = 1; u <= GENUNIT_COUNT; ++u)
    if (GENUNIT[u].BUS.main == number) return GENUNIT[u].GROUP;
  return 0;
}

TEST(ModalKundur, InterAreaAndLocalModesAsTheTextbookReports) {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  PRM_SGEN_FREQ = false;
  MSG_SUPPRESS_FLAG = L_FALSE;
  bool network = false;
  const std::string iee = std::string(KELVORA_TEST_FIXTURES) + "/modal/kundur_two_area.iee";
  int opened = -1;
  const auto read_lines = testing_core::slave_lines([&] { opened = CASE_FILE_OPEN_NAMED(iee, network, true); });
  ASSERT_EQ(opened, 0) << ::testing::PrintToString(read_lines);
  ASSERT_TRUE(network);
  int status = -1;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  // The textbook's operating point: G3 (the swing) gives 719 MW; the
  // reactive outputs 185, 235, 176 and 202 Mvar.
  const double q_book[4] = {1.85, 2.35, 1.76, 2.02};
  for (int g = 1; g <= 4; ++g) EXPECT_NEAR(GEN[BUS_FIND_INDEX(EXTNUM{g, 0})].QG, q_book[g - 1], 0.02) << "G" << g;
  EXPECT_NEAR(GEN[BUS_FIND_INDEX(EXTNUM{3, 0})].PG, 7.19, 0.02);

  // Machines on 900 MVA: Xd 1.8, X'd 0.3, X''d 0.25, Xq 1.7, X'q 0.55,
  // X''q 0.25, Ra 0.0025, Xl 0.2, T'd0 8, T''d0 0.03, T'q0 0.4, T''q0 0.05,
  // H 6.5 in area 1 and 6.175 in area 2, no damping; the saturation
  // 0.015 exp(9.6 (psi - 0.9)) at 1.0 and 1.2 pu. No exciter: the field
  // voltage stays at its initial value.
  DYN_REGISTRY_CLEAR();
  const double s10 = 0.015 * std::exp(9.6 * 0.1), s12 = 0.015 * std::exp(9.6 * 0.3);
  for (int g = 1; g <= 4; ++g) {
    const double h = g <= 2 ? 6.5 : 6.175;
    char l1[120], l2[200];
    std::snprintf(l1, sizeof l1, "  %d 0 0 0 %d 0.0 0.0 0.0 0 0 %d 'G%d' 'G%d'", g, g, unit_group_of_bus(g), g, g);
    std::snprintf(l2, sizeof l2,
                  "  1.8 0.3 0.25 1.7 0.55 0.25 0.0025 900 0.2 0 8.0 0.03 0.4 %.3f 0 0.05 %.6f %.6f /", h, s10, s12);
    passtest::read_record(SM05_TYPE, std::string(l1) + "\n" + l2 + "\n");
    ASSERT_EQ(DYN_STATUS, 0) << "machine " << g;
  }
  ASSERT_EQ(MACH_COUNT(), 4);

  // The arrays as a run driver leaves them before its loop.
  const int nb = BUS_COUNT();
  TDS_ALLOC_ALL(DIN_COUNT_STATES(), nb, nb + 4, 4644, status);
  ASSERT_EQ(status, 0);
  TDS_NET_ALLOC(nb, BRANCH_COUNT, status);
  ASSERT_EQ(status, 0);
  // Without load-model records every bus load is a constant admittance.
  LOADM_ALLOC(status);
  ASSERT_EQ(status, 0);
  DYN_REFRESH_NETWORK();
  EigenStateResult r;
  const auto lines = testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(true, status, &r); });
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(r.ns, 4 * 6);

  // The electromechanical modes: oscillatory, between 0.3 and 2 Hz.
  std::vector<int> em;
  for (int i = 0; i < r.ns; ++i) {
    if (r.wi[i] > 0 && r.wi[i] / (2 * M_PI) > 0.3 && r.wi[i] / (2 * M_PI) < 2.0) em.push_back(i);
  }
  std::sort(em.begin(), em.end(), [&](int a, int b) { return r.wi[a] < r.wi[b]; });
  ASSERT_EQ(em.size(), 3u);
  // The textbook: inter-area 0.545 Hz with damping ratio 0.032, local modes
  // 1.085 Hz (0.072) and 1.117 Hz (0.071).
  struct Book {
    double hz, zeta;
  };
  const Book book[3] = {{0.545, 0.032}, {1.085, 0.072}, {1.117, 0.071}};
  for (int k = 0; k < 3; ++k) {
    const int i = em[k];
    EXPECT_NEAR(r.wi[i] / (2 * M_PI), book[k].hz, 0.02) << "mode " << k;
    EXPECT_NEAR(-r.wr[i] / std::hypot(r.wr[i], r.wi[i]), book[k].zeta, 0.02) << "mode " << k;
  }

  // Mode shapes in the machine speeds: the inter-area mode swings area 1
  // against area 2; each local mode swings the two machines of one area
  // against each other, the other area nearly still.
  const int ns = r.ns;
  std::vector<double> a = r.a, wr(ns), wi(ns), z(static_cast<std::size_t>(ns * ns)), scale(ns);
  std::vector<int> work(ns);
  int ierr = -1;
  EIG_RG_DRIVER(ns, ns, a.data(), wr.data(), wi.data(), 1, z.data(), work.data(), scale.data(), ierr);
  ASSERT_EQ(ierr, 0);
  auto speed_of = [&](int k, int g) {
    const int var = MAQ[g].AnglePos - 1;
    const int row = static_cast<int>(std::find(r.states.begin(), r.states.end(), var) - r.states.begin());
    return std::complex<double>(z[static_cast<std::size_t>(k * ns + row)], z[static_cast<std::size_t>((k + 1) * ns + row)]);
  };
  auto mode_near = [&](double im) {
    int best = 0;
    for (int i = 0; i < ns; ++i)
      if (wi[i] > 0 && std::fabs(wi[i] - im) < std::fabs(wi[best] - im)) best = i;
    return best;
  };
  auto opposed = [](std::complex<double> x, std::complex<double> y) { return std::real(x * std::conj(y)) < 0; };
  const int inter = mode_near(r.wi[em[0]]);
  EXPECT_FALSE(opposed(speed_of(inter, 1), speed_of(inter, 2)));
  EXPECT_FALSE(opposed(speed_of(inter, 3), speed_of(inter, 4)));
  EXPECT_TRUE(opposed(speed_of(inter, 1), speed_of(inter, 3)));
  for (int k = 1; k <= 2; ++k) {
    const int m = mode_near(r.wi[em[k]]);
    std::array<double, 5> mag{};
    for (int g = 1; g <= 4; ++g) mag[g] = std::abs(speed_of(m, g));
    // The area with the larger swing is the mode's own: its pair is opposed.
    const int own = mag[1] + mag[2] > mag[3] + mag[4] ? 1 : 3;
    EXPECT_TRUE(opposed(speed_of(m, own), speed_of(m, own + 1))) << "local mode " << k;
    EXPECT_LT(mag[4 - own] + mag[5 - own], 0.5 * (mag[own] + mag[own + 1])) << "local mode " << k;
  }

  int st = 0;
  TDS_FREE_ALL(st);
  TDS_NET_FREE(st);
  LOADM_FREE(st);
  DYN_REGISTRY_CLEAR();
}

}  // namespace
}  // namespace kelvora
