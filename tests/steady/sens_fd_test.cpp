// Every sensitivity kind against central finite differences of the Newton
// power flow on the IEEE 14 and 30-bus cases: perturb the control by a
// small step each way, re-solve to 1e-11, divide. Linear responses must
// agree to 1% or 1e-4 absolute (per unit of the control, system base).
//
// Branch openings are linear in the opened fraction e of the branch: the
// response of the injected end flows is d/de at e = 0. The flow responses
// carry the compensation D0 / (D0 - F), built here from finite differences
// of the same opened fraction (F: change of the opened branch's own full
// flow).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sens_fixture.h"

namespace kelvora {
namespace {

using namespace senstest;

struct Case {
  const char* file;
  // With the file's reactive limits: IEEE 30 as published leaves unit 2 on
  // its 50 Mvar limit (1.0431 pu against 1.045 set), whose voltage the
  // linearisation must leave free, as the solution does.
  bool reactive_limits = false;
  // The swing's range narrowed to -10 .. 50 Mvar, below the -16.9 Mvar it
  // gives in IEEE 14: it ends on its lower limit, its voltage free.
  bool swing_on_limit = false;
  // "Diagonal Pivoting Only" cleared: the run factorises with the general
  // sparse LU instead of the 2x2-block LU.
  bool general_lu = false;
};

class SensFd : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(build_public_case(GetParam().file, GetParam().reactive_limits));
    if (GetParam().swing_on_limit) {
      for (int i = 1; i <= BUS_COUNT(); ++i) {
        if (BUS[i].TB != 3) continue;
        for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) {
          GENUNIT[u].QMIN = -0.10;
          GENUNIT[u].QMAX = 0.50;
        }
        GEN_SUM_UNITS(i);
      }
    }
    ASSERT_NO_FATAL_FAILURE(solve_tight());
    if (GetParam().reactive_limits) {
      int limited = 0;
      const int code = GetParam().swing_on_limit ? eq::SWING_LIMIT : eq::PV_LIMIT;
      for (int i = 1; i <= BUS_COUNT(); ++i) limited += BUS[i].TIPO == code ? 1 : 0;
      ASSERT_GE(limited, 1);
    }
    base_.take();
  }
  void TearDown() override { SENS_DATA_CLEAR(); }

  // Runs the study set up in memory; the tables stay for the checks.
  void run() {
    int s = 0;
    const bool pivoting = PRM_DIAG_PIVOTING;
    PRM_DIAG_PIVOTING = !GetParam().general_lu;
    SENS_RUN_KEEPING_TABLES(s);
    PRM_DIAG_PIVOTING = pivoting;
    ASSERT_EQ(s, 0);
    ASSERT_GT(SENS_CNTRL_COUNT, 0);
    ASSERT_GT(SENS_FUN_COUNT, 0);
    base_.put();
  }

  // Central difference of observe() for perturb(+h) and perturb(-h), from
  // the solved base case each time.
  double central(const std::function<void(double)>& perturb, const std::function<double()>& observe, double h) {
    return central_difference(base_, perturb, observe, h);
  }

  static void expect_close(double got, double want, const std::string& what) {
    EXPECT_TRUE(std::fabs(got - want) <= std::max(0.01 * std::fabs(want), 1e-4))
        << what << ": linear " << got << ", finite differences " << want;
  }

  std::vector<int> buses_of_type(std::initializer_list<int> types) const {
    std::vector<int> v;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      for (int t : types) {
        if (BUS[i].TB == t) v.push_back(i);
      }
    }
    return v;
  }
  std::vector<int> load_buses() const {
    std::vector<int> v;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      if (LOAD[i].PCV != 0.0) v.push_back(i);
    }
    return v;
  }
  // Branches whose opening leaves the network in one piece.
  std::vector<int> meshed_branches() const {
    std::vector<int> v;
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      if (NET_BUS_NEIGHBOURS(BUS_FIND_INDEX(BRANCH[b].FROMBUS)) > 1 &&
          NET_BUS_NEIGHBOURS(BUS_FIND_INDEX(BRANCH[b].TOBUS)) > 1) {
        v.push_back(b);
      }
    }
    return v;
  }
  int num(int i) const { return BUS[i].NUM.main; }

  // The opened fraction e of branch b (its admittances scaled by 1 - e).
  static void open_fraction(int b, double e) {
    BRANCH_REC& r = BRANCH[b];
    const double k = 1.0 - e;
    r.G *= k;
    r.B *= k;
    r.GFROM *= k;
    r.BFROM *= k;
    r.GTO *= k;
    r.BTO *= k;
  }

  CaseCopy base_;
};

TEST_P(SensFd, FlowPerGeneration) {
  start_study(1);
  const std::vector<int> gens = buses_of_type({2});
  for (int g : gens) add_control_bus(num(g), 1.0);
  // The first branch against its own order: the flow leaving its to end.
  add_function_branch(BRANCH[1].TOBUS, BRANCH[1].FROMBUS, BRANCH[1].CKT.str().c_str());
  for (int b = 2; b <= BRANCH_COUNT; ++b) add_function_branch(BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT.str().c_str());
  ASSERT_NO_FATAL_FAILURE(run());
  const double h = 0.01;
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int b = SENS_FUN[j].ELEM;
      const double d = SENS_FUN[j].DIR;
      const double fd = central([k](double x) { GEN[k].PG += x; }, [b, d] { return flow_pu(b, d); }, h);
      expect_close(SENS_M(i, j) * SYSTEM_MVA_BASE / SENS_CNTRL[i].DELTA, fd,
                   "gen " + std::to_string(num(k)) + " branch " + std::to_string(b));
    }
  }
}

TEST_P(SensFd, VoltagePerLoad) {
  start_study(2);
  for (int l : load_buses()) add_control_bus(num(l), 1.0);
  for (int i = 1; i <= BUS_COUNT(); ++i) add_function_bus(num(i));
  ASSERT_NO_FATAL_FAILURE(run());
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      const double fd = central([k](double x) { LOAD[k].PC += x; LOAD[k].PCV += x; }, [m] { return BUS[m].UM; }, 0.01);
      expect_close(SENS_M(i, j) * SYSTEM_MVA_BASE / SENS_CNTRL[i].DELTA, fd,
                   "load " + std::to_string(num(k)) + " bus " + std::to_string(num(m)));
    }
  }
}

TEST_P(SensFd, VoltagePerControlledVoltage) {
  start_study(3);
  for (int g : buses_of_type({2, 3})) add_control_bus(num(g), 0.01);
  for (int l : buses_of_type({0})) add_function_bus(num(l));
  ASSERT_NO_FATAL_FAILURE(run());
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      const double fd = central(
          [k](double x) {
            BUS[k].UM += x;
            BUS[k].U2 = BUS[k].UM * BUS[k].UM;
            BUS[k].VSPEC += x;
          },
          [m] { return BUS[m].UM; }, 1e-4);
      expect_close(SENS_M(i, j) / SENS_CNTRL[i].DELTA, fd,
                   "held bus " + std::to_string(num(k)) + " bus " + std::to_string(num(m)));
    }
  }
}

TEST_P(SensFd, VoltagePerShunt) {
  start_study(5);
  for (int i = 1; i <= BUS_COUNT(); ++i) add_control_bus(num(i), 10.0);
  for (int l : buses_of_type({0})) add_function_bus(num(l));
  ASSERT_NO_FATAL_FAILURE(run());
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      const double fd = central(
          [k](double x) {
            BUS[k].BC += x;
            BUS[k].SS = L_TRUE;
          },
          [m] { return BUS[m].UM; }, 0.01);
      expect_close(SENS_M(i, j) * SYSTEM_MVA_BASE / SENS_CNTRL[i].DELTA, fd,
                   "shunt " + std::to_string(num(k)) + " bus " + std::to_string(num(m)));
    }
  }
}

TEST_P(SensFd, VoltagePerTap) {
  start_study(6);
  int taps = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (BRANCH[b].KIND != BRANCH_KIND_FIXED_TAP) continue;
    add_control_branch(BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT.str().c_str(), 0.01);
    ++taps;
  }
  ASSERT_GT(taps, 0);
  for (int l : buses_of_type({0})) add_function_bus(num(l));
  ASSERT_NO_FATAL_FAILURE(run());
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int b = SENS_CNTRL[i].ELEM;
    const double d = SENS_CNTRL[i].DELTA;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      // The response is linear in the internal tap (the reciprocal of the
      // ratio), whose change for the step d is exact: 1/(x + d) - 1/x.
      const double x = 1.0 / BRANCH[b].TAP;
      const double da = 1.0 / (x + d) - 1.0 / x;
      const double fd = central([b](double e) { BRANCH[b].TAP += e; }, [m] { return BUS[m].UM; }, 1e-5);
      expect_close(SENS_M(i, j) / d, fd * da / d, "tap " + std::to_string(b) + " bus " + std::to_string(num(m)));
    }
  }
}

TEST_P(SensFd, ReactiveGenerationPerShunt) {
  start_study(7);
  for (int i = 1; i <= BUS_COUNT(); ++i) add_control_bus(num(i), 10.0);
  for (int g : buses_of_type({2, 3})) add_function_bus(num(g));
  ASSERT_NO_FATAL_FAILURE(run());
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      const double fd = central(
          [k](double x) {
            BUS[k].BC += x;
            BUS[k].SS = L_TRUE;
          },
          [m] { return GEN[m].QG; }, 0.01);
      expect_close(SENS_M(i, j) * SYSTEM_MVA_BASE / SENS_CNTRL[i].DELTA, fd,
                   "shunt " + std::to_string(num(k)) + " Qg of " + std::to_string(num(m)));
    }
  }
}

TEST_P(SensFd, ReactiveGenerationPerOpening) {
  start_study(8);
  for (int b : meshed_branches()) add_control_branch(BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT.str().c_str(), 0.0);
  for (int g : buses_of_type({2, 3})) add_function_bus(num(g));
  ASSERT_NO_FATAL_FAILURE(run());
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int b = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      const double fd = central([b](double e) { open_fraction(b, e); }, [m] { return GEN[m].QG; }, 1e-3);
      expect_close(SENS_M(i, j), fd, "opening " + std::to_string(b) + " Qg of " + std::to_string(num(m)));
    }
  }
}

TEST_P(SensFd, FlowPerOpening) {
  start_study(4);
  const std::vector<int> opened = meshed_branches();
  for (int b : opened) add_control_branch(BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT.str().c_str(), 0.0);
  // The first opened branch also named against its order: the compensation
  // then uses the flow at its to end.
  add_control_branch(BRANCH[opened[0]].TOBUS, BRANCH[opened[0]].FROMBUS, BRANCH[opened[0]].CKT.str().c_str(), 0.0);
  for (int b = 1; b <= BRANCH_COUNT; ++b) add_function_branch(BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT.str().c_str());
  ASSERT_NO_FATAL_FAILURE(run());
  // The repeated branch is one control: the first naming wins.
  EXPECT_EQ(SENS_CNTRL_COUNT, static_cast<int>(opened.size()));
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int b = SENS_CNTRL[i].ELEM;
    const double dir = SENS_CNTRL[i].DIR;
    const double d0 = flow_pu(b, dir);
    // Own full flow of the opened branch: the scaled branch carries 1 - e of it.
    const double own = central([b](double e) { open_fraction(b, e); },
                               [b, dir] { return flow_pu(b, dir); }, 1e-3);
    const double f = own + d0;  // d/de of flow / (1 - e) at e = 0
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      if (m == b) {
        EXPECT_EQ(SENS_M(i, j), 0.0);
        continue;
      }
      const double unc = central([b](double e) { open_fraction(b, e); },
                                 [m] { return flow_pu(m, 1.0); }, 1e-3);
      expect_close(SENS_M(i, j), unc * d0 / (d0 - f),
                   "opening " + std::to_string(b) + " flow of " + std::to_string(m));
    }
  }
}

// A tap changer holds load bus 3 at the lower edge of its band (0.99 pu,
// the swing at 1.08): the run engages it, so the voltage responses come
// through the tap's column of the Jacobian. Reference: Newton solutions
// with continuous tap control on the side of more load, where the tap stays
// engaged (the other side leaves the band's edge, a kink a central
// difference would straddle), extrapolated from steps of 1 and 2 MW.
TEST(SensTapHeld, VoltagePerLoadThroughAnEngagedTapChanger) {
  PRM_SET_DEFAULTS();
  const int t = tap_changer_case(1.2, 0.6);
  add_bus(4, 0, 1.0);
  add_branch(2, 4, 0.02, 0.1, 0.0);
  add_load(4, 0.3, 0.1);
  BUS[1].UM = BUS[1].VSPEC = 1.08;
  GENUNIT[GEN[1].LIST].VSET = 1.08;
  finish();
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  n.BLOCK_TAP = L_FALSE;
  n.DISCRETE_TAP = L_FALSE;
  n.ITER_TAP = 0;
  PF_SETTINGS[PF_SET_WORKING] = n;
  ASSERT_NO_FATAL_FAILURE(solve_tight());
  ASSERT_EQ(BUS[3].TIPO, eq::TAP_HELD);
  ASSERT_NEAR(BUS[3].UM, 0.99, 1e-9);
  ASSERT_GT(BRANCH[t].TAP, BRANCH[t].TAPMIN);
  ASSERT_LT(BRANCH[t].TAP, BRANCH[t].TAPMAX);
  CaseCopy base;
  base.take();
  start_study(2);
  for (int l : {3, 4}) add_control_bus(l, 1.0);
  for (int i : {2, 4}) add_function_bus(i);
  int s = 0;
  SENS_RUN_KEEPING_TABLES(s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(SENS_CNTRL_COUNT, 2);
  ASSERT_EQ(SENS_FUN_COUNT, 2);
  base.put();
  ASSERT_NO_FATAL_FAILURE(solve_tight());
  base.take();
  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    const int k = SENS_CNTRL[i].ELEM;
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      const int m = SENS_FUN[j].ELEM;
      auto forward = [&](double h) {
        base.put();
        LOAD[k].PC += h;
        LOAD[k].PCV += h;
        solve_tight();
        EXPECT_NEAR(BUS[3].UM, 0.99, 1e-9);  // still held
        const double v = BUS[m].UM;
        base.put();
        return (v - BUS[m].UM) / h;
      };
      const double fd = 2.0 * forward(0.01) - forward(0.02);
      const double got = SENS_M(i, j) * SYSTEM_MVA_BASE / SENS_CNTRL[i].DELTA;
      EXPECT_NEAR(got, fd, 1e-3 * std::fabs(fd)) << "load " << k << " bus " << m;
    }
  }
  SENS_DATA_CLEAR();
}

INSTANTIATE_TEST_SUITE_P(PublicCases, SensFd,
                         ::testing::Values(Case{"ieee14cdf.iee"}, Case{"ieee30cdf.iee"}, Case{"ieee30cdf.iee", true},
                                           Case{"ieee14cdf.iee", true, true},
                                           Case{"ieee30cdf.iee", true, false, true}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.file).substr(0, 6) + (p.param.reactive_limits ? "_limits" : "") +
                                  (p.param.swing_on_limit ? "_swing" : "") + (p.param.general_lu ? "_general" : "");
                         });

}  // namespace
}  // namespace kelvora
