// Unit commitment of imported plants given as plain group data: per group the
// number of identical units to commit and the output of each, the fewest
// units that carry the plant's P and Q (as the "Minimize" mode does on the
// tables).

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/generator/gen_groups.h"
#include "network/generator/gen_internal.h"

namespace kelvora {

namespace {

using gen_detail::count_units;

// Smallest count n from n0 upward with covered(n), stopping at the larger of n0 and ux.
template <class F>
int count_from(int n0, int ux, F&& covered) {
  // With n0 above ux the loop never runs and n0 comes back untested. Otherwise, when no smaller
  // count covers the need, ux is returned without a test, so the result alone does not prove
  // coverage.
  const int last = std::max(n0, ux);
  int n = n0;
  while (n < last && !covered(n)) ++n;
  return n;
}

}  // namespace

// Sizes the group twice, once for P and once for Q, then commits the larger count and divides the
// other quantity again over it. pu and qu are outputs per unit, not group totals.
void GEN_COMMIT_ONE_GROUP(int bus_number, int un, int ux, double p, double q, double pmin, double pmax,
                          double qmin, double qmax, int& nu, double& pu, double& qu) {
  if (p == 0.0 && q == 0.0) {
    nu = un;
    pu = 0.0;
    qu = 0.0;
    return;
  }
  const double base = SYSTEM_MVA_BASE;
  // At least one unit, since nmin divides P and Q below and un may be 0.
  const int nmin = std::max(un, 1);
  const double low = nmin * pmin;
  const double high = ux * pmax;
  const bool report = gen_detail::honour_unit_pmin();

  // ---- active power
  if (p == 0.0) {
    pu = 0.0;
    nu = nmin;
  } else if (p < low - 0.000001) {
    nu = nmin;
    pu = p / nmin;
    if (report)
      MSG_FORMAT_LINE("('Warning(GenUnit): ',F8.1,' MW at bus ',I5,' < minimum allowed (',F8.1,'). MW reset.')",
                      {p * base, bus_number, low * base});
  } else if (p > high + 0.000001) {
    // One unit at least keeps the division defined when ux is 0; high is then 0 and so is pu. With
    // ux of 1 or more, pu comes out as pmax.
    nu = ux < 1 ? 1 : ux;
    pu = high / nu;
    if (report)
      MSG_FORMAT_LINE("('Warning(GenUnit): ',F8.1,' MW at bus ',I5,' > maximum allowed (',F8.1,'). MW reset.')",
                      {p * base, bus_number, high * base});
  } else {
    // With pmax 0.5, p 1.2, nmin 1 and ux 4, the counts cover 0.5, 1.0 and 1.5, so nu is 3 and pu
    // is 0.4.
    nu = count_from(nmin, ux, [&](int n) { return n * pmax >= p; });
    pu = p / nu;
  }

  // ---- reactive power
  const double lowq = ux * qmin;
  const double highq = ux * qmax;
  int nq = nmin;
  if (q == 0.0) {
    qu = 0.0;
  } else if (q >= lowq && q <= highq) {
    // The sign of q picks the limit, and comparing magnitudes lets one test serve both directions:
    // q -0.5 with qmin -0.2 needs 3 units, as 0.6 covers 0.5 and 0.4 does not.
    const double qlim = q > 0.0 ? qmax : qmin;
    nq = count_from(nmin, ux, [&](int n) { return std::abs(n * qlim) >= std::abs(q); });
    qu = q / nq;
  } else if (q < lowq) {
    qu = lowq / nmin;
    if (report)
      MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',I5,' < minimum allowed. MVAR reset.')", {bus_number});
  } else {
    nq = ux < 1 ? 1 : ux;
    qu = highq / nq;
    if (report)
      MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',I5,' > maximum allowed. MVAR reset.')", {bus_number});
  }

  // ---- reconciliation
  if (nq > nu) {
    // Keeps the MW total when Q needs more units: 2 units at 0.6 become 3 at 0.4. pu must be
    // rescaled before nu is overwritten.
    pu = nu * pu / nq;
    nu = nq;
  } else if (nu > nq) {
    qu = q / nu;
  }
}

void GEN_COMMIT_BY_GROUPS(int bus_number, const int* un, const int* ux, double p, double q, const double* pmin,
                          const double* pmax, const double* qmin, const double* qmax, int n, int* ui, double* pgi,
                          double* qgi, int& status) {
  n = std::max(n, 0);
  // An idle plant commits no units here, whereas GEN_COMMIT_ONE_GROUP still returns un.
  if (p == 0.0 && q == 0.0) {
    for (int k = 0; k < n; ++k) {
      ui[k] = 0;
      pgi[k] = 0.0;
      qgi[k] = 0.0;
    }
    return;
  }
  std::vector<int> uk, uj;
  std::vector<double> s;
  try {
    uk.assign(static_cast<std::size_t>(n), 0);
    uj.assign(static_cast<std::size_t>(n), 0);
    s.assign(static_cast<std::size_t>(n), 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  status = status::OK;

  // ---- active power
  double sp_min = 0.0, sp_max = 0.0;
  for (int k = 0; k < n; ++k) {
    // The lower bound counts only the minimum units and the upper bound all ux units, which
    // together span what some commitment can carry.
    uk[k] = un[k] > 1 ? un[k] : 1;
    sp_min += uk[k] * pmin[k];
    s[k] = ux[k] * pmax[k];
    sp_max += s[k];
  }
  // The plant-wide test puts every group on the same branch: one line per group.
  for (int k = 0; k < n; ++k) {
    if (p == 0.0) {
      ui[k] = uk[k];
      pgi[k] = 0.0;
      continue;
    }
    // pgi holds the group's total at first and becomes a per-unit value in the branches below.
    // Group capacities of 3.0 and 1.0 split p 2.0 into 1.5 and 0.5.
    pgi[k] = sp_max != 0.0 ? p * s[k] / sp_max : 0.0;
    if (p >= sp_min && p <= sp_max) {
      // count_units returns 1 or more, so the division that follows is defined. A share of 1.5
      // with pmax 1.0 and ux 3 gives 2 units at 0.75.
      ui[k] = count_units(pgi[k], pmax[k], ux[k], true);
      pgi[k] /= ui[k];
    } else if (p < sp_min) {
      ui[k] = uk[k];
      pgi[k] /= uk[k];
    } else {
      ui[k] = ux[k] < 1 ? 1 : ux[k];
      pgi[k] = pmax[k];
      MSG_FORMAT_LINE("('Warning(GenUnit): MW at bus ',I5,' > maximum allowed. MW reset.')", {bus_number});
    }
  }

  // ---- reactive power
  double sq_min = 0.0, sq_max = 0.0;
  for (int k = 0; k < n; ++k) {
    sq_min += ux[k] * qmin[k];
    s[k] = ux[k] * qmax[k];
    sq_max += s[k];
  }
  for (int k = 0; k < n; ++k) {
    if (q == 0.0) {
      // No reactive need asks for more than the minimum count, so the active power count decides.
      uj[k] = uk[k];
      qgi[k] = 0.0;
      continue;
    }
    qgi[k] = sq_max != 0.0 ? q * s[k] / sq_max : 0.0;
    if (q >= sq_min && q <= sq_max) {
      // A negative share is counted downwards in steps of qmin: -0.5 with qmin -0.2 passes -0.2
      // and -0.4 and stops at -0.6, 3 units.
      uj[k] = q > 0.0 ? count_units(qgi[k], qmax[k], ux[k], true) : count_units(qgi[k], qmin[k], ux[k], false);
      qgi[k] /= uj[k];
    } else if (q > sq_max) {
      uj[k] = ux[k] < 1 ? 1 : ux[k];
      qgi[k] = qmax[k];
      MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',I5,' > maximum allowed. MVAR reset.')", {bus_number});
    } else {
      uj[k] = uk[k];
      qgi[k] /= uk[k];
      MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',I5,' < minimum allowed. MVAR reset.')", {bus_number});
    }
  }

  // ---- reconciliation
  for (int k = 0; k < n; ++k) {
    // Both counts are at least 1 here. The quantity with the smaller count is spread over the
    // larger one with its group total unchanged.
    if (uj[k] > ui[k]) {
      pgi[k] = ui[k] * pgi[k] / uj[k];
      ui[k] = uj[k];
    } else if (ui[k] > uj[k]) {
      qgi[k] = uj[k] * qgi[k] / ui[k];
    }
  }
}

}  // namespace kelvora
