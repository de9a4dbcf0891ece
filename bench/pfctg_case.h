#pragma once
// The case of the contingency benchmarks: the synthetic meshed grid opened
// from its network file at a fifth of its load and generation (it solves
// from a flat start there, with the same pattern), its base case solved.

#include "bench/grid_case.h"
#include "core/params.h"
#include "network/case_globals.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"

namespace kelvora::bench {

// False when the case could not be set up.
inline bool contingency_grid(int n) {
  PRM_SET_DEFAULTS();
  const auto ntw = grid_ntw(n);
  if (ntw.empty()) return false;
  INPUT_FILE_SET(ntw.string());
  int status = 0;
  FILE_OPEN_NTW(status);
  if (status != 0) return false;
  PF_STEADY_SERVICES_INSTALL();
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    LOADUNIT[u].PL *= 0.2;
    LOADUNIT[u].QL *= 0.2;
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) GENUNIT[u].PGEN *= 0.2;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    LOAD_SUM_UNITS(i);
    if (GEN[i].LIST > 0) GEN_SUM_UNITS(i);
  }
  LOAD_EVAL_ALL_BUSES();
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  return status == 0 && PF_RESULT_CODE == 0;
}

}  // namespace kelvora::bench
