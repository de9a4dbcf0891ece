// Participation factors KPG: how much of a system-wide MW change each bus's
// generation takes in the continuation power flow and the distributed slack.

#include <algorithm>

#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/generator/gen_internal.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/bus/swing.h"

namespace kelvora {

using gen_detail::bus_ok;

namespace {

bool is_pv_or_swing(int i) { return BUS_IS_PV_OR_SWING(i); }

// Without use_pmin the floor is 0, whatever PMIN the bus carries.
double lower_limit(int i, LOGICAL use_pmin) { return IS_TRUE(use_pmin) ? GEN[i].PMIN : 0.0; }

void clear_island_kpg(int c) {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i)
    if (BUS_GET_ISLAND_CODE(i) == c && is_pv_or_swing(i)) GEN[i].KPG = 0.0;
}

// Paired with clear_island_kpg where generation cannot follow the load change, so that the
// island's load does not move either.
void clear_island_increments(int c) {
  for (int i = 1; i <= BUS_COUNT(); ++i)
    if (BUS_GET_ISLAND_CODE(i) == c) LOAD_SET_INCREMENT(i, 0.0, 0.0);
}

}  // namespace

void GEN_CLEAR_KPG() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) GEN[i].KPG = 0.0;
}

// p is a percentage of the remaining margin, upward when positive and downward when negative. With
// PG 1.2, PMAX 2.0 and a floor of 0.2, p 50 gives 0.4 and p -50 gives a change of -0.5, although
// the last branch stores its size without the sign.
void GEN_SET_KPG_FROM_MARGIN(int i, double p, LOGICAL use_pmin) {
  if (!bus_ok(i)) return;
  GEN_REC& r = GEN[i];
  if (!is_pv_or_swing(i) || r.LIST == 0 || r.PG < 0.0) {
    r.KPG = 0.0;
  } else if (p >= 0.0) {
    r.KPG = p / 100.0 * (r.PMAX - r.PG);
  } else {
    const double lower = lower_limit(i, use_pmin);
    r.KPG = r.PG > lower ? p / 100.0 * (r.PG - lower) : 0.0;
  }
}

void GEN_SET_KPG_ALL_FROM_MARGIN(double p, LOGICAL use_pmin) {
  for (int i = 1; i <= BUS_COUNT(); ++i) GEN_SET_KPG_FROM_MARGIN(i, p, use_pmin);
}

void GEN_SCALE_KPG_GROUP(int g, double f) {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i)
    if (BUS_GET_GROUP(i) == g) GEN[i].KPG *= f;
}

// Scales one side of each island's factors, the rising or the falling, so that their sum matches
// the island's load change; the other side keeps its values.
void GEN_BALANCE_KPG_BY_ISLAND(int& status) {
  status = 0;
  const int islands = SWINGLIST.count();
  if (islands == 0) {
    status = 1;
    return;
  }
  int balanced = 0;
  for (int n = 1; n <= islands; ++n) {
    const int c = 3 * n;
    const double dl = LOAD_ISLAND_KPC_SUM(c);
    double pos = 0.0, neg = 0.0;
    for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
      if (BUS_GET_ISLAND_CODE(i) != c || !is_pv_or_swing(i) || GEN[i].KPG == 0.0) continue;
      if (GEN[i].KPG > 0.0) {
        pos += GEN[i].KPG;
      } else {
        // neg is kept as a positive magnitude, so the net factor is pos - neg.
        neg -= GEN[i].KPG;
      }
    }

    double m_pos = 1.0, m_neg = 1.0;
    bool chosen = false;
    if (dl > 0.0) {
      if (pos > 0.0) {
        // With dl 1.0, pos 0.8 and neg 0.2 the multiplier is 1.5: 1.2 up less 0.2 down gives 1.0.
        m_pos = (dl + neg) / pos;
        chosen = true;
      } else {
        clear_island_kpg(c);
        clear_island_increments(c);
      }
    } else if (dl < 0.0) {
      if (neg > 0.0) {
        // Subtracting the negative dl adds its size: dl -1.0, pos 0.2 and neg 0.4 give 3, and 0.2
        // - 1.2 is -1.0.
        m_neg = (pos - dl) / neg;
        chosen = true;
      } else {
        clear_island_kpg(c);
        clear_island_increments(c);
      }
    } else if (pos > 0.0 && neg > 0.0) {
      // No load change: the two sides cancel each other.
      if (pos > neg) {
        // The larger side shrinks to the smaller: pos 0.5 and neg 0.2 give 0.4, leaving 0.2 on
        // each side.
        m_pos = neg / pos;
      } else {
        m_neg = pos / neg;
      }
      chosen = true;
    } else if (pos > 0.0 || neg > 0.0) {
      // One side alone has nothing to offset it, so the factors go to zero and the island does not
      // count as balanced.
      clear_island_kpg(c);
    }
    if (!chosen) continue;
    for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
      if (BUS_GET_ISLAND_CODE(i) != c) continue;
      GEN[i].KPG *= GEN[i].KPG > 0.0 ? m_pos : m_neg;
    }
    ++balanced;
  }
  // Reports failure only when no island was balanced; a single island that had to be cleared does
  // not show if another succeeded.
  if (balanced == 0) status = 1;
}

// Both comparisons are strict, so a bus sitting exactly at a limit is outside the range.
LOGICAL GEN_P_INSIDE_RANGE(int i, LOGICAL use_pmin) {
  if (!bus_ok(i) || GEN[i].LIST == 0) return L_FALSE;
  const GEN_REC& r = GEN[i];
  return TO_LOGICAL(r.PG > lower_limit(i, use_pmin) && r.PG < r.PMAX);
}

void GEN_CPF_ADVANCE(double& largest_clip, double dlambda, LOGICAL use_pmin) {
  largest_clip = 0.0;
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    const int type = BUS_GET_TYPE(i);
    GEN_REC& r = GEN[i];
    if (type == 3) {
      GEN_SET_P_BALANCE(i, BUS[i].PCALC);
    } else if (type == 2 && r.LIST != 0 && r.KPG != 0.0) {
      // PG 0.9 with KPG 0.4 and dlambda 0.5 reaches 1.1; a PMAX of 1.0 holds it there and records
      // a clip of 0.1. Landing exactly on a limit records 0.
      r.PG += dlambda * r.KPG;
      if (r.PG >= r.PMAX) {
        largest_clip = std::max(largest_clip, r.PG - r.PMAX);
        r.PG = r.PMAX;
      }
      const double lower = lower_limit(i, use_pmin);
      if (r.PG <= lower) {
        largest_clip = std::max(largest_clip, lower - r.PG);
        r.PG = lower;
      }
    }
  }
}

void GEN_RESPREAD_GROUP_BUSES() {
  for (int i = 1; i <= BUS_COUNT() && bus_ok(i); ++i) {
    if (GEN[i].LIST == 0) continue;
    // GEN_SET_MAXIMIZE leaves the bus in MAX mode, and nothing here restores an earlier MIN or
    // FIX.
    if (BUS_GET_GROUP(i) > 0 || BUS_GET_TYPE(i) == 3) GEN_SET_MAXIMIZE(i);
  }
}

}  // namespace kelvora
