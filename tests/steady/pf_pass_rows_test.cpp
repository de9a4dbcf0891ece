// The rows, measures and update of one Newton pass on the IEEE 57- and
// 118-bus cases, against the sums written out here bus by bus: every row,
// the largest mismatch and the step cut must have the very bits of that
// recomputation, and the update must leave every load evaluated at the new
// voltages as a fresh evaluation of all of them would.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The active and reactive balance of bus i at continuation increment dl.
double p_balance(int i, double dl) {
  const double growth = dl == 0.0 ? 0.0 : dl * (GEN[i].KPG - (LOAD[i].LIST >= 1 ? LOAD[i].KPC : 0.0));
  return GEN[i].PG + growth - (LOAD[i].PCV - LOAD[i].PEQ) - BUS[i].PSCHED - BUS[i].PCALC;
}
double q_balance(int i, double dl) {
  const double growth = dl == 0.0 || LOAD[i].LIST < 1 ? 0.0 : -dl * LOAD[i].KQC;
  return GEN[i].QG + growth - (LOAD[i].QCV - LOAD[i].QEQ) - BUS[i].QSCHED - BUS[i].QCALC;
}

// Rows 1..n as the equation codes define them, with the sharing terms of
// remote generator chains added in bus order.
void expected_rows(double dl, std::vector<double>& r1, std::vector<double>& r2) {
  const int n = BUS.count();
  r1.assign(static_cast<std::size_t>(n) + 1, 0.0);
  r2.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const int c = BUS[i].TIPO;
    const bool p = c == eq::LOAD || c == eq::TAP_HELD || c == eq::PV_LIMIT || c == eq::PV || c == eq::REMOTE_PV ||
                   c == eq::REMOTE_HELD || c == eq::SHUNT_HELD || c == eq::SHUNT_REMOTE || c == eq::SHUNTS_HELD ||
                   c == eq::PV_LIMIT_HELD;
    const bool q = c == eq::LOAD || c == eq::TAP_HELD || c == eq::PV_LIMIT || c == eq::SWING_LIMIT;
    if (p) r1[static_cast<std::size_t>(i)] = p_balance(i, dl);
    if (q) r2[static_cast<std::size_t>(i)] = q_balance(i, dl);
  }
  for (int i = 1; i <= n; ++i) {
    if (!IS_TRUE(BUS[i].STATUS) || BUS[i].TIPO != eq::REMOTE_PV) continue;
    const int r = BUS[i].REGBUS;
    std::vector<int> engaged;
    for (int e = BUS[r].RMTGEN; e > 0; e = RMTGENCNTRL[e].NEXT) {
      if (IS_TRUE(RMTGENCNTRL[e].ENGAGED)) engaged.push_back(RMTGENCNTRL[e].CBUS);
    }
    for (std::size_t k = 0; k < engaged.size(); ++k) {
      if (engaged[k] != i) continue;
      if (k == 0) {
        r2[static_cast<std::size_t>(i)] += q_balance(r, dl);
      } else {
        const int prev = engaged[k - 1];
        r2[static_cast<std::size_t>(i)] += GEN[prev].VCPART * BUS[i].QCALC - GEN[i].VCPART * BUS[prev].QCALC;
      }
      break;
    }
  }
}

struct RowsCase {
  const char* file;
  bool zip_loads;   // voltage-dependent loads, some below the threshold
  bool remote;      // two generators hold a load bus's voltage
  double dl;        // continuation increment
};

void set_up(const RowsCase& c) {
  build_cdf(read_cdf(std::string(KELVORA_TEST_DATA) + c.file), false);
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = c.zip_loads ? 0.99 : 0.0;
  const int n = BUS.count();
  for (int i = 1; i <= n; ++i) {
    if (c.zip_loads && LOAD[i].LIST >= 1) {
      LOAD[i].FIP = 0.1 + 0.01 * (i % 7);
      LOAD[i].FZP = 0.2;
      LOAD[i].FIQ = 0.05;
      LOAD[i].FZQ = 0.3 + 0.01 * (i % 5);
    }
    LOAD[i].PEQ = 0.001 * (i % 3);
    LOAD[i].KPC = 0.01 * (i % 4);
    LOAD[i].KQC = 0.02 * (i % 3);
    GEN[i].KPG = GEN[i].LIST >= 1 ? 0.05 : 0.0;
  }
  if (c.remote) {
    // The first two generator buses after the swing hold the first load bus.
    int load_bus = 0;
    std::vector<int> gens;
    for (int i = 1; i <= n; ++i) {
      if (BUS[i].TB == 0 && load_bus == 0) load_bus = i;
      if (BUS[i].TB == 2 && gens.size() < 2) gens.push_back(i);
    }
    ASSERT_GT(load_bus, 0);
    ASSERT_EQ(gens.size(), 2u);
    for (const int g : gens) regulate(g, load_bus);
    GEN[gens[0]].VCPART = 0.3;
    GEN[gens[1]].VCPART = 0.7;
  }
  int st = 0;
  BUS_INIT_EQ_CODES(st, L_FALSE, 1);
  ASSERT_EQ(st, 0);
  LOAD_EVAL_ALL_BUSES();
  BRANCH_FLOWS_COMPUTE(L_TRUE);
}

const RowsCase kRowsCases[] = {
    {"/ieee57cdf.iee", false, false, 0.0},  {"/ieee57cdf.iee", true, true, 0.0},
    {"/ieee57cdf.iee", true, false, 0.25},  {"/ieee118cdf.iee", false, false, 0.0},
    {"/ieee118cdf.iee", true, true, 0.0},   {"/ieee118cdf.iee", true, true, -0.5},
};

TEST(NewtonPassRows, MismatchRowsHaveTheBitsOfTheBusBalances) {
  for (const RowsCase& c : kRowsCases) {
    const std::string name = std::string(c.file) + (c.zip_loads ? " zip" : "") + (c.remote ? " remote" : "") +
                             " dl=" + std::to_string(c.dl);
    set_up(c);
    if (c.remote) {
      int remote = 0;
      for (int i = 1; i <= BUS.count(); ++i) remote += BUS[i].TIPO == eq::REMOTE_PV ? 1 : 0;
      ASSERT_EQ(remote, 2) << name;
    }
    std::vector<double> r1, r2;
    expected_rows(c.dl, r1, r2);
    double mismatch = -1.0;
    int order = 0;
    LOGICAL more = L_FALSE;
    PF_MISMATCH_AT(c.dl, mismatch, order, more);
    ASSERT_EQ(order, BUS.count()) << name;
    double largest = 0.0;
    for (int i = 1; i <= order; ++i) {
      const auto k = static_cast<std::size_t>(i);
      EXPECT_EQ(bits(PFJ.RU1[i]), bits(r1[k])) << name << " bus " << i << ": " << PFJ.RU1[i] << " vs " << r1[k];
      EXPECT_EQ(bits(PFJ.RU2[i]), bits(r2[k])) << name << " bus " << i << ": " << PFJ.RU2[i] << " vs " << r2[k];
      largest = std::max({largest, std::fabs(r1[k]), std::fabs(r2[k])});
    }
    EXPECT_EQ(bits(mismatch), bits(largest)) << name;
    EXPECT_GT(mismatch, 0.0) << name;
    EXPECT_EQ(IS_TRUE(more), mismatch > PRM_MISMATCH_TOL) << name;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// A bus whose voltage remote generators hold has no reactive row of its own
// in every code that says so (6, 16, 17 and 18, the area swing at its limit
// included): its first controller's row carries its reactive balance, the
// next one's ties the two controllers, in the power flow and in the
// continuation alike. Were code 18 left out, the held bus's reactive balance
// would stand in no row of the system.
TEST(NewtonPassRows, FirstRemoteControllerCarriesTheHeldBusBalanceForEveryHeldCode) {
  for (const double dl : {0.0, 0.25}) {
    set_up({"/ieee57cdf.iee", false, true, dl});
    std::vector<int> controllers;
    int held = 0;
    for (int i = 1; i <= BUS.count(); ++i) {
      if (BUS[i].TIPO != eq::REMOTE_PV) continue;
      held = BUS[i].REGBUS;
    }
    ASSERT_GT(held, 0);
    for (int e = BUS[held].RMTGEN; e > 0; e = RMTGENCNTRL[e].NEXT) {
      if (IS_TRUE(RMTGENCNTRL[e].ENGAGED)) controllers.push_back(RMTGENCNTRL[e].CBUS);
    }
    ASSERT_EQ(controllers.size(), 2u);
    const int first = controllers[0], second = controllers[1];
    for (const int code : {eq::REMOTE_HELD, eq::PV_LIMIT_HELD, eq::SWING_LIMIT_HELD, eq::AREA_SWING_LIMIT_HELD}) {
      BUS[held].TIPO = code;
      double mismatch = 0.0;
      int order = 0;
      LOGICAL more = L_FALSE;
      PF_MISMATCH_AT(dl, mismatch, order, more);
      EXPECT_EQ(PFJ.RU2[held], 0.0) << "code " << code;
      EXPECT_EQ(bits(PFJ.RU2[first]), bits(q_balance(held, dl))) << "code " << code << " dl " << dl;
      const double tie = GEN[first].VCPART * BUS[second].QCALC - GEN[second].VCPART * BUS[first].QCALC;
      EXPECT_EQ(bits(PFJ.RU2[second]), bits(tie)) << "code " << code << " dl " << dl;
    }
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// The largest magnitude and the step cut against a plain loop, with values
// that are not numbers at either end or inside, odd and even counts, signed
// zeros and infinities.
TEST(NewtonPassRows, LargestMagnitudeAndStepCutAgainstPlainLoop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> a, b;
  };
  const Case cases[] = {
      {"one row", {-0.3}, {0.1}},
      {"odd rows", {0.1, -0.2, 0.05, -0.0, 0.7}, {-0.9, 0.0, 0.3, 0.2, -0.1}},
      {"even rows, last largest", {0.1, 0.2, 0.3, -0.4}, {0.0, -0.0, 0.1, 4.5}},
      {"zeros of both signs", {-0.0, -0.0, 0.0}, {-0.0, 0.0, -0.0}},
      {"not a number first", {nan, 1.0, 2.0}, {0.0, 0.0, 0.0}},
      {"not a number last, odd", {1.0, 2.0, 3.0}, {0.0, 0.0, nan}},
      {"not a number inside", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {0.0, 0.0, 0.0, nan, 0.0, 0.0}},
      {"infinity", {1.0, -inf, 3.0, 4.0}, {0.0, 0.0, 0.0, 0.0}},
      {"tiny", {1e-300, -2e-310, 5e-324}, {4e-320, 0.0, -1e-305}},
  };
  build_cdf(read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee57cdf.iee"), true);
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.a.size());
    // The rows beyond n hold more than any row within: they must not count.
    for (int i = 1; i <= n + 3; ++i) {
      const double x = i <= n ? c.a[static_cast<std::size_t>(i - 1)] : 1e9;
      const double y = i <= n ? c.b[static_cast<std::size_t>(i - 1)] : -1e9;
      PFJ_RHS_SET(i, x, y);
      PF_CORRECTION_SET(i, x, y);
    }
    bool any_nan = false;
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
      for (const double v : {c.a[static_cast<std::size_t>(i)], c.b[static_cast<std::size_t>(i)]}) {
        if (std::isnan(v)) any_nan = true;
        if (std::fabs(v) > largest) largest = std::fabs(v);
      }
    }
    const double m = PFJ_RHS_MAX_ABS(n);
    if (any_nan) {
      EXPECT_TRUE(std::isnan(m)) << c.name;
    } else {
      EXPECT_EQ(bits(m), bits(largest)) << c.name;
    }
    for (const double limit : {0.2, 1e-310, 10.0}) {
      const double cut = PF_STEP_LIMIT_FACTOR(limit, n);
      const double want = any_nan || limit >= largest ? 1.0 : limit / largest;
      EXPECT_EQ(bits(cut), bits(want)) << c.name << " limit " << limit;
    }
  }
  EXPECT_EQ(PFJ_RHS_MAX_ABS(0), 0.0);
  EXPECT_EQ(PF_STEP_LIMIT_FACTOR(0.2, 0), 1.0);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// After a step, every load stands at the new voltage of its bus: a fresh
// evaluation of all loads changes no bit, and the loads did move.
TEST(NewtonPassRows, UpdateLeavesEveryLoadAtTheNewVoltages) {
  for (const RowsCase& c : kRowsCases) {
    if (!c.zip_loads) continue;
    set_up(c);
    const int n = BUS.count();
    std::vector<double> before(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
      before[static_cast<std::size_t>(i)] = LOAD[i].PCV;
      PF_CORRECTION_SET(i, 0.01 * ((i % 5) - 2), 0.02 * ((i % 7) - 3));
    }
    PF_STATE_UPDATE(0.75);
    std::vector<double> pcv(static_cast<std::size_t>(n) + 1), qcv(static_cast<std::size_t>(n) + 1);
    int moved = 0;
    for (int i = 1; i <= n; ++i) {
      pcv[static_cast<std::size_t>(i)] = LOAD[i].PCV;
      qcv[static_cast<std::size_t>(i)] = LOAD[i].QCV;
      if (LOAD[i].PCV != before[static_cast<std::size_t>(i)]) ++moved;
    }
    EXPECT_GT(moved, 10) << c.file;
    LOAD_EVAL_ALL_BUSES();
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(bits(LOAD[i].PCV), bits(pcv[static_cast<std::size_t>(i)])) << c.file << " bus " << i;
      EXPECT_EQ(bits(LOAD[i].QCV), bits(qcv[static_cast<std::size_t>(i)])) << c.file << " bus " << i;
    }
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

}  // namespace
}  // namespace kelvora
