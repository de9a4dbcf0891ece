#pragma once
// The curves of a simulation run as a plot-definition file gives them, and
// their samples read back between the recorded points.

#include <gtest/gtest.h>

#include <cmath>

#include "core/extnum.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"

namespace kelvora::runcurves {

// Curve `number`: variable of a model or element of `category` at bus1 (and
// bus2 for a branch), resolved in the catalogue and appended.
inline void add(int number, int category, int variable, int bus1, int bus2, const char* id1) {
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = number;
  TRNDDEF_STAGED.category = category;
  TRNDDEF_STAGED.variable = variable;
  TRNDDEF_STAGED.element1 = EXTNUM{bus1, 0};
  TRNDDEF_STAGED.element2 = EXTNUM{bus2, 0};
  TRNDDEF_STAGED.id1 = id1;
  TRNDDEF_STAGED.id2 = "1 ";
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int arg = variable, status = -1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
  ASSERT_EQ(status, 0) << number;
  TRNDDEF_APPEND_STAGED();
}

// Column c of the last run at time t, linear between the recorded points
// (NaN past the last one).
inline double sample(int c, double t) {
  for (int r = 2; r <= TREND_ROW_COUNT(); ++r) {
    const double t0 = TREND_SAMPLE(r - 1, 0), t1 = TREND_SAMPLE(r, 0);
    if (t1 >= t && t1 > t0) {
      const double f = (t - t0) / (t1 - t0);
      return (1.0 - f) * TREND_SAMPLE(r - 1, c) + f * TREND_SAMPLE(r, c);
    }
  }
  return std::nan("");
}

}  // namespace kelvora::runcurves
