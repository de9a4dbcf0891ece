#pragma once
// Small pieces the simulation tests share: a dynamic contingency of a fault
// at a bus and its clearing, and the simulation network's matrix read back
// column by column.

#include <complex>
#include <vector>

#include "core/table.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"

namespace kelvora::ctgtest {

// Contingency k: a fault of reactance x at bus from `at`, removed at `cleared`.
inline void bus_fault(int k, const char* name, EXTNUM bus, double x, double at, double cleared) {
  TDSCTG_REC& c = TDSCTG[k];
  c.NAME = name;
  c.NEV = 2;
  const int types[2] = {EVENT_TYPE_ADD_BUS_Z, EVENT_TYPE_REMOVE_BUS_Z};
  for (int i = 0; i < 2; ++i) {
    c.EVENTTYPE[i] = types[i];
    c.B1[i] = bus;
    c.V1[i] = 0.0;
    c.V2[i] = x;
    c.TIME[i] = i == 0 ? at : cleared;
  }
}

// One event record as a contingency or the run-time list holds it.
inline EVENT_REC event_of(int type, int b1, int b2, const char* ckt, double time, double v1 = 0.0, double v2 = 0.0,
                          double v3 = 0.0) {
  EVENT_REC e;
  e.EVENTTYPE = type;
  e.B1 = EXTNUM{b1, 0};
  e.B2 = EXTNUM{b2, 0};
  e.CRCID = ckt;
  e.TIME = time;
  e.V1 = v1;
  e.V2 = v2;
  e.V3 = v3;
  return e;
}

using Dense = std::vector<std::vector<std::complex<double>>>;

// The matrix of the simulation network, column by column from Y·e_k.
inline Dense store_matrix() {
  const int n = TDS_NET.n;
  Dense y(n + 1, std::vector<std::complex<double>>(n + 1));
  Table<double> vn, hr, hi;
  vn.allocate(2 * n);
  hr.allocate(n, 0.0);
  hi.allocate(n, 0.0);
  for (int k = 1; k <= n; ++k) {
    for (int i = 1; i <= 2 * n; ++i) vn[i] = 0.0;
    vn[2 * k - 1] = 1.0;
    for (int i = 1; i <= n; ++i) hr[i] = hi[i] = 0.0;
    TDS_NET_RESIDUAL(n, vn, hr, hi);
    for (int i = 1; i <= n; ++i) y[i][k] = {hr[i], hi[i]};
  }
  return y;
}

}  // namespace kelvora::ctgtest
