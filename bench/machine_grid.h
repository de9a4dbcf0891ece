#pragma once
// The lattice grid of the simulation benchmarks: the Newton benchmarks' grid
// with its generation scaled to its load and solved, and a classical machine
// at every generator bus sized to its output.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/pf_grid.h"
#include "files/file_kinds.h"
#include "services/dispatch/case_files.h"

namespace kelvora::bench {

// The grid of buses built, every unit but the swing's giving an equal share
// of 1.01 times the load, and solved from a flat start to 1e-8 pu; false when
// the power flow failed.
inline bool solved_machine_grid(int buses) {
  build_grid(buses);
  double load = 0.0;
  int units = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    load += LOAD[i].PC;
    if (i != 1 && GEN[i].LIST != 0) ++units;
  }
  for (int i = 2; i <= BUS_COUNT(); ++i) {
    if (GEN[i].LIST == 0) continue;
    GENUNIT[GEN[i].LIST].PGEN = 1.01 * load / units;
    GEN_SUM_UNITS(i);
  }
  flat();
  FILE_KIND_MARK_LOADED("PFD");
  PRM_MISMATCH_TOL = 1e-8;
  int status = -1;
  PF_RUN_QUIET(status);
  return status == 0;
}

// The dynamic data of the solved grid as a .dyn text: a classical machine at
// every generator bus, of 130 times its output (50 MVA at least).
inline std::string machine_grid_dyn() {
  std::string dyn;
  char text[200];
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (GEN[i].LIST == 0) continue;
    const double mva = std::max(50.0, 130.0 * std::hypot(GEN[i].PG, GEN[i].QG));
    std::snprintf(text, sizeof text, "SM01\n  %d 0 10 'G' /\n  0.30 0 %.1f 0 4.0 2.0 /\n", BUS[i].NUM.main, mva);
    dyn += text;
  }
  dyn += " -999 /\n -999 /\n"
         " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 T 70.0 130.0\n"
         " -999 /\n";
  return dyn;
}

}  // namespace kelvora::bench
