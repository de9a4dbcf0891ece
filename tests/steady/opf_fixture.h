#pragma once
// Optimal power flow tests: small cases in memory, the objective set up
// without a data file, and the Newton system of the interior point read back
// as one dense matrix (bus unknowns 4(b-1)+1..4b, then the controls).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pf_case_fixture.h"
#include "steady/opf.h"

namespace kelvora::opftest {

using namespace pftest;

// Objective of the given type over the buses (extended numbers) with their
// coefficients; options at their defaults.
inline void set_objective(int type, const std::vector<std::pair<int, double>>& entries) {
  OPF_DATA_RESET();
  OPF_OBJECTIVE_TYPE = type;
  OBFNC.allocate(static_cast<int>(entries.size()) + 1);
  int k = 0;
  for (const auto& [bus, coef] : entries) OBFNC[++k] = OBFNC_REC{EXTNUM{bus, 0}, coef};
  OPF_OBJECTIVE_COUNT = k;
}

// An optimum found to tol pu, checked apart from the method's own test: the
// first-order conditions met (the bound multipliers' complementarity and the
// gradient of the Lagrangian with them); every bus in service balanced to
// tol by the case's own flows; every voltage, and every unit's reactive
// output but the swing's, within its limits. checked counts the buses seen.
// Call under ASSERT_NO_FATAL_FAILURE: a bus out of balance ends the test.
inline void expect_optimum_within_limits(int swing, double tol, int& checked) {
  EXPECT_LT(OPF_COMPLEMENTARITY, 1e-6);
  EXPECT_LT(OPF_DUAL_MISMATCH, 1e-4);
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  checked = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!NET_BUS_JOINED_IN_SERVICE(i)) continue;
    ++checked;
    ASSERT_LE(std::fabs(PF_BUS_P_MISMATCH(i)), tol) << "bus " << BUS[i].NUM.main;
    ASSERT_LE(std::fabs(PF_BUS_Q_MISMATCH(i)), tol) << "bus " << BUS[i].NUM.main;
    EXPECT_GE(BUS[i].UM, BUS[i].VMIN) << "bus " << BUS[i].NUM.main;
    EXPECT_LE(BUS[i].UM, BUS[i].VMAX) << "bus " << BUS[i].NUM.main;
    if (!BUS_IS_PV_OR_SWING(i) || i == swing) continue;
    EXPECT_GE(GEN[i].QG, GEN[i].QMIN - tol) << "bus " << BUS[i].NUM.main;
    EXPECT_LE(GEN[i].QG, GEN[i].QMAX + tol) << "bus " << BUS[i].NUM.main;
  }
}

inline void voltage_limits(double lo, double hi) {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].VMIN = lo;
    BUS[i].VMAX = hi;
  }
}

inline void pg_limits(int i, double lo, double hi) {
  GEN[i].PMIN = lo;
  GEN[i].PMAX = hi;
}

// Four buses: a swing (1) and a generator (2) feeding a voltage-dependent
// load (3) and a load behind a tap changer 3-4 that holds bus 4; lines 1-2
// (two in parallel), 1-3, 2-3, 2-4. Returns the tap changer's branch.
inline int four_bus_case() {
  new_case(10, 12);
  add_bus(1, 3, 1.02);
  add_bus(2, 2, 1.01);
  add_bus(3, 0, 1.0);
  add_bus(4, 0, 1.0);
  add_branch(1, 2, 0.02, 0.10, 0.04);
  add_branch(1, 2, 0.03, 0.12, 0.02);
  add_branch(1, 3, 0.01, 0.08, 0.03);
  add_branch(2, 3, 0.02, 0.09, 0.02);
  const int t = add_branch(3, 4, 0.0, 0.12, 0.0, 1.02);
  add_branch(2, 4, 0.03, 0.15, 0.01);
  add_gen(1, 0.8, 0.2, -2.0, 2.0, 3.0);
  add_gen(2, 0.6, 0.1, -1.5, 1.5, 2.0);
  add_load(3, 0.9, 0.3, 0.3, 0.2, 0.1, 0.4);
  add_load(4, 0.5, 0.2);
  BRANCH_REC& r = BRANCH[t];
  r.KIND = BRANCH_KIND_TAP_CHANGER;
  r.ACTIVE = 1;
  r.BC = BUS[4].NUM;
  r.SIDE = 2;
  r.TAPMIN = 0.85;
  r.TAPMAX = 1.15;
  BUS[4].VCLO = 0.98;
  BUS[4].VCHI = 1.02;
  finish();
  voltage_limits(0.9, 1.1);
  pg_limits(1, 0.1, 3.0);
  pg_limits(2, 0.1, 2.0);
  return t;
}

// The stored Newton system as a dense matrix (row major) and its right-hand side.
struct DenseKkt {
  int n = 0;
  std::vector<double> a, r;
  double& at(int i, int j) { return a[static_cast<std::size_t>(i * n + j)]; }
};

inline DenseKkt dense_kkt(bool with_controls) {
  const int nb = BUS_COUNT();
  const int nc = with_controls ? OPF_CONTROL_COUNT : 0;
  DenseKkt k;
  k.n = 4 * nb + nc;
  k.a.assign(static_cast<std::size_t>(k.n * k.n), 0.0);
  k.r.assign(static_cast<std::size_t>(k.n), 0.0);
  for (int i = 1; i <= nb; ++i) {
    for (int pos = OPF.POINTHB[i]; pos < OPF.POINTHB[i + 1]; ++pos) {
      const int m = OPF.COLHB[pos];
      for (int p = 0; p < 4; ++p)
        for (int q = 0; q < 4; ++q) k.at(4 * (i - 1) + p, 4 * (m - 1) + q) += OPF_HB_BLOCK(pos)[4 * p + q];
    }
    k.r[static_cast<std::size_t>(4 * (i - 1))] = OPF.RU1[i];
    k.r[static_cast<std::size_t>(4 * (i - 1) + 1)] = OPF.RU2[i];
    k.r[static_cast<std::size_t>(4 * (i - 1) + 2)] = OPF.RU3[i];
    k.r[static_cast<std::size_t>(4 * (i - 1) + 3)] = OPF.RU4[i];
  }
  for (int c = 1; c <= nc; ++c) {
    const int u = 4 * nb + c - 1;
    k.at(u, u) = OPF.HH[c];
    k.r[static_cast<std::size_t>(u)] = OPF.BLB[c];
    for (int j = OPF.POINTLB[c]; j < OPF.POINTLB[c + 1]; ++j) {
      const int b = OPF.COLLB[j];
      const double l[4] = {OPF.LB1[j], OPF.LB2[j], OPF.LB3[j], OPF.LB4[j]};
      for (int q = 0; q < 4; ++q) {
        k.at(4 * (b - 1) + q, u) += l[q];
        k.at(u, 4 * (b - 1) + q) += l[q];
      }
    }
  }
  return k;
}

}  // namespace kelvora::opftest
