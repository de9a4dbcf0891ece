// The IEEE 14-bus case (data/, IEEE common data format) solved from a flat
// start must reproduce the solution printed in the file: voltages within
// 0.002 pu, angles within 0.02 degrees (the printed values are rounded and
// were solved to a loose tolerance), slack output about 232.4 MW. Both
// linear solvers must give it.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;

TEST(NewtonPublicCase, Ieee14ReaderColumns) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  ASSERT_EQ(c.buses.size(), 14u);
  ASSERT_EQ(c.branches.size(), 20u);
  EXPECT_DOUBLE_EQ(c.base, 100.0);
  EXPECT_EQ(c.buses[0].type, 3);
  EXPECT_DOUBLE_EQ(c.buses[0].pg, 232.4);
  EXPECT_DOUBLE_EQ(c.buses[1].qmax, 50.0);
  EXPECT_DOUBLE_EQ(c.buses[1].qmin, -40.0);
  EXPECT_DOUBLE_EQ(c.buses[8].b, 0.19);
  EXPECT_DOUBLE_EQ(c.buses[2].angle_deg, -12.72);
  EXPECT_DOUBLE_EQ(c.branches[7].ratio, 0.978);
  EXPECT_DOUBLE_EQ(c.branches[0].b, 0.0528);
}

TEST(NewtonPublicCase, Ieee14MatchesPrintedSolution) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  for (bool block_lu : {true, false}) {
    build_cdf(c, true);
    if (!block_lu) {
      int s = 0;
      PFJ_FREE(s, L_TRUE);
      PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_FALSE);
      ASSERT_EQ(s, 0);
    }
    // Solved well below the printed precision, so that the comparison
    // measures the equations and not the stopping point.
    PRM_MISMATCH_TOL = 1e-9;
    int status = 0;
    const auto orderings = PFJ_ORDERINGS_COMPUTED;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0) << (block_lu ? "block LU" : "general LU");
    // The block pattern does not change between iterations: one ordering serves them all.
    if (block_lu) {
      EXPECT_EQ(PFJ_ORDERINGS_COMPUTED, orderings + 1);
    }
    EXPECT_EQ(PF_RESULT_CODE, 0);
    EXPECT_LE(PF_RESULT_MISMATCH, PRM_MISMATCH_TOL);
    EXPECT_GE(PF_RESULT_ITERATIONS, 2);
    EXPECT_LE(PF_RESULT_ITERATIONS, 8);
    for (const CdfBus& b : c.buses) {
      const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
      EXPECT_NEAR(BUS[i].UM, b.v, 0.002) << "bus " << b.number;
      EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle_deg, 0.02) << "bus " << b.number;
      EXPECT_NEAR(BUS[i].U2, BUS[i].UM * BUS[i].UM, 1e-12);
    }
    const int slack = BUS_FIND_INDEX(EXTNUM{1, 0});
    EXPECT_NEAR(GEN[slack].PG * 100.0, 232.4, 0.3);
    EXPECT_NEAR(GEN[slack].QG * 100.0, -16.9, 0.5);
    // Generators inside their reactive range keep their voltage.
    for (int num : {2, 3, 6, 8}) {
      const int i = BUS_FIND_INDEX(EXTNUM{num, 0});
      EXPECT_DOUBLE_EQ(BUS[i].UM, BUS[i].VSPEC) << "bus " << num;
    }
    // Branch MW flows were stored in operating-point slot 1: line 1-2 carries
    // 156.9 MW at its from end in the published solution.
    EXPECT_NEAR(BRANCHST[1].MWFLOW[0], 156.9, 0.5);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// The loads come back as they were, whatever load model the run applied.
TEST(NewtonPublicCase, LoadsRestoredAfterTheRun) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  build_cdf(c, true);
  PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_P = 1;
  PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_Q = 2;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  const int i = BUS_FIND_INDEX(EXTNUM{3, 0});
  EXPECT_NEAR(LOAD[i].PC, 0.942, 1e-9);
  EXPECT_NEAR(LOAD[i].FZP, 0.0, 1e-12);
  EXPECT_NEAR(LOAD[i].FIQ, 0.0, 1e-12);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// Every moment of a solution falls in one phase: the phases of a timed
// solution never add up to more than the clock saw around it, and each
// step of the solution (the store's allocation and release too) is found in
// its own phase; an untimed solution records nothing.
TEST(NewtonPublicCase, PhasesOfATimedSolutionAccountForItsTime) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  build_cdf(c, true);
  PRM_MISMATCH_TOL = 1e-9;
  int status = 0;
  PF_PHASE_TIMES = PfPhaseTimes{};
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_PHASE_TIMES.driver + PF_PHASE_TIMES.flows + PF_PHASE_TIMES.assembly + PF_PHASE_TIMES.factor, 0.0);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
  build_cdf(c, true);
  PF_PHASE_TIMES = PfPhaseTimes{};
  PF_PHASE_TIMING = true;
  const double t0 = CLOCK_MONOTONIC_SECONDS();
  PFJ_FREE(s, L_TRUE);
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  const double elapsed = CLOCK_MONOTONIC_SECONDS() - t0;
  PF_PHASE_TIMING = false;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  const PfPhaseTimes& p = PF_PHASE_TIMES;
  const double phases[] = {p.flows,    p.mismatch, p.assembly, p.ordering, p.factor,  p.solve,  p.controls, p.control_setup,
                           p.analysis, p.store,    p.setup,    p.packing,  p.update,  p.finish, p.driver};
  double sum = 0.0;
  for (const double x : phases) {
    EXPECT_GE(x, 0.0);
    sum += x;
  }
  EXPECT_LE(sum, elapsed);
  for (const double x : {p.flows, p.mismatch, p.assembly, p.ordering, p.analysis, p.factor, p.solve, p.store, p.setup,
                         p.packing, p.update, p.finish, p.driver}) {
    EXPECT_GT(x, 0.0);
  }
  PFJ_FREE(s, L_TRUE);
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

// The IEEE 30-bus case from a flat start: whatever the controls decide, the
// solution must satisfy the network equations formed here independently
// (complex admittance matrix of the file's data): every bus but the swing
// meets its active schedule, every load bus its reactive schedule, every
// generator bus holds its voltage unless its reactive output sits at a limit.
TEST(NewtonPublicCase, Ieee30SolutionSatisfiesNetworkEquations) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee");
  ASSERT_EQ(c.buses.size(), 30u);
  for (bool block_lu : {true, false}) {
    build_cdf(c, true);
    if (!block_lu) {
      int s = 0;
      PFJ_FREE(s, L_TRUE);
      PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_FALSE);
    }
    PRM_MISMATCH_TOL = 1e-9;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0) << (block_lu ? "block" : "general");
    EXPECT_LE(PF_RESULT_ITERATIONS, 12);
    const int n = static_cast<int>(c.buses.size());
    std::vector<cplx> v(static_cast<std::size_t>(n) + 1), inj(static_cast<std::size_t>(n) + 1);
    std::vector<int> idx(static_cast<std::size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k - 1)];
      const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
      idx[k] = i;
      v[k] = std::polar(BUS[i].UM, BUS[i].UA);
      inj[k] = cplx(b.g, b.b) * v[k];
    }
    auto pos = [&](int number) {
      for (int k = 1; k <= n; ++k) if (c.buses[static_cast<std::size_t>(k - 1)].number == number) return k;
      return 0;
    };
    for (const CdfBranch& br : c.branches) {
      const int f = pos(br.from), t = pos(br.to);
      const double a = br.ratio == 0.0 ? 1.0 : br.ratio;
      const cplx ys = 1.0 / cplx(br.r, br.x), half(0.0, br.b / 2.0);
      const cplx shift = std::polar(1.0, br.shift * M_PI / 180.0);
      inj[f] += (ys + half) / (a * a) * v[f] - ys / (a * std::conj(shift)) * v[t];
      inj[t] += (ys + half) * v[t] - ys / (a * shift) * v[f];
    }
    for (int k = 1; k <= n; ++k) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k - 1)];
      const int i = idx[k];
      const cplx s = v[k] * std::conj(inj[k]) * c.base;
      if (b.type != 3) {
        EXPECT_NEAR(s.real(), b.pg - b.pl, 1e-5) << "bus " << b.number;
      }
      if (b.type == 0) {
        EXPECT_NEAR(s.imag(), b.qg - b.ql, 1e-5) << "bus " << b.number;
      }
      if (b.type == 2) {
        const double qg = s.imag() + b.ql;
        const bool at_limit = std::fabs(qg - b.qmax) < 1e-4 || std::fabs(qg - b.qmin) < 1e-4;
        EXPECT_TRUE(at_limit || std::fabs(BUS[i].UM - b.vspec) < 1e-9) << "bus " << b.number;
        EXPECT_LE(qg, b.qmax + 1e-4) << "bus " << b.number;
        EXPECT_GE(qg, b.qmin - 1e-4) << "bus " << b.number;
      }
    }
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

}  // namespace
}  // namespace kelvora
