// Capability groups: sharing a bus's P and Q among its units by the bus's
// joint control mode.
//
// Both checks first sort the bus's units into groups (the first unit in
// chain order of each group gives the group's limits and MINUNITS) and count
// the units of each group; then
//   MIN (GEN_GROUPS_CHECK_RESET) commits per group the fewest units that
//       carry the group's share of P and of Q and switches the rest off;
//   MAX (GEN_GROUPS_CHECK_WARN) puts every unblocked unit in service with
//       the group's share per unit.
// Blocked units are never changed. The bus totals are only read.

#include <algorithm>
#include <array>
#include <cmath>

#include "core/messages.h"
#include "core/params.h"
#include "network/bus/bus.h"
#include "network/generator/gen_groups.h"
#include "network/generator/gen_internal.h"

namespace kelvora {

using gen_detail::count_units;
using gen_detail::walk_chain;

namespace {

// Per-call work arrays, entry k = 1..n for capability group k.
struct Groups {
  int n = 0;
  std::array<int, GEN_MAX_GROUPS + 1> GROUPS{};
  std::array<double, GEN_MAX_GROUPS + 1> PMIN{}, PMAX{}, QMIN{}, QMAX{};
  std::array<int, GEN_MAX_GROUPS + 1> UN{}, UX{}, UK{}, UI{}, UJ{};
  std::array<double, GEN_MAX_GROUPS + 1> S{}, PGI{}, QGI{};

  int find(int group) const {
    for (int k = 1; k <= n; ++k)
      if (GROUPS[k] == group) return k;
    return 0;
  }
  void open(const GENUNIT_REC& g) {
    ++n;
    GROUPS[n] = g.GROUP;
    UN[n] = g.MINUNITS;
    PMIN[n] = g.PMIN;
    PMAX[n] = g.PMAX;
    QMIN[n] = g.QMIN;
    QMAX[n] = g.QMAX;
  }
};

// Steps common to both checks: the groups and their unit counts. False when
// the bus has more groups than the work arrays hold (message written).
bool build_groups(int i, const GenUnitTable& units, Groups& w) {
  w = Groups{};
  const int first = GEN[i].LIST;
  if (first < 1 || first > units.capacity()) return true;
  w.open(units[first]);
  bool too_many = false;
  walk_chain(i, units, [&](int u) {
    const GENUNIT_REC& g = units[u];
    if (IS_TRUE(g.BLCK) || w.find(g.GROUP) != 0) return true;
    if (w.n >= GEN_MAX_GROUPS) {
      too_many = true;
      return false;
    }
    w.open(g);
    return true;
  });
  if (too_many) {
    MSG_FORMAT_LINE("('Error(Gen): Number of groups > allowed at bus ',A9)", {BUS_LABEL_TEXT(i)});
    return false;
  }
  walk_chain(i, units, [&](int u) {
    const int k = w.find(units[u].GROUP);
    if (k > 0) ++w.UX[k];
    return true;
  });
  return true;
}

void mw_reset_message(int i) {
  MSG_FORMAT_LINE("('Warning(GenUnit): MW at bus ',A9,' > maximum allowed. MW reset.')", {BUS_LABEL_TEXT(i)});
}

}  // namespace

void GEN_GROUPS_CHECK_RESET(int i, double p, double q, GenUnitTable& units) {
  if (!gen_detail::bus_ok(i)) return;
  Groups w;
  if (!build_groups(i, units, w)) return;
  const int n = w.n;
  const int first = GEN[i].LIST;

  // Companion bus: its committed units count against a single group's total.
  int ncomp = 0;
  if (n == 1) ncomp = GEN_UNITS_IN_SERVICE(BUS_FIND_INDEX(units[first].COMPBUS));

  if (p == 0.0 && q == 0.0) {
    for (int k = 1; k <= n; ++k) {
      w.UI[k] = w.UJ[k] = w.UK[k] = w.UN[k];
      w.PGI[k] = w.QGI[k] = 0.0;
    }
  } else {
    // ---- active power weights
    double sp_pos = 0.0, sp_neg = 0.0;
    for (int k = 1; k <= n; ++k) {
      w.UK[k] = w.UN[k] > 1 ? w.UN[k] : 1;
      w.S[k] = 0.0;
      if (p >= 0.0 && w.PMAX[k] > 0.0) {
        w.S[k] = w.UX[k] * w.PMAX[k];
        sp_pos += w.S[k];
      } else if (p < 0.0 && w.PMIN[k] < 0.0) {
        w.S[k] = w.UX[k] * w.PMIN[k];
        sp_neg += w.UK[k] * w.PMIN[k];
      }
      w.PGI[k] = w.QGI[k] = 0.0;
    }

    // ---- active power commitment
    if (p == 0.0) {
      for (int k = 1; k <= n; ++k) {
        w.UI[k] = w.UK[k];
        w.PGI[k] = 0.0;
      }
    } else if ((p > 0.0 && sp_pos <= 0.0) || (p < 0.0 && sp_neg >= 0.0) || n == 0) {
      // No capability in the direction of P: the reactive need alone decides the units.
      for (int k = 1; k <= n; ++k) w.UI[k] = 0;
      mw_reset_message(i);
    } else {
      for (int k = 1; k <= n; ++k) {
        if (w.S[k] == 0.0) continue;
        w.PGI[k] = p > 0.0 ? p * w.S[k] / sp_pos : p * w.S[k] / sp_neg;
      }
      if (p >= sp_neg && p <= sp_pos) {
        for (int k = 1; k <= n; ++k) {
          w.UI[k] = count_units(w.PGI[k], w.PMAX[k], w.UX[k], true);
          w.PGI[k] /= w.UI[k];
        }
      } else if (p < sp_neg) {
        for (int k = 1; k <= n; ++k) {
          w.UI[k] = w.UK[k];
          w.PGI[k] /= w.UK[k];
        }
      } else {
        for (int k = 1; k <= n; ++k) {
          w.UI[k] = w.UX[k] < 1 ? 1 : w.UX[k];
          w.PGI[k] = w.PMAX[k];
        }
        mw_reset_message(i);
      }
    }

    // ---- reactive power
    if (q == 0.0) {
      for (int k = 1; k <= n; ++k) {
        w.UJ[k] = w.UK[k];
        w.QGI[k] = 0.0;
      }
    } else {
      double sq_pos = 0.0, sq_neg = 0.0;
      for (int k = 1; k <= n; ++k) {
        w.S[k] = 0.0;
        if (q > 0.0 && w.QMAX[k] > 0.0) w.S[k] = w.UX[k] * w.QMAX[k];
        if (q < 0.0 && w.QMIN[k] < 0.0) w.S[k] = w.UX[k] * w.QMIN[k];
        (q > 0.0 ? sq_pos : sq_neg) += w.S[k];
      }
      for (int k = 1; k <= n; ++k) {
        if (q > 0.0 && w.S[k] > 0.0) w.QGI[k] = q * w.S[k] / sq_pos;
        if (q < 0.0 && w.S[k] < 0.0) w.QGI[k] = q * w.S[k] / sq_neg;
      }
      if (q >= sq_neg - 0.0005 && q <= sq_pos + 0.0005) {
        for (int k = 1; k <= n; ++k) {
          w.UJ[k] = q > 0.0 ? count_units(w.QGI[k], w.QMAX[k], w.UX[k], true)
                            : count_units(w.QGI[k], w.QMIN[k], w.UX[k], false);
          w.QGI[k] /= w.UJ[k];
        }
      } else if (q > sq_pos + 0.0005) {
        for (int k = 1; k <= n; ++k) {
          w.UJ[k] = w.UX[k] < 1 ? 1 : w.UX[k];
          w.QGI[k] = w.QMAX[k];
        }
        MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',A9,' > maximum allowed. MVAR reset.')",
                        {BUS_LABEL_TEXT(i)});
      } else {
        for (int k = 1; k <= n; ++k) {
          w.UJ[k] = w.UK[k];
          w.QGI[k] /= w.UK[k];
        }
        MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',A9,' < minimum allowed. MVAR reset.')",
                        {BUS_LABEL_TEXT(i)});
      }
      if (n == 0) return;
    }
  }

  // ---- reconciliation: a group commits the larger of the two needs, totals kept
  for (int k = 1; k <= n; ++k) {
    if (w.UJ[k] > w.UI[k]) {
      w.PGI[k] = w.UI[k] * w.PGI[k] / w.UJ[k];
      w.UI[k] = w.UJ[k];
    } else if (w.UI[k] > w.UJ[k]) {
      w.QGI[k] = w.UJ[k] * w.QGI[k] / w.UI[k];
    }
  }

  if (n == 1 && ncomp != 0) {
    const int c = BUS_FIND_INDEX(units[first].COMPBUS);
    const int m = c > 0 ? GEN_UNIT_COUNT(c) : 0;
    if (ncomp + w.UI[1] > std::max(w.UX[1], m)) {
      MSG_FORMAT_LINE("('Warning(Gen): Number of units at bus ',A9,' and its companion exceed maximuma allowed')",
                      {BUS_LABEL_TEXT(i)});
    }
  }

  // ---- units: the first UI(k) unblocked units of each group run
  for (int k = 1; k <= n; ++k) {
    int seen = 0;
    walk_chain(i, units, [&](int u) {
      GENUNIT_REC& g = units[u];
      if (IS_TRUE(g.BLCK) || g.GROUP != w.GROUPS[k]) return true;
      ++seen;
      const bool run = seen <= w.UI[k];
      g.PGEN = run ? w.PGI[k] : 0.0;
      g.QGEN = run ? w.QGI[k] : 0.0;
      g.STAT = TO_LOGICAL(run);
      return true;
    });
  }
}

void GEN_GROUPS_CHECK_WARN(int i, double p, double q, GenUnitTable& units) {
  if (!gen_detail::bus_ok(i)) return;
  Groups w;
  if (!build_groups(i, units, w)) return;
  const int n = w.n;

  // ---- active power
  double sp_min = 0.0, sp_max = 0.0;
  bool all_pmin_negative = true;
  for (int k = 1; k <= n; ++k) {
    sp_min += w.UX[k] * w.PMIN[k];
    sp_max += w.UX[k] * w.PMAX[k];
    if (!(w.PMIN[k] < 0.0)) all_pmin_negative = false;
  }
  for (int k = 1; k <= n; ++k) {
    if (p == 0.0) {
      w.PGI[k] = 0.0;
    } else if (p < 0.0 && sp_min < 0.0 && all_pmin_negative) {
      w.PGI[k] = p * w.PMIN[k] / sp_min;
    } else {
      w.PGI[k] = sp_max != 0.0 ? p * w.PMAX[k] / sp_max : 0.0;
    }
  }
  // The two limit tests are independent: limits that a group keeps inverted
  // (SPmin above SPmax) can fail both.
  if (p != 0.0) {
    if (p < sp_min - 0.0005 && gen_detail::honour_unit_pmin()) {
      MSG_FORMAT_LINE("('Warning(GenUnit): MW at bus ',A9,' < minimum allowed.')", {BUS_LABEL_TEXT(i)});
    }
    if (p > sp_max + 0.0005) {
      for (int k = 1; k <= n; ++k) w.PGI[k] = w.PMAX[k];
      mw_reset_message(i);
    }
  }

  // ---- reactive power: shares are never reset
  double sq_min = 0.0, sq_max = 0.0;
  for (int k = 1; k <= n; ++k) {
    sq_min += w.UX[k] * w.QMIN[k];
    sq_max += w.UX[k] * w.QMAX[k];
  }
  for (int k = 1; k <= n; ++k) {
    if (q > 0.0) {
      w.QGI[k] = sq_max != 0.0 ? q * w.QMAX[k] / sq_max : 0.0;
    } else if (q < 0.0) {
      w.QGI[k] = sq_min != 0.0 ? q * w.QMIN[k] / sq_min : 0.0;
    } else {
      w.QGI[k] = 0.0;
    }
  }
  if (q != 0.0) {
    if (q < sq_min - 0.0005 && gen_detail::honour_unit_pmin()) {
      MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',A9,' < minimum allowed.')", {BUS_LABEL_TEXT(i)});
    }
    if (q > sq_max + 0.0005) {
      MSG_FORMAT_LINE("('Warning(GenUnit): MVAR at bus ',A9,' > maximum allowed.')", {BUS_LABEL_TEXT(i)});
    }
  }

  // ---- units: every unblocked unit runs at its group's share
  walk_chain(i, units, [&](int u) {
    GENUNIT_REC& g = units[u];
    if (IS_TRUE(g.BLCK)) return true;
    const int k = w.find(g.GROUP);
    if (k == 0) return true;
    g.PGEN = w.PGI[k];
    g.QGEN = w.QGI[k];
    g.STAT = L_TRUE;
    return true;
  });
}

void GEN_SPREAD_TO_UNITS(int i, bool force) {
  if (!gen_detail::bus_ok(i)) return;
  const GEN_REC& r = GEN[i];
  switch (r.MODE) {
    case genmode::MAX:
      GEN_GROUPS_CHECK_WARN(i, r.PG, r.QG, GENUNIT);
      break;
    case genmode::MIN:
      GEN_GROUPS_CHECK_RESET(i, r.PG, r.QG, GENUNIT);
      break;
    case genmode::FIX:
      if (force) {
        GEN_GROUPS_CHECK_RESET(i, r.PG, r.QG, GENUNIT);
      } else {
        GEN_SPREAD_Q_BY_QMAX(i, GENUNIT, r.QG);
      }
      break;
    default:
      break;
  }
}

namespace {

// Whether bus i's in-service units sum to the outputs p and q to round-off.
bool units_carry(int i, double p, double q) {
  double ps = 0.0, qs = 0.0;
  walk_chain(i, GENUNIT, [&](int u) {
    if (IS_TRUE(GENUNIT[u].STAT)) {
      ps += GENUNIT[u].PGEN;
      qs += GENUNIT[u].QGEN;
    }
    return true;
  });
  const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-10 * (1.0 + std::abs(b)); };
  return near(ps, p) && near(qs, q);
}

// The bus's active output follows the solution although it is no swing:
// an area swing under interchange control.
bool p_follows_solution(int b) {
  const int c = BUS[b].TIPO;
  return c == eq::AREA_SWING || c == eq::AREA_SWING_LIMIT || c == eq::AREA_SWING_REMOTE ||
         c == eq::AREA_SWING_LIMIT_HELD;
}

}  // namespace

void GEN_CHECK_UNITS(bool force) {
  const int n = BUS_COUNT();
  for (int b = 1; b <= n; ++b) {
    if (!gen_detail::bus_ok(b)) break;
    const bool swing = BUS[b].TB == 3;
    // Most buses are no swing and have no units: nothing to check, and no
    // call to find that out.
    if (!swing && GEN[b].LIST <= 0) continue;
    if (swing) {
      if (GEN[b].MODE != genmode::MAX) {
        GEN_GROUPS_CHECK_RESET(b, GEN[b].PG, GEN[b].QG, GENUNIT);
      } else {
        GEN_GROUPS_CHECK_WARN(b, GEN[b].PG, GEN[b].QG, GENUNIT);
      }
      // A saved case keeps the units, and reading it back sums them. Where
      // the units carry the swing's output (none held at a limit), the bus
      // takes their sums, equal to it but for round-off: the case held and
      // the case read back then start every later run from the same state.
      if (units_carry(b, GEN[b].PG, GEN[b].QG)) GEN_SUM_UNITS(b);
    } else if (GEN_UNITS_IN_SERVICE(b) >= 1) {
      // A spread that is not forced carries only the reactive total of a
      // bus in fixed mode: the output an area swing took from the solution
      // goes to its units first, or the re-total would put the bus back at
      // its scheduled output while the network carries the solved one.
      if (!force && GEN[b].MODE == genmode::FIX && p_follows_solution(b)) {
        GEN_SPREAD_P_CHANGE_BY_PMAX(b, GENUNIT, GEN[b].PG);
      }
      GEN_SPREAD_TO_UNITS(b, force);
      GEN_SUM_UNITS(b);
    }
  }
}

void GEN_SET_MAXIMIZE(int i) {
  if (!gen_detail::bus_ok(i)) return;
  GEN_SUM_UNITS(i);
  GEN[i].MODE = genmode::MAX;
  GEN_SPREAD_TO_UNITS(i, true);
  GEN_SUM_UNITS(i);
}

}  // namespace kelvora
