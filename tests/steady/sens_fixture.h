#pragma once
// Sensitivity tests: study data set up in memory, the run keeping its
// tables, and finite differences of the Newton power flow (perturb,
// re-solve, divide) as the independent reference.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pf_case_fixture.h"
#include "steady/sens.h"

namespace kelvora::senstest {

using namespace pftest;

// The public case with every generator free of reactive limits, so that
// the equation codes of the linearisation hold for small steps; or with the
// file's limits, where the units the solution leaves on a limit stay there
// for small steps too.
inline void build_public_case(const std::string& file, bool reactive_limits = false) {
  CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/" + file);
  for (CdfBus& b : c.buses) {
    if (reactive_limits) continue;
    b.qmax = 0.0;
    b.qmin = 0.0;
  }
  build_cdf(c, true);
}

inline void solve_tight() {
  int s = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
  ASSERT_EQ(s, 0);
  PRM_MISMATCH_TOL = 1e-11;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
}

// The tables a perturbation touches, taken whole and put back.
struct CaseCopy {
  Table<BusRecord> bus;
  Table<GEN_REC> gen;
  GenUnitTable units;
  Table<LOAD_REC> load;
  Table<BRANCH_REC> branch;
  Table<BRANCHF_REC> flows;
  void take() {
    bus.copy_from(BUS);
    gen.copy_from(GEN);
    units.copy_from(GENUNIT);
    load.copy_from(LOAD);
    branch.copy_from(BRANCH);
    flows.copy_from(BRANCHF);
  }
  void put() const {
    BUS.copy_from(bus);
    GEN.copy_from(gen);
    GENUNIT.copy_from(units);
    LOAD.copy_from(load);
    BRANCH.copy_from(branch);
    BRANCHF.copy_from(flows);
  }
};

inline void start_study(int type) {
  SENS_DATA_INIT();
  SENS_TYPE = type;
  int s = 0;
  SENS_DATA_ALLOC(type, s);
  ASSERT_EQ(s, 0);
}

inline void add_control_bus(int bus_number, double delta) {
  CONTROLSETDATA_REC r;
  r.VALUE = delta;
  r.CTRLKIND = SENS_CTRL_KIND_OF_TYPE(SENS_TYPE);
  r.ELEMKIND = SENS_ELEM_BUS;
  r.ELEM1 = EXTNUM{bus_number, 0};
  ASSERT_TRUE(SENS_CONTROL_APPEND(r));
}

inline void add_control_branch(const EXTNUM& a, const EXTNUM& b, const char* ckt, double delta) {
  CONTROLSETDATA_REC r;
  r.VALUE = delta;
  r.CTRLKIND = SENS_CTRL_KIND_OF_TYPE(SENS_TYPE);
  r.ELEMKIND = SENS_ELEM_BRANCH;
  r.ELEM1 = a;
  r.ELEM2 = b;
  r.CKT = ckt;
  ASSERT_TRUE(SENS_CONTROL_APPEND(r));
}

inline void add_function_bus(int bus_number) {
  SENSFUNCDATA_REC r;
  r.FUNKIND = SENS_FUN_KIND_OF_TYPE(SENS_TYPE);
  r.ELEMKIND = SENS_ELEM_BUS;
  r.ELEM1 = EXTNUM{bus_number, 0};
  ASSERT_TRUE(SENS_FUNCTION_APPEND(r));
}

inline void add_function_branch(const EXTNUM& a, const EXTNUM& b, const char* ckt) {
  SENSFUNCDATA_REC r;
  r.FUNKIND = SENS_FUN_KIND_OF_TYPE(SENS_TYPE);
  r.ELEMKIND = SENS_ELEM_BRANCH;
  r.ELEM1 = a;
  r.ELEM2 = b;
  r.CKT = ckt;
  ASSERT_TRUE(SENS_FUNCTION_APPEND(r));
}

inline void add_function_area(int area) {
  SENSFUNCDATA_REC r;
  r.FUNKIND = SENS_FUN_KIND_OF_TYPE(SENS_TYPE);
  r.ELEMKIND = SENS_ELEM_AREA;
  r.ELEM1 = EXTNUM{area, 0};
  ASSERT_TRUE(SENS_FUNCTION_APPEND(r));
}

// Central difference of observe() for perturb(+h) and perturb(-h), each
// solved from the base case; the base is put back afterwards.
inline double central_difference(const CaseCopy& base, const std::function<void(double)>& perturb,
                                 const std::function<double()>& observe, double h) {
  double v[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    base.put();
    perturb(k == 0 ? h : -h);
    solve_tight();
    v[k] = observe();
  }
  base.put();
  return (v[0] - v[1]) / (2.0 * h);
}

// Active flow leaving branch b at the end its direction names, pu.
inline double flow_pu(int b, double dir) {
  const int p = BUS_FIND_INDEX(dir > 0.0 ? BRANCH[b].FROMBUS : BRANCH[b].TOBUS);
  double mw = 0.0, mvar = 0.0;
  BRANCH_FLOW_AT_END(b, p, mw, mvar);
  return mw / SYSTEM_MVA_BASE;
}

}  // namespace kelvora::senstest
