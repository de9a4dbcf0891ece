// Load events of a simulation run: admittance changes, shedding,
// restoration, steps and ramps, on the work records and, for loads that are
// constant admittances, on the network diagonal.

#include <cmath>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/loads/loadm_internal.h"
#include "dynamics/models/registry/passes.h"
#include "network/bus/bus.h"
#include "network/load/load.h"

namespace kelvora {

namespace {

// Keeps loops within both the work records and the present bus count.
int buses() { return std::min(LOADM.capacity(), BUS_COUNT()); }

// A change of the network matrix: the next iteration refactorises.
void net_add(int i, double g, double b) {
  if (i < 1 || i > TDS_NET.n) return;
  TDS_NET_ADD_SHUNT(i, g, b);
  TDS_NET_CHANGED_FLAG = true;
}

// Calls f for every bus of the location (type, n) of shedding, restoration and steps.
template <class F>
void for_location(int n, int type, F&& f) {
  // For the system location n is ignored; an unknown type touches no bus.
  switch (type) {
    case LOADM_AT_BUS:
      if (n >= 1 && n <= buses()) f(n);
      break;
    case LOADM_AT_ZONE:
      for (int i = 1; i <= buses(); ++i)
        if (BUS_GET_ZONE_NUMBER(i) == n) f(i);
      break;
    case LOADM_AT_AREA:
      for (int i = 1; i <= buses(); ++i)
        if (BUS_GET_AREA_NUMBER(i) == n) f(i);
      break;
    case LOADM_AT_SYSTEM:
      for (int i = 1; i <= buses(); ++i) f(i);
      break;
    default:
      break;
  }
}

void shed(int i, double fp, double fq) {
  LOADM_REC& r = LOADM[i];
  if (r.model == 0) {
    // The old admittance is taken off the diagonal before the record changes and the new one added
    // afterwards, so the matrix keeps matching GADM and BADM. Restoration and steps do the same.
    net_add(i, -r.GADM, -r.BADM);
    r.GADM -= fp * r.GADM0;
    // A sign opposite to the reference means more was shed than was left, so the load stops at
    // zero: 0.3 left of 1.0, less 0.5, gives -0.2 and becomes 0.
    if (r.GADM * r.GADM0 < 0.0) r.GADM = 0.0;
    r.BADM -= fq * r.BADM0;
    if (r.BADM * r.BADM0 < 0.0) r.BADM = 0.0;
    net_add(i, r.GADM, r.BADM);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    r.PCOMP[k] -= fp * r.PCOMP[k];
    if (r.PCOMP[k] * r.PCOMP0[k] < 0.0) r.PCOMP[k] = 0.0;
    r.QCOMP[k] -= fq * r.QCOMP[k];
    if (r.QCOMP[k] * r.QCOMP0[k] < 0.0) r.QCOMP[k] = 0.0;
  }
}

// Compares magnitudes so that negative loads are held too: -0.6 against a reference of -0.5 gives
// -0.5.
double capped(double x, double ref) { return std::abs(x) > std::abs(ref) ? ref : x; }

void restore(int i, double fp, double fq) {
  LOADM_REC& r = LOADM[i];
  if (r.model == 0) {
    net_add(i, -r.GADM, -r.BADM);
    // Restoration adds a fraction of the reference, not of what is left, so a fully shed load can
    // come back, but never beyond its reference.
    r.GADM = capped(r.GADM + fp * r.GADM0, r.GADM0);
    r.BADM = capped(r.BADM + fq * r.BADM0, r.BADM0);
    net_add(i, r.GADM, r.BADM);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    r.PCOMP[k] = capped(r.PCOMP[k] + fp * r.PCOMP0[k], r.PCOMP0[k]);
    r.QCOMP[k] = capped(r.QCOMP[k] + fq * r.QCOMP0[k], r.QCOMP0[k]);
  }
}

void step(int i, double fp, double fq) {
  LOADM_REC& r = LOADM[i];
  if (r.model == 0) {
    net_add(i, -r.GADM, -r.BADM);
    r.GADM *= 1.0 + fp;
    // The reference is scaled with the load; otherwise a later restoration would cap the load at
    // its size before the step.
    r.GADM0 *= 1.0 + fp;
    r.BADM *= 1.0 + fq;
    r.BADM0 *= 1.0 + fq;
    net_add(i, r.GADM, r.BADM);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    r.PCOMP[k] *= 1.0 + fp;
    r.PCOMP0[k] *= 1.0 + fp;
    r.QCOMP[k] *= 1.0 + fq;
    r.QCOMP0[k] *= 1.0 + fq;
  }
}

void ramp_set(int i, double x1, double x2, double x3, bool percent) {
  LOADM_REC& r = LOADM[i];
  // A bus with no admittance load gets no ramp, so an area or system ramp does not create load
  // there.
  if (r.model == 0 && r.GADM == 0.0 && r.BADM == 0.0) return;
  r.RAMPEND = x3;
  if (percent) {
    const bool have = i <= LOAD.capacity();
    // In percent form the rates are fractions of the bus's LOAD values, turned into absolute rates
    // once, when the ramp is set.
    r.RAMPP = x1 * (have ? LOAD[i].PCV : 0.0);
    r.RAMPQ = x2 * (have ? LOAD[i].QCV : 0.0);
  } else {
    r.RAMPP = x1;
    r.RAMPQ = x2;
  }
}

void ramp_step(int i, double dp, double dq) {
  LOADM_REC& r = LOADM[i];
  if (r.model == 0) {
    // A positive reactive rate raises the consumed reactive power, as it
    // does for a component load: the susceptance of a consuming load is -Q/V^2.
    r.GADM += dp;
    r.GADM0 += dp;
    r.BADM -= dq;
    r.BADM0 -= dq;
    net_add(i, dp, -dq);
    return;
  }
  const double vc = LOADM_VC(i <= TDS.nb ? BUS_VOLTAGE_MAGNITUDE(i) : 0.0);
  for (int k = 0; k < 3; ++k) {
    // Dividing by the voltage power makes the consumed load rise by the wanted amount at the
    // present voltage. With share 1, exponent 2 and voltage 0.9, a rise of 0.09 needs a
    // coefficient rise of 0.111, and 0.111 times 0.81 gives 0.09 back.
    const double d_p = dp * r.Kp[k] / std::pow(vc, r.Ep[k]);
    const double d_q = dq * r.Kq[k] / std::pow(vc, r.Eq[k]);
    r.PCOMP[k] += d_p;
    r.PCOMP0[k] += d_p;
    r.QCOMP[k] += d_q;
    r.QCOMP0[k] += d_q;
  }
}

}  // namespace

void LOADM_EVENT_MODE(int mode, int n, int sel, double x1, double x2, double x3) {
  switch (mode) {
    case LOADM_MODE_ADMITTANCE:
      net_add(n, x1, x2);
      break;
    case LOADM_MODE_SHED:
      for_location(n, sel, [&](int i) { shed(i, x1, x2); });
      break;
    case LOADM_MODE_RESTORE:
      for_location(n, sel, [&](int i) { restore(i, x1, x2); });
      break;
    case LOADM_MODE_STEP:
      for_location(n, sel, [&](int i) { step(i, x1, x2); });
      break;
    case LOADM_MODE_RAMP_SET: {
      // The sign of n selects percent rates and its magnitude the location. For the system
      // location only the sign matters; elsewhere 0 names no location and is dropped.
      const bool percent = n < 0;
      const int where = std::abs(n);
      if (sel != LOADM_AT_SYSTEM && where == 0) break;
      if (sel < LOADM_AT_SYSTEM || sel > LOADM_AT_BUS) break;
      for_location(where, sel, [&](int i) { ramp_set(i, x1, x2, x3, percent); });
      break;
    }
    case LOADM_MODE_RAMP_STEP: {
      // Here x1 is the time step and x2 the present time, and the ramps of all buses advance in
      // one call.
      const double h = x1, t = x2;
      for (int i = 1; i <= buses(); ++i) {
        LOADM_REC& r = LOADM[i];
        if (!(r.RAMPP > 0.0 || r.RAMPQ > 0.0)) continue;
        ramp_step(i, r.RAMPP * h, r.RAMPQ * h);
        // The rates are cleared after this step's increment, once the time has passed RAMPEND;
        // zero rates make later calls skip the bus.
        if (r.RAMPEND < t) r.RAMPP = r.RAMPQ = 0.0;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace kelvora
