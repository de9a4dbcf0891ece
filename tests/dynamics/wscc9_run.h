#pragma once
// Runs of the WSCC 9-bus case: the machines' rotor-angle curves and the
// largest error of the recorded angles against a reference trajectory.

#include <algorithm>
#include <cmath>

#include "core/strings.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "wscc9_reference.h"

namespace kelvora::wscc9 {

// Curves 1 to 3: the rotor angle (degrees) of the machine of each generator
// bus, named by its id. False when a curve does not resolve.
inline bool angle_curves(const int (&ids)[3]) {
  int status = -1;
  TREND_FREE(status);
  TRENDDEF_ALLOC(5, status);
  for (int k = 0; k < 3; ++k) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = k + 1;
    TRNDDEF_STAGED.category = PLOT_CAT_SM;
    TRNDDEF_STAGED.variable = 4;
    TRNDDEF_STAGED.element1 = EXTNUM{kMachines[k].bus, 0};
    TRNDDEF_STAGED.id1 = ID2_FROM_INT(ids[k]);
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = 4;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    if (status != 0) return false;
    TRNDDEF_APPEND_STAGED();
  }
  return true;
}

// The largest error (degrees) of the recorded angles of machines 2 and 3
// against machine 1 over the rows of the trend store.
inline double largest_angle_error(const Trajectory& reference) {
  double worst = 0.0;
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
    const double t = TREND_SAMPLE(r, 0);
    for (int g = 1; g < 3; ++g) {
      const double got = static_cast<double>(TREND_SAMPLE(r, g + 1)) - TREND_SAMPLE(r, 1);
      const double want = (reference.angle(g, t) - reference.angle(0, t)) * 180.0 / M_PI;
      worst = std::max(worst, std::abs(got - want));
    }
  }
  return worst;
}

}  // namespace kelvora::wscc9
