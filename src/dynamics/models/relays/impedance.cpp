/*
 * Supplies the apparent impedance that the branch relays act on, together with their circle test
 * and trip-log text. branch_end gathers current and voltage, BranchEnd divides them, and in_circle
 * hands the point to circle_holds. An unlinked branch leaves the current at zero, so callers must
 * test it before dividing.
 */
#include "dynamics/models/relays/impedance.h"

#include <cmath>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/relays/characteristics.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"

namespace kelvora::protdetail {

BranchEnd branch_end(const PROT_REC& r) {
  BranchEnd z;
  if (r.branch >= 1 && r.branch <= BRANCH_COUNT) {
    if (r.reversed == 0) {
      BRANCH_CURRENT_AT_FROM_END(r.branch, z.ir, z.ii);
    } else {
      BRANCH_CURRENT_AT_TO_END(r.branch, z.ir, z.ii);
    }
  }
  if (r.bus_index >= 1) {
    // Real and imaginary parts lie in pairs from slot 1: bus 3 uses slots 5 and 6.
    z.vr = TDS_VN()[2 * r.bus_index - 1];
    z.vi = TDS_VN()[2 * r.bus_index];
  }
  return z;
}

double impedance_channel(const PROT_REC& r, int n, double r_none) {
  const BranchEnd z = branch_end(r);
  double R = r_none, X = 0.0;
  if (z.ir != 0.0 || z.ii != 0.0) {
    R = z.r();
    X = z.x();
  }
  return n == 1 ? std::hypot(R, X) : n == 2 ? R : n == 3 ? X : 0.0;
}

bool in_circle(double R, double X, double centre_r, double centre_x, double radius) {
  return relaychar::circle_holds({centre_r, centre_x}, radius, {R, X});
}

bool Circle::holds(double R, double X) const { return in_circle(R, X, r, x, radius); }

Circle circle_of(double& diameter, double angle, double distance) {
  // Written back through the reference, so the caller's stored diameter changes too.
  diameter = std::fabs(diameter);
  const double a = angle * 0.01745;
  return Circle{distance * std::cos(a), distance * std::sin(a), diameter * 0.5};
}

std::string branch_log_text(const PROT_REC& r) {
  return r.name.str() + ":" + EXTNUM_TO_TEXT(r.bus1).str() + "-" + EXTNUM_TO_TEXT(r.bus2).str() + "#" + r.circuit.str();
}

}  // namespace kelvora::protdetail
